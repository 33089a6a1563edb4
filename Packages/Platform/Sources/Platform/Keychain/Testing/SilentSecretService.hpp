#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>

#include <atomic>
#include <unistd.h>

namespace platform::testing {

// SilentSecretService: a Secret Service that takes every call and never
// answers, on a bus name of its own on the session bus. Point libsecret at it
// with SECRET_SERVICE_BUS_NAME=busName() before the process first uses
// libsecret (libsecret keeps its service object for the life of the process).
// Calls reach it through the creating thread's event loop; they are counted.
class SilentSecretService : public QDBusVirtualObject {
 public:
  SilentSecretService()
      : connectionName_(QStringLiteral("silent-secrets-%1").arg(::getpid())),
        busName_(QStringLiteral("se.vyk.DriftdialTests.SilentSecrets.p%1").arg(::getpid())),
        bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_)) {
    registered_ = bus_.isConnected() &&
                  bus_.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath) &&
                  bus_.registerService(busName_);
  }
  ~SilentSecretService() override {
    bus_.unregisterService(busName_);
    bus_.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(connectionName_);
  }

  bool isRegistered() const { return registered_; }
  const QString& busName() const { return busName_; }
  int callsReceived() const { return calls_; }

  // Taken and never answered: the caller waits for its own time-out.
  bool handleMessage(const QDBusMessage&, const QDBusConnection&) override {
    ++calls_;
    return true;
  }
  QString introspect(const QString&) const override { return {}; }

 private:
  QString connectionName_;
  QString busName_;
  QDBusConnection bus_;
  bool registered_ = false;
  std::atomic<int> calls_ = 0;
};

}  // namespace platform::testing
