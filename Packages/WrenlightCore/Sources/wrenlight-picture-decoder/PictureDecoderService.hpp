#pragma once

#include <QByteArray>
#include <QSize>

#include "WrenlightCore/PictureDecoder.hpp"

#include <cstdint>
#include <functional>

namespace wrenlight {

// The decoder process's side (the program wrenlight-picture-decoder, which
// PictureDecoderProcess starts): it decodes the pictures handed to it on its
// standard input (a socket; PictureDecoderWire) one at a time with
// PictureDecoder::decode, and replies on the same socket, until the socket
// closes. The bytes it is handed are a picture host's, untrusted: before the
// first it puts itself where the kernel holds it, whatever a decode does:
// - it ends when its parent does (a parent-death signal, and the socket's
//   end of file), and has nothing open but its socket, output to nowhere,
//   its error output (a pipe the program reads and bounds, never the
//   program's own) and the wake-up eventfds of Qt's threads; no terminal;
// - its address space and data stay within what it holds once its readers
//   are loaded plus kHeadroomBytes (a file at the download cap and the
//   decode bound); an allocation past them fails;
// - its CPU time from when it is set up (its start is its own) is limited
//   (SIGXCPU at kCpuSeconds, to the whole second, SIGKILL a second later),
//   and it leaves after the reply that took it past kCpuBudgetSeconds, so
//   each picture has at least the difference;
// - a seccomp filter (PictureDecoderFilter) lets it read, write, map memory
//   that is never run, and end, and nothing else (no file, socket, process,
//   thread or signal is made).
// Set up, it says so (PictureDecoderWire::kReady) and serves. A limit or the
// filter that cannot be set up ends it before it reads a picture: the
// program then gets none.
// Decoding runs on a thread of Qt's global pool: Qt 6.4's image code would
// spread large scalings and conversions over that pool's threads otherwise
// (run() says what a later Qt changes).
struct PictureDecoderService {
  static constexpr std::int64_t kHeadroomBytes = std::int64_t(32) << 20;
  static constexpr int kCpuSeconds = 2;
  static constexpr double kCpuBudgetSeconds = 0.5;

  // One picture as the decoder decodes it for its reply: PictureDecoder::decode
  // (with `readOn`, see there), then in the reply's form (premultiplied ARGB);
  // tooLarge when that conversion finds no memory. May throw std::bad_alloc.
  static PictureDecoder::Result decodeOne(const QByteArray& bytes, QSize bound,
                                          const std::function<bool()>& readOn = {});

  // The program's main: argv is [program, the parent's process id]. Answers
  // the exit status: 0 when the socket closed.
  static int run(int argc, char** argv);
};

}  // namespace wrenlight
