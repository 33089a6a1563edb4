#pragma once

namespace platform {

// Makes a fatal signal (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) leave a
// line on the console, naming the signal and the thread it hit, followed by
// that thread's backtrace and the addr2line command that names the program's
// own frames in it (they show as bare offsets: the program exports no symbols,
// but its file keeps a symbol table); the process then ends as the signal would
// have ended it (a core where the system makes one), so no ending goes unsaid.
//
// Call once, early in main(). The handler does only what is safe in a signal
// handler: write(2), backtrace() (its unwinder loaded here, beforehand) and
// backtrace_symbols_fd(), on a stack of its own for the calling thread (kept
// to the end of the process), so a stack overflow there is reported too. A second fault while reporting ends
// the process at once.
void installFatalSignalReport();

// Gives the calling thread a stack of its own for that report, so that its
// stack overflow is reported too: each thread has its own, which the kernel
// knows of only from the thread itself. Every thread the program starts calls
// it first; the stack is freed when the thread ends. Calling it again on the
// same thread does nothing. Threads others start (GStreamer's, Qt's, GLib's,
// Avahi's) have none: any other fault there is still reported.
void giveThreadASignalStack();

}  // namespace platform
