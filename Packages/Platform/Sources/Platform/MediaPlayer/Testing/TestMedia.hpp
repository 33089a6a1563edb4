#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
  // "speexenc", whose stream the time index does not know). Opus takes 48 kHz. Here and in
  // makeOgg the encoder may come with its properties ("flacenc blocksize=16384
  // streamable-subset=false").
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
  // An Ogg FLAC stream whose STREAMINFO says its largest block is `largest`
  // (0: not said), the smallest no larger: a header that lies, as a server's
  // may. Its first page's checksum is made anew.
  static std::string withFlacLargestBlock(std::string ogg, std::uint16_t largest);
  // Where each whole Ogg page of `ogg` ends, up to the first bytes that are none.
  static std::vector<std::size_t> oggPageEnds(std::string_view ogg);
  // Ogg's page checksum: CRC-32, polynomial 0x04c11db7, no reflection, over a
  // page whose own checksum field is zero.
  static std::uint32_t oggChecksum(std::string_view page);
};

}  // namespace platform::testing
