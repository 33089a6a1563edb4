#pragma once

namespace platform {

// GStreamer's one-time start (gst_init: it loads, and on a first run builds,
// the plugin registry; 0.4 s and more on a busy machine). It runs with the
// first player or device listing, not with the program: the engine and its
// plugin registry hold some 3 MiB that a listener who never plays does not carry.
//
// Any thread; the first call does the work, later ones return at once.
void initializeGStreamer();

}  // namespace platform
