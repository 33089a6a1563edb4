/*
 * Makes test audio by running gst-launch-1.0 as a child process: tone MP3, ADTS and Ogg files from
 * audiotestsrc, second-numbered tones from a WAV written here and then encoded, and HLS segments,
 * each judged by exit code. The rest works on Ogg bytes in memory: finding page ends with
 * OggPage::parse, computing the page CRC, and rewriting a FLAC STREAMINFO's block sizes with the
 * first page's checksum redone.
 */
#include "Platform/MediaPlayer/Testing/TestMedia.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <variant>

#include <QProcess>
#include <QString>
#include <QStringList>

#include "Platform/MediaPlayer/OggPage.hpp"

namespace platform::testing {

namespace {

constexpr int kSamplesPerBuffer = 4410;  // 0.1 s at 44.1 kHz

QStringList toneSource(double seconds) {
  // Ten buffers per second, rounded: 2.26 s gives 23 buffers of 0.1 s, so lengths come out in
  // tenths.
  const int buffers = static_cast<int>(seconds * 10 + 0.5);
  // Ends with "!" so callers append the sink elements.
  return {QStringLiteral("-q"),
          QStringLiteral("audiotestsrc"),
          QStringLiteral("num-buffers=%1").arg(buffers),
          QStringLiteral("samplesperbuffer=%1").arg(kSamplesPerBuffer),
          QStringLiteral("!"),
          QStringLiteral("audio/x-raw,rate=44100,channels=2"),
          QStringLiteral("!"),
          QStringLiteral("lamemp3enc"),
          QStringLiteral("target=bitrate"),
          QStringLiteral("cbr=true"),
          QStringLiteral("bitrate=%1").arg(TestMedia::kBitRate / 1000),
          QStringLiteral("!")};
}

// The end of a pipeline that encodes with `codec` into an Ogg file at `path`:
// the encoder's properties one argument each, as gst-launch escapes the
// spaces inside an argument.
QStringList encodeIntoOgg(const std::string& codec, const std::string& path) {
  // Splitting on spaces makes "flacenc blocksize=16384" two arguments, element then property, as
  // gst-launch expects.
  QStringList arguments = QString::fromStdString(codec).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  arguments << QStringLiteral("!") << QStringLiteral("oggmux") << QStringLiteral("!") << QStringLiteral("filesink")
            << QStringLiteral("location=%1").arg(QString::fromStdString(path));
  return arguments;
}

bool run(const QStringList& arguments) { return QProcess::execute(QStringLiteral("gst-launch-1.0"), arguments) == 0; }

// hlssink2 sometimes hangs at end of stream after it has written everything
// (playlist closed with ENDLIST): take the finished playlist as success then.
bool runUntilPlaylistEnds(const QStringList& arguments, const std::string& playlist) {
  QProcess process;
  process.start(QStringLiteral("gst-launch-1.0"), arguments);
  if (!process.waitForStarted()) return false;
  // Polls in 100 ms steps for up to 60 s, checking the playlist between waits.
  for (int waited = 0; waited < 60000; waited += 100) {
    // A normal exit within the wait decides by exit code.
    if (process.waitForFinished(100)) return process.exitCode() == 0;
    if (TestMedia::readFile(playlist).find("#EXT-X-ENDLIST") != std::string::npos) {
      process.kill();
      process.waitForFinished();
      return true;
    }
  }
  process.kill();
  process.waitForFinished();
  return false;
}

// Mono 16-bit PCM whose second n sounds at secondTonePitch(n) Hz.
void writeSecondsWav(const std::string& wav, int seconds, int rate) {
  // Total sample count: 3 seconds at 44100 Hz gives 132300 samples, 264600 data bytes.
  const auto samples = static_cast<std::uint32_t>(seconds) * static_cast<std::uint32_t>(rate);
  std::ofstream out(wav, std::ios::binary);
  const auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  // The RIFF size counts the 36 header bytes after this field plus the data.
  put32(36 + samples * 2);
  out.write("WAVEfmt ", 8);
  put32(16);
  put16(1);  // PCM
  put16(1);  // mono
  put32(static_cast<std::uint32_t>(rate));
  // Byte rate and block alignment for mono 16-bit: two bytes per sample.
  put32(static_cast<std::uint32_t>(rate) * 2);
  put16(2);
  put16(16);
  out.write("data", 4);
  put32(samples * 2);
  double phase = 0;
  for (std::uint32_t i = 0; i < samples; ++i) {
    // Phase accumulates rather than being computed from i, so the wave stays continuous where the
    // pitch steps up each second; sample i belongs to second i / rate.
    phase += 2 * M_PI * TestMedia::secondTonePitch(static_cast<int>(i / static_cast<std::uint32_t>(rate))) / rate;
    // Amplitude 20000 of 32767; going through int16 to uint16 keeps the two's-complement bits of
    // negative samples.
    put16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::sin(phase) * 20000)));
  }
}

}  // namespace

