#pragma once

#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <optional>

class QLocalSocket;

namespace platform {

// UrlSchemeHandler: keeps the application single-instance and carries the
// URLs of later starts (a browser redirect to driftdial://… runs the program
// again through its desktop file) to the instance already running.
//
// The running instance listens on a local socket in a folder of its own under
// $XDG_RUNTIME_DIR (mode 0700, checked to belong to this user; the socket is
// user-only too and every peer's uid is checked), so no other user can hand it
// a URL. A later start connects, sends its URLs, waits for the receipt and
// exits; with no instance running it becomes the running one. The handler that
// made the folder removes it when it goes, if nothing else lies in it.
//
// URLs travel as their text, never normalised (QUrl would lower the scheme and
// host, which a receiver may compare exactly): the text as written when it is
// in encoded form already, else QUrl's encoded form.
// Wire form: one such URL per line, an empty line ends the message, the
// receiver answers "OK\n" once it took the message. Messages are capped;
// lines that are not absolute URLs in encoded form are dropped.
//
// A peer cannot wear the running instance down: at most maxConnections are
// served at once (a new one pushes out the oldest, so the latest start always
// gets through), each gets connectionDeadline to deliver its message, and when
// Qt closes the server after a failed accept (it also deletes the socket file)
// the handler listens again.
//
// Lives on the main thread; start() blocks for at most the forward time-out.
// urlsReceived() is emitted on that thread, once per message received.
class UrlSchemeHandler : public QObject {
  Q_OBJECT
 public:
  enum class Role {
    Running,      // this process listens and handles URLs itself
    Forwarded,    // another instance took the URLs: exit now
    Unavailable,  // no socket could be set up: run alone, handle URLs itself
    Failed,       // an instance answered but did not confirm: exit without handling them
  };
  static constexpr qsizetype maxMessageBytes = 64 * 1024;
  // A later start sends its few lines at once; a few dozen cover any burst of
  // starts and keep the descriptors a flood can take from the process small.
  static constexpr int maxConnections = 32;
  // A later start gives up after 5 s (start()'s default): a connection still
  // silent after that is nobody waiting for an answer.
  static constexpr std::chrono::milliseconds connectionDeadline{5'000};
  // How often a running instance checks that its server still listens.
  static constexpr std::chrono::milliseconds relistenInterval{1'000};

  // socketFolder: the private folder holding the socket (made if missing).
  explicit UrlSchemeHandler(QString socketFolder = defaultSocketFolder(), QObject* parent = nullptr);
  ~UrlSchemeHandler() override;

  // $XDG_RUNTIME_DIR/driftdial, or a folder of this user under the temporary
  // folder when the runtime folder is not set.
  static QString defaultSocketFolder();
  // The arguments after the program name that parse as absolute URLs, as URL texts.
  static QStringList urlArguments(const QStringList& arguments);
  // The URL text of `text` (see above); nullopt when it is no absolute URL.
  static std::optional<QString> urlText(const QString& text);

  // Forwards `urls` to a running instance, or becomes the running instance.
  Role start(const QStringList& urls, std::chrono::milliseconds timeout = std::chrono::seconds(5));

  QString socketPath() const;
  bool isListening() const { return server_.isListening(); }
  // Connections being served now (at most maxConnections).
  qsizetype openConnections() const { return connections_.size(); }

 signals:
  void urlsReceived(const QStringList& urls);

 private:
  enum class Forward { NoInstance, Delivered, Failed };
  Forward forward(const QStringList& urls, std::chrono::milliseconds timeout);
  bool listen();
  bool preparePrivateFolder();
  void onNewConnection();
  void onReadyRead(QLocalSocket* socket, QByteArray& buffer);
  void listenAgainIfClosed();

  QString folder_;
  bool madeFolder_ = false;
  // Served connections, oldest first. Declared before the server: its sockets
  // leave this list as the server deletes them.
  QList<QLocalSocket*> connections_;
  QLocalServer server_;
  QTimer relistenTimer_;
};

}  // namespace platform
