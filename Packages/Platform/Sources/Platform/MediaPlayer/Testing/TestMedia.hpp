#pragma once

#include <string>

namespace platform::testing {

// Test media made at test time with gst-launch-1.0 (never downloaded): a sine
// tone encoded as constant-bit-rate MP3 frames, and the same as an HLS segment
// set. Each answers false when gst-launch fails.
struct TestMedia {
  static constexpr int kBitRate = 128000;  // bits per second of every MP3 made here

  // Raw MP3 frames (no tags) of about `seconds` seconds at kBitRate.
  static bool makeMp3(const std::string& path, double seconds);
  // A tone whose pitch tells which second of the file it is: second n sounds
  // at secondTonePitch(n) Hz (mono, 44.1 kHz, CBR MP3 at kBitRate).
  static bool makeSecondsMp3(const std::string& path, int seconds);
  static double secondTonePitch(int second) { return 400.0 + 20.0 * (second % kSecondTonePeriod); }
  // The same tones at `rate` in an Ogg stream of `codec` ("vorbisenc", "opusenc", "flacenc" or
  // "speexenc", whose stream the time index does not know). Opus takes 48 kHz.
  static bool makeSecondsOgg(const std::string& path, int seconds, const std::string& codec, int rate = 48000);
  // The second (modulo kSecondTonePeriod) a measured pitch stands for.
  static int secondOfPitch(double hertz) { return static_cast<int>((hertz - 400.0) / 20.0 + 0.5); }
  static constexpr int kSecondTonePeriod = 50;
  // A tone as AAC in ADTS frames (44.1 kHz stereo, 128 kb/s).
  static bool makeAdts(const std::string& path, double seconds);
  // Pink noise (stereo, at `rate`) in an Ogg stream of `codec`: "vorbisenc",
  // "opusenc" (48 kHz only) or "flacenc". Its compressed pages are full of
  // bytes that look like MPEG and ADTS frame headers.
  static bool makeOgg(const std::string& path, double seconds, const std::string& codec, int rate = 48000);
  // Segments "seg%05d.ts" of about `segmentSeconds` each plus "list.m3u8" in `directory`.
  static bool makeHlsSegments(const std::string& directory, double seconds, int segmentSeconds);
  static std::string readFile(const std::string& path);
};

}  // namespace platform::testing
