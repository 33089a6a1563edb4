#pragma once

namespace wrenlight::PictureDecoderFilter {

// The system call filter the decoder process (PictureDecoderService) shuts
// itself in with before it reads a picture: reading and writing what is open,
// memory to read and write (never to run: no mprotect), the clocks, locks,
// its own ids, random bytes, its signal mask and a handler's return, and
// ending (kAllowed lists them); any other call ends the process (a seccomp filter, SECCOMP_RET_KILL_PROCESS),
// a signal too, even to itself (abort() then ends it that way). Here, not in
// the decoder's own sources, so that tests can put a process of theirs under it.
//
// Installs it on every thread of the calling process, for good (no new
// privileges, as a filter needs). False when it cannot be installed: an
// architecture it does not know, or a kernel that refuses it. Two system
// calls and nothing allocated: a process just forked may call it too.
bool install();

}  // namespace wrenlight::PictureDecoderFilter
