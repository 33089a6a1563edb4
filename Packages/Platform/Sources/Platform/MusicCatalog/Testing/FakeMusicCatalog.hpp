#pragma once

#include <QList>
#include <QStringList>

#include "Platform/MusicCatalog/MusicCatalog.hpp"

namespace platform::testing {

// FakeMusicCatalog: answers every search with `answer` (nullopt: the search
// fails) and records each term and limit it was asked for.
class FakeMusicCatalog final : public MusicCatalog {
 public:
  std::optional<std::vector<MusicCatalogSong>> answer = std::vector<MusicCatalogSong>{};
  QStringList terms;
  QList<int> limits;

  QCoro::Task<std::optional<std::vector<MusicCatalogSong>>> searchSongs(QString term, int limit) override {
    terms.append(term);
    limits.append(limit);
    co_return answer;
  }
};

}  // namespace platform::testing