bool TestMedia::makeSecondsMp3(const std::string& path, int seconds) {
  const std::string wav = path + ".wav";
  writeSecondsWav(wav, seconds, 44100);
  const bool made = run(
      {QStringLiteral("-q"), QStringLiteral("filesrc"), QStringLiteral("location=%1").arg(QString::fromStdString(wav)),
       QStringLiteral("!"), QStringLiteral("wavparse"), QStringLiteral("!"), QStringLiteral("audioconvert"),
       QStringLiteral("!"), QStringLiteral("lamemp3enc"), QStringLiteral("target=bitrate"), QStringLiteral("cbr=true"),
       QStringLiteral("bitrate=%1").arg(kBitRate / 1000), QStringLiteral("!"), QStringLiteral("filesink"),
       QStringLiteral("location=%1").arg(QString::fromStdString(path))});
  // The temporary WAV is removed whether or not encoding worked.
  std::remove(wav.c_str());
  return made;
}

bool TestMedia::makeSecondsOgg(const std::string& path, int seconds, const std::string& codec, int rate) {
  const std::string wav = path + ".wav";
  writeSecondsWav(wav, seconds, rate);
  const bool made = run(QStringList{QStringLiteral("-q"), QStringLiteral("filesrc"),
                                    QStringLiteral("location=%1").arg(QString::fromStdString(wav)), QStringLiteral("!"),
                                    QStringLiteral("wavparse"), QStringLiteral("!"), QStringLiteral("audioconvert"),
                                    QStringLiteral("!")}
                        << encodeIntoOgg(codec, path));
  std::remove(wav.c_str());
  return made;
}

bool TestMedia::makeMp3(const std::string& path, double seconds) {
  QStringList arguments = toneSource(seconds);
  arguments << QStringLiteral("filesink") << QStringLiteral("location=%1").arg(QString::fromStdString(path));
  return run(arguments);
}

bool TestMedia::makeAdts(const std::string& path, double seconds) {
  return run({QStringLiteral("-q"), QStringLiteral("audiotestsrc"),
              QStringLiteral("num-buffers=%1").arg(static_cast<int>(seconds * 10 + 0.5)),
              QStringLiteral("samplesperbuffer=%1").arg(kSamplesPerBuffer), QStringLiteral("!"),
              QStringLiteral("audio/x-raw,rate=44100,channels=2"), QStringLiteral("!"), QStringLiteral("voaacenc"),
              QStringLiteral("bitrate=128000"), QStringLiteral("!"), QStringLiteral("audio/mpeg,stream-format=adts"),
              QStringLiteral("!"), QStringLiteral("filesink"),
              QStringLiteral("location=%1").arg(QString::fromStdString(path))});
}

bool TestMedia::makeOgg(const std::string& path, double seconds, const std::string& codec, int rate) {
  // Buffers of 0.1 s.
  return run(QStringList{QStringLiteral("-q"), QStringLiteral("audiotestsrc"), QStringLiteral("wave=pink-noise"),
                         QStringLiteral("num-buffers=%1").arg(static_cast<int>(seconds * 10 + 0.5)),
                         QStringLiteral("samplesperbuffer=%1").arg(rate / 10), QStringLiteral("!"),
                         QStringLiteral("audio/x-raw,rate=%1,channels=2").arg(rate), QStringLiteral("!"),
                         QStringLiteral("audioconvert"), QStringLiteral("!")}
             << encodeIntoOgg(codec, path));
}

