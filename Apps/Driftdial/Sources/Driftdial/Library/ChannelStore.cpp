#include "Driftdial/Library/ChannelStore.hpp"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QCoroCore>

#include "Driftdial/Support/EndpointSettings.hpp"
#include "DriftdialCore/Library/ChannelList.hpp"
#include "DriftdialCore/Library/EmbeddedChannels.hpp"
#include "Platform/Http/HttpClient.hpp"

namespace driftdial {

namespace {

std::optional<ChannelList> decode(const QByteArray& bytes) {
  return ChannelList::decode(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// The cache gets the download's cap: it only ever holds a downloaded list, so a
// larger file is not ours and is not read (nor is anything but a regular file,
// whose open could block).
std::optional<ChannelList> readList(const QString& path) {
  if (!QFileInfo(path).isFile()) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > ChannelStore::maxListBytes) return std::nullopt;
  // What the file holds, not the cap: read(n) makes room for n bytes up front.
  // Read in pieces, as the file may have grown since its size was taken.
  constexpr qint64 kPiece = 64 * 1024;
  QByteArray bytes;
  bytes.reserve(file.size());
  while (bytes.size() <= ChannelStore::maxListBytes) {
    const QByteArray piece = file.read(std::min(kPiece, ChannelStore::maxListBytes + 1 - bytes.size()));
    if (piece.isEmpty()) break;
    bytes += piece;
  }
  if (bytes.size() > ChannelStore::maxListBytes) return std::nullopt;
  return decode(bytes);
}

}  // namespace

ChannelStore::ChannelStore(QString cacheFilePath, QUrl remoteURL, platform::HttpClient& http, QObject* parent)
    : QObject(parent), cacheFilePath_(std::move(cacheFilePath)), remoteURL_(std::move(remoteURL)), http_(http) {
  QDir().mkpath(QFileInfo(cacheFilePath_).absolutePath());  // failure shows later as a failed write
  if (auto cached = readList(cacheFilePath_)) {
    countries_ = std::move(cached->countries);
  } else {
    countries_ = embeddedChannels();
  }
}

QString ChannelStore::defaultCacheFilePath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         QStringLiteral("/Driftdial/channels.json");
}

ChannelStore& ChannelStore::shared() {
  static auto* store = new ChannelStore(
      defaultCacheFilePath(),
      EndpointSettings::shared().url(EndpointSettingsKeys::channelListBaseURL, QStringLiteral("/channels.json")),
      platform::HttpClient::shared());
  return *store;
}

bool ChannelStore::acceptsRemoteVersion(std::optional<std::int64_t> cachedVersion, std::int64_t remoteVersion) {
  return cachedVersion ? *cachedVersion < remoteVersion : remoteVersion > 0;
}

std::optional<std::int64_t> ChannelStore::cachedVersion() const {
  auto cached = readList(cacheFilePath_);
  if (!cached) return std::nullopt;
  return cached->version;
}

bool ChannelStore::writeCache(const QByteArray& bytes) const {
  // Temporary file + rename: a crash mid-write must not leave a truncated cache.
  QSaveFile file(cacheFilePath_);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

void ChannelStore::refreshFromServer() {
  // The task runs to its end on its own; the store lives for the process.
  QCoro::connect(refresh(), this, [](bool) {});
}

QCoro::Task<bool> ChannelStore::refresh() {
  // Named: g++ 12 destroys non-trivial temporaries of a co_await twice.
  auto request = platform::HttpRequest::get(remoteURL_);
  request.maxBodyBytes = maxListBytes;
  auto fetching = http_.send(std::move(request));
  const platform::HttpResponse response = co_await fetching;
  if (!response.isOk()) co_return false;
  auto remote = decode(response.body);
  if (!remote) co_return false;
  if (!acceptsRemoteVersion(cachedVersion(), remote->version)) co_return false;
  writeCache(response.body);  // a failed write still updates this run's catalogue
  countries_ = std::move(remote->countries);
  if (onUpdate) onUpdate();
  co_return true;
}

}  // namespace driftdial
