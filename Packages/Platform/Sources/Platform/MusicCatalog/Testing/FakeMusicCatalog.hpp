#pragma once

#include <QList>
#include <QStringList>

#include "Platform/MusicCatalog/MusicCatalog.hpp"

namespace platform::testing {

// FakeMusicCatalog: answers every search with `answer` (nullopt: the search
// fails) and records each term and limit it was asked for; set up as `configured` says.
class FakeMusicCatalog final : public MusicCatalog {
 public:
  std::optional<std::vector<MusicCatalogSong>> answer = std::vector<MusicCatalogSong>{};
  bool configured = true;
  QStringList terms;
  QList<int> limits;

  QCoro::Task<std::optional<std::vector<MusicCatalogSong>>> searchSongs(QString term, int limit) override {
    terms.append(term);
    limits.append(limit);
    co_return answer;
  }
  bool isConfigured() const override { return configured; }
};

}  // namespace platform::testing