bool TestMedia::makeHlsSegments(const std::string& directory, double seconds, int segmentSeconds) {
  const QString dir = QString::fromStdString(directory);
  QStringList arguments = toneSource(seconds);
  // mpegaudioparse frames the MP3 for hlssink2; max-files=0 and playlist-length=0 keep every
  // segment and list them all.
  arguments << QStringLiteral("mpegaudioparse") << QStringLiteral("!") << QStringLiteral("hlssink2")
            << QStringLiteral("location=%1/seg%05d.ts").arg(dir)
            << QStringLiteral("playlist-location=%1/list.m3u8").arg(dir)
            << QStringLiteral("target-duration=%1").arg(segmentSeconds) << QStringLiteral("max-files=0")
            << QStringLiteral("playlist-length=0") << QStringLiteral("send-keyframe-requests=false");
  return runUntilPlaylistEnds(arguments, directory + "/list.m3u8");
}

std::vector<std::size_t> TestMedia::oggPageEnds(std::string_view ogg) {
  std::vector<std::size_t> ends;
  // Each pass starts where the last page ended; empty input gives no pages, and bytes that do not
  // parse as a page stop the scan.
  for (std::size_t at = 0; at < ogg.size(); at = ends.back()) {
    const OggPage::Result page = OggPage::parse(ogg.substr(at));
    if (!std::holds_alternative<OggPage>(page)) break;
    ends.push_back(at + std::get<OggPage>(page).pageBytes);
  }
  return ends;
}

std::uint32_t TestMedia::oggChecksum(std::string_view page) {
  std::uint32_t crc = 0;
  for (const char c : page) {
    // MSB-first CRC: each byte enters the top eight bits, then each of eight shifts XORs in the
    // polynomial when the top bit was set; the start value is zero and there is no final XOR.
    crc ^= static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
  }
  return crc;
}

// The first page holds one packet: 0x7f "FLAC", version, header count,
// "fLaC", the STREAMINFO block's own header, then its smallest and largest
// block sizes (16 bits each, big-endian).
std::string TestMedia::withFlacLargestBlock(std::string ogg, std::uint16_t largest) {
  constexpr std::size_t kChecksumAt = 22;
  constexpr std::size_t kSmallestAt = 17;
  constexpr std::size_t kLargestAt = 19;
  // An Ogg page header is 27 bytes, and byte 26 counts the segment-table entries that follow; the
  // packet starts after that table, at 28 for a one-entry table.
  const std::size_t packet = 27 + static_cast<std::uint8_t>(ogg.at(26));
  const auto put16 = [&](std::size_t at, std::uint16_t value) {
    ogg.at(packet + at) = static_cast<char>(value >> 8);
    ogg.at(packet + at + 1) = static_cast<char>(value & 0xff);
  };
  // The current smallest is read big-endian and lowered to `largest` if above it, so smallest
  // never exceeds largest; with largest 0 it becomes 0.
  const auto smallest = static_cast<std::uint16_t>((static_cast<std::uint8_t>(ogg.at(packet + kSmallestAt)) << 8) |
                                                   static_cast<std::uint8_t>(ogg.at(packet + kSmallestAt + 1)));
  put16(kSmallestAt, std::min(smallest, largest));
  put16(kLargestAt, largest);
  // The page length is header and table plus the first lacing value, which covers the page when
  // its table has one entry.
  const std::size_t pageBytes = packet + static_cast<std::uint8_t>(ogg.at(27));
  // The checksum field is zeroed first, since the Ogg CRC is defined over the page with that field
  // at zero.
  ogg.replace(kChecksumAt, 4, std::string(4, '\0'));
  const std::uint32_t crc = oggChecksum(std::string_view(ogg).substr(0, pageBytes));
  // Stored least significant byte first.
  for (std::size_t i = 0; i < 4; ++i) ogg[kChecksumAt + i] = static_cast<char>((crc >> (8 * i)) & 0xff);
  return ogg;
}

std::string TestMedia::readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // Streams in the whole file; a file that cannot be opened gives an empty string.
  out << in.rdbuf();
  return out.str();
}

}  // namespace platform::testing
