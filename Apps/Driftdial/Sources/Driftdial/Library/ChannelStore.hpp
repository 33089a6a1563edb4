#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QCoroTask>

#include <functional>
#include <vector>

#include "DriftdialCore/Library/Country.hpp"

namespace platform {
class HttpClient;
}

namespace driftdial {

// The application's one channel catalogue. Starts from the cache of the last
// accepted download ("channels.json" in the application's data folder) or, when
// that is missing or unreadable, from the built-in table. refreshFromServer()
// downloads the list once; a list newer than the cached one by the version rule
// is stored as the new cache (atomically: a crash mid-write keeps the old file)
// and replaces the catalogue, then onUpdate fires. Every failure is silent.
//
// Main thread only: countries() is replaced and onUpdate called there, never
// before the turn that started the refresh has ended. onUpdate must capture its
// owner weakly; owners that chain read the current value and call it first.
class ChannelStore : public QObject {
  Q_OBJECT
 public:
  ChannelStore(QString cacheFilePath, QUrl remoteURL, platform::HttpClient& http, QObject* parent = nullptr);

  // Created on first use with the XDG data folder and the bundle's channel-list endpoint.
  static ChannelStore& shared();
  // $XDG_DATA_HOME/Driftdial/channels.json
  static QString defaultCacheFilePath();

  const std::vector<Country>& countries() const { return countries_; }
  const QUrl& remoteURL() const { return remoteURL_; }
  const QString& cacheFilePath() const { return cacheFilePath_; }

  std::function<void()> onUpdate;

  // Starts one download and returns at once; no de-duplication, no retry.
  void refreshFromServer();
  // The download itself: true when a newer list was accepted.
  QCoro::Task<bool> refresh();

  // The catalogue is tens of kilobytes: a larger answer, or a larger cache file,
  // is refused rather than read into memory whole.
  static constexpr qint64 maxListBytes = 16 * 1024 * 1024;

  // The version rule: a cached version that decodes must be lower; without one the remote must exceed 0.
  static bool acceptsRemoteVersion(std::optional<std::int64_t> cachedVersion, std::int64_t remoteVersion);

 private:
  std::optional<std::int64_t> cachedVersion() const;
  bool writeCache(const QByteArray& bytes) const;

  QString cacheFilePath_;
  QUrl remoteURL_;
  platform::HttpClient& http_;
  std::vector<Country> countries_;
};

}  // namespace driftdial
