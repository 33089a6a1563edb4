#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

#include "Platform/Http/BoundedNetworkAccessManager.hpp"

namespace wrenlight {

// Anonymous usage events of the shell's applications: one POST of a small JSON
// object per event to "<events host>/api/event", fire and forget. Nothing
// identifies the user or the machine, nothing is stored, and failures (no
// answer, any status) are ignored: no retry, no queue.
//
// The events host is a setting of the application. Without one configured no
// event is ever sent; a host of this machine may be plain http, any other must
// be https. track() and the event calls may come from any thread: the request
// is sent from the main thread, where the session lives; replies are dropped
// when they finish. An instance other than shared() is destroyed on the main thread.
class Analytics {
 public:
  struct Configuration {
    // Scheme, host and port of the events service ("https://events.example");
    // anything but https with a host (or http to a loopback host) counts as none.
    std::optional<QUrl> host;
    // The site the service files the events under; also the host of every
    // event's "url".
    QString domain;
  };

  using Properties = QMap<QString, QString>;

  explicit Analytics(Configuration configuration);
  Analytics(const Analytics&) = delete;
  Analytics& operator=(const Analytics&) = delete;

  // Made on first use with the configuration given to configureShared()
  // before that (none: it sends nothing); never destroyed.
  static Analytics& shared();
  // False once shared() exists: its configuration is fixed at creation.
  static bool configureShared(Configuration configuration);

  void track(const QString& name, const Properties& props = {});
  void appLaunched(const QString& app);
  void channelPlayed(const QString& channel, const QString& app);
  void updateOffered(const QString& from, const QString& to, const QString& app);

  // nullopt while no events host is configured.
  const std::optional<QUrl>& endpoint() const { return endpoint_; }
  const QString& domain() const { return domain_; }

  // The event's JSON text (pure).
  static QByteArray eventBody(const QString& domain, const QString& name, const Properties& props);
  // Lower-cased, each blank (U+0020) replaced by "-", nothing else changed.
  static QString slug(const QString& name);
  // The running application's version, "?" when it has none.
  static QString appVersion();

 private:
  void post(const QByteArray& body);

  const std::optional<QUrl> endpoint_;
  const QString domain_;
  // Its own session: no disk cache, and the bounded reader keeps no cookies.
  // Bounded: an answer nobody reads still arrives, and a hostile one must not
  // hold the session.
  platform::BoundedNetworkAccessManager session_;
};

}  // namespace wrenlight
