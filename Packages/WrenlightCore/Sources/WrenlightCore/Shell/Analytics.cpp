/*
 * Builds and sends usage events. The constructor turns the configured host into an endpoint, or
 * none, and moves the network session to the application's thread. track() builds the JSON body on
 * the caller's thread and hands it to post() on the session's thread. post() sends the request and
 * deletes the reply when it finishes. shared() and configureShared() share a configuration guarded
 * by a mutex, so a configuration counts only if it is given before the first shared() call.
 */
#include "WrenlightCore/Shell/Analytics.hpp"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSysInfo>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <mutex>

namespace wrenlight {
namespace {

// Sixty seconds without transfer aborts the request; its finished signal still fires, so the reply
// is still deleted.
constexpr int kTimeoutMs = 60'000;

bool isLoopback(const QUrl& url) {
  const QHostAddress address(url.host());
  return url.host() == u"localhost" || (!address.isNull() && address.isLoopback());
}

std::optional<QUrl> endpointFor(const std::optional<QUrl>& host) {
  if (!host || !host->isValid() || host->host().isEmpty()) return std::nullopt;
  // Events leave the machine over HTTPS only; plain http reaches a relay on this machine at most.
  if (host->scheme() != u"https" && !(host->scheme() == u"http" && isLoopback(*host))) return std::nullopt;
  QUrl endpoint = *host;
  endpoint.setPath(QStringLiteral("/api/event"));
  endpoint.setQuery(QString());
  endpoint.setFragment(QString());
  return endpoint;
}

// Points into the QByteArray's bytes without copying them, so the array must outlive the view;
// storing the view in a json::object copies the text.
boost::json::string_view utf8(const QByteArray& bytes) { return {bytes.constData(), std::size_t(bytes.size())}; }

std::mutex gSharedMutex;
std::optional<Analytics::Configuration> gSharedConfiguration;
// Set under the lock by the first shared(); configureShared() refuses every configuration from
// then on.
bool gSharedMade = false;

}  // namespace

Analytics::Analytics(Configuration configuration)
    : endpoint_(endpointFor(configuration.host)), domain_(std::move(configuration.domain)) {
  // The session lives on the main thread whichever thread made the instance, so that
  // track() from any thread has an event loop to send on.
  if (auto* app = QCoreApplication::instance()) session_.moveToThread(app->thread());
}

Analytics& Analytics::shared() {
  // A function-local static is initialised once even across threads; the instance is never
  // deleted, so no destructor runs at exit.
  static Analytics* instance = [] {
    std::lock_guard lock(gSharedMutex);
    gSharedMade = true;
    return new Analytics(gSharedConfiguration.value_or(Configuration{}));
  }();
  return *instance;
}

bool Analytics::configureShared(Configuration configuration) {
  std::lock_guard lock(gSharedMutex);
  if (gSharedMade) return false;
  gSharedConfiguration = std::move(configuration);
  return true;
}

// "App Launched" becomes "app-launched".
QString Analytics::slug(const QString& name) { return name.toLower().replace(u' ', u'-'); }

QByteArray Analytics::eventBody(const QString& domain, const QString& name, const Properties& props) {
  const QByteArray domainText = domain.toUtf8();
  const QByteArray nameText = name.toUtf8();
  const QByteArray url = (QStringLiteral("app://") + domain + u'/' + slug(name)).toUtf8();
  boost::json::object event;
  event["domain"] = utf8(domainText);
  event["name"] = utf8(nameText);
  event["url"] = utf8(url);
  // "props" appears only when there are properties; QMap yields keys in sorted order.
  if (!props.isEmpty()) {
    boost::json::object members;
    for (auto it = props.cbegin(); it != props.cend(); ++it) {
      const QByteArray key = it.key().toUtf8();
      const QByteArray value = it.value().toUtf8();
      members[utf8(key)] = utf8(value);
    }
    event["props"] = std::move(members);
  }
  return QByteArray::fromStdString(boost::json::serialize(event));
}

QString Analytics::appVersion() {
  const QString version = QCoreApplication::applicationVersion();
  return version.isEmpty() ? QStringLiteral("?") : version;
}

void Analytics::track(const QString& name, const Properties& props) {
  // Without an endpoint nothing is built or queued.
  if (!endpoint_) return;
  // On the session's thread: at once when that is this one, queued otherwise.
  QMetaObject::invokeMethod(&session_, [this, body = eventBody(domain_, name, props)] { post(body); });
}

void Analytics::post(const QByteArray& body) {
  QNetworkRequest request(*endpoint_);
  request.setTransferTimeout(kTimeoutMs);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  request.setRawHeader("User-Agent", "Wrenlight/1.0 (macOS)");
  QNetworkReply* reply = session_.post(request, body);
  // Whatever the answer, nobody reads it.
  QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

void Analytics::appLaunched(const QString& app) {
  track(QStringLiteral("App Launched"), {{QStringLiteral("app"), app},
                                         {QStringLiteral("version"), appVersion()},
                                         {QStringLiteral("os"), QSysInfo::prettyProductName()}});
}

void Analytics::channelPlayed(const QString& channel, const QString& app) {
  track(QStringLiteral("Channel Played"), {{QStringLiteral("channel"), channel}, {QStringLiteral("app"), app}});
}

void Analytics::updateOffered(const QString& from, const QString& to, const QString& app) {
  track(QStringLiteral("Update Offered"),
        {{QStringLiteral("from"), from}, {QStringLiteral("to"), to}, {QStringLiteral("app"), app}});
}

}  // namespace wrenlight
