#pragma once

namespace platform {

// GStreamer's one-time start (gst_init: it loads, and on a first run builds,
// the plugin registry; 0.4 s and more on a busy machine). A program that
// will play calls initializeGStreamerInBackground() early, so the first
// player made on the main thread finds GStreamer ready instead of waiting.
//
// Any thread. gst_init serialises its callers under its own lock: a call
// made elsewhere (GstMediaPlayer, the device listing) while the background
// start runs waits for it and returns.
void initializeGStreamer();

// Starts gst_init on a thread of its own ("gst-init") and returns at once;
// a second call does nothing. The thread is joined at exit.
void initializeGStreamerInBackground();

}  // namespace platform
