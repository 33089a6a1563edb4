#pragma once

#include <string>
#include <vector>

namespace platform {

// One audio output the desktop offers: its display name and the GStreamer
// sink description that plays to it (what GstMediaPlayer takes as its sink).
struct AudioOutputDevice {
  std::string name;
  std::string sinkDescription;
  bool isDefault = false;  // the sound server's default output now
  bool operator==(const AudioOutputDevice&) const = default;
};

// The description of the output `device` names for a sink element made by
// `factory` ("pulsesink device=\"…\""), as audioOutputDevices() gives it.
std::string describeOutput(const std::string& factory, const std::string& device);

// The audio sinks GStreamer's device monitor finds right now (Audio/Sink),
// in the monitor's order. Empty without a sound server or device. Blocks
// for the monitor's probe; call it when a menu opens, not in a loop.
std::vector<AudioOutputDevice> audioOutputDevices();

}  // namespace platform
