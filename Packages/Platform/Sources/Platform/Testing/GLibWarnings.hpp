#pragma once

#include <string>
#include <vector>

namespace platform::testing {

// What GLib's log says at WARNING level or worse while the object lives, from
// any thread: g_warning and g_critical, and so the failed assertions GStreamer
// and GObject report ("GStreamer-CRITICAL **: gst_event_set_seqnum: assertion
// ... failed"). Everything is still written out as before.
//
// Installs the process's GLib log writer on first use (a program has one, and
// nothing else in a test program sets it). One at a time per process.
class GLibWarnings {
 public:
  GLibWarnings();
  ~GLibWarnings();
  GLibWarnings(const GLibWarnings&) = delete;
  GLibWarnings& operator=(const GLibWarnings&) = delete;

  // "<domain>-<LEVEL>: <message>", in the order they came.
  std::vector<std::string> lines() const;
};

}  // namespace platform::testing
