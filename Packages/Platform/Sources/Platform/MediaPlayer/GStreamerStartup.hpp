#pragma once

#include <QFuture>

namespace platform {

// GStreamer's one-time start (gst_init: it loads, and on a first run builds,
// the plugin registry: a second or so on a quiet machine, tens of seconds on
// a busy one, most of it in the plugin scanner's processes).
//
// startGStreamer() runs it on a thread of its own ("GStreamerStart"), once:
// the program calls it at launch, so that a channel picked later finds
// GStreamer ready and one picked sooner waits for it without holding the
// event loop. The future it answers finishes once GStreamer is ready; later
// calls answer the same future. The thread is not joined: a program that
// quits while the registry is being built ends without waiting for it.
//
// initializeGStreamer() does the start on the calling thread (or waits for
// the one under way) and returns once GStreamer is ready; on the main thread
// only where the start is known to be done (a player is made only then).
//
// Any thread.
QFuture<void> startGStreamer();
void initializeGStreamer();

}  // namespace platform
