#pragma once

#include <string>
#include <vector>

namespace platform {

// One audio output the desktop offers: its display name and the GStreamer
// sink description that plays to it (what GstMediaPlayer takes as its sink).
struct AudioOutputDevice {
  std::string name;
  std::string sinkDescription;
  bool operator==(const AudioOutputDevice&) const = default;
};

// The audio sinks GStreamer's device monitor finds right now (Audio/Sink),
// in the monitor's order. Empty without a sound server or device. Blocks
// for the monitor's probe; call it when a menu opens, not in a loop.
std::vector<AudioOutputDevice> audioOutputDevices();

}  // namespace platform
