#pragma once

namespace platform {

// Makes a fatal signal (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) leave a
// line on the console, naming the signal and the thread it hit, followed by
// that thread's backtrace; the process then ends as the signal would have
// ended it (a core where the system makes one), so no ending goes unsaid.
//
// Call once, early in main(). The handler does only what is safe in a signal
// handler: write(2), backtrace() (its unwinder loaded here, beforehand) and
// backtrace_symbols_fd(), on a stack of its own for the calling thread, so a
// stack overflow there is reported too. A second fault while reporting ends
// the process at once.
void installFatalSignalReport();

}  // namespace platform
