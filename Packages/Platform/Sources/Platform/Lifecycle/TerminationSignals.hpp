#pragma once

#include <memory>

class QSocketNotifier;

namespace platform {

// Turns SIGTERM, SIGINT and SIGHUP (log-out, `kill`, Ctrl+C) into an orderly
// QCoreApplication::quit(), so everything owned by the event loop's caller is
// destroyed as on a Quit from the menu (the stream buffer deletes its files).
//
// Make one on the main thread after the application object, before exec();
// it must outlive exec(). The C handler only writes a byte to a socket pair;
// the quit runs on the main thread. A second signal while quitting does
// nothing more; destroying the object restores the default handlers.
class TerminationSignals {
 public:
  TerminationSignals();
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace platform
