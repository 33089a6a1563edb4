#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace platform::testing {

// What a desktop applet hears of an MPRIS player: the PropertiesChanged of its
// player interface and its Seeked signals, recorded from the moment listen()
// answered true (the match rules have reached the bus by then). Main thread
// only; the connection must outlive the recorder.
class MprisSignalRecorder : public QObject {
  Q_OBJECT
 public:
  MprisSignalRecorder(QDBusConnection connection, QString service);

  // Subscribes; false when the bus refused a match rule.
  bool listen();

  // Every PropertiesChanged of the player interface, each with the properties it carried.
  QList<QVariantMap> changes;
  // Every Seeked, in microseconds.
  QList<qlonglong> seeked;

 public slots:
  void onPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
  void onSeeked(qlonglong position);

 private:
  QDBusConnection connection_;
  QString service_;
};

}  // namespace platform::testing
