// What the channel pictures cost the panel: the 52 Swedish channels' icons
// requested at once (as a panel rebuild does) and once more while they load
// (as the next rebuild does), their pictures served from a loopback server,
// then the same requests again from a new cache over the same folder, as the
// next start makes them. Pictures, all made here at run time: a logo's size,
// camera sizes as gradients (4000 x 3000 and 6000 x 5000, baseline JPEG and
// PNG), camera-like noise near the 8 MB download cap (what real photos
// weigh), and hostile files whose header understates what decoding them
// takes: a baseline JPEG with one scan per colour channel, a compressed SVG
// that inflates to 1 GiB, an ICO whose 16 x 16 entry holds a 5600 x 5600
// PNG, a 16-bit PNG of 2048 x 2048, and a camera JPEG cut off halfway. The
// upgrade runs start with the folder an older version left: every picture
// saved whole as PNG.
//
// Mixed runs give some channels hostile hosts and the rest logos: files
// whose header is modest but whose decoding takes minutes (12 of them among
// 40 logos: a PNG of 36 x 36 whose image data inflates to 8 GB, an 8-bit PNG
// of 200000 x 1000000, a GIF of a 16 x 16 screen with a 65535 x 65535 frame,
// progressive JPEGs with 600,000 and 100,000 empty scans), or that pass every
// header rule and took the decoder minutes or tens of megabytes before it
// was held to its limits (JPEGs of 150,000 empty comments before the scan
// and 2,000,000 after it, an arithmetic JPEG of 32,000 AC refinement scans, a
// PNG of 600,000 empty image data chunks); hosts whose body a
// screen can never judge (26 GIFs of comment extensions without end); and
// the hostile-host mix: 16 camera JPEGs near the cap, 4 of them again sent
// slowly, 4 hosts that declare a camera JPEG and stall after its start, 4
// that send 9 MB without declaring a length, 4 endless JPEGs, 4 endless
// extension-only GIFs and 16 logos. Each kind of a mixed run is a host of its
// own (a loopback address of its own), as the logos are: the cache gives one
// host no more than its share of the loads, and the decoder takes the hosts'
// pictures in turn. Two runs time the logos listed after one host's many:
// 47 JPEGs of 10,000 empty comments each (under the decoder's patience, so
// none gives way), or 4 bodies and 4 heads that stall.
//
// A 1 ms timer on the main thread measures the longest gap in its event loop,
// and the most CPU time the main thread used between two ticks: the longest
// it was held by its own work (a gap on a busy machine is often the thread
// waiting for a core). The peak resident memory (VmHWM, reset before each
// run) is read against the memory before the run.
//
// Counters: gapMs, holdMs and peakMiB for the first start, restartGapMs and
// restartHoldMs for the next, decoderPeakMiB (the largest peak resident
// memory of the decoder processes of the first start), pictureMs and
// pictureMaxMs (the median and the longest time from a channel's first
// request to its answer, queueing included),
// peakOverSmallMiB (peakMiB less the logo-sized run's; absent, and said so,
// when that run was left out), keptMiB (resident memory once every request
// of the first start is answered, the cache still there, against before it),
// heldAfterMiB (the same once that cache is gone), seconds (the first start,
// until every request was answered), logoSeconds (mixed runs: until every
// logo was answered), icons (channels answered with an icon; a picture too
// large or too slow to decode or no picture gets none) and diskKiB (what the
// folder holds after the next start). Bounds: holdMs and restartHoldMs under
// 50, peakOverSmallMiB at most 30; a run past them ends with an error.
//
// BM_OnePicture decodes one file of each hostile kind, and the slowest kinds
// the header rules let through, through a decoder that has just decoded a
// logo (as a list's next picture meets it): its time (ms), the outcome, the
// decoder's peak and the program's peak over the run's start. BM_Logos decodes the 52 logos one after another in this
// process (inProcess) and through the decoder process (throughDecoder, its start included in startMs, then one logo at
// a time): msPerLogo.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QBuffer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include "EventLoopGap.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/MediaPlayer/Testing/LoopbackHttpServer.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "WrenlightCore/PictureWorker.hpp"
#include "WrenlightCore/RadioImageCache.hpp"
#include "WrenlightCore/Testing/PictureFiles.hpp"

namespace {

using namespace std::chrono_literals;
using Connection = platform::testing::LoopbackHttpServer::Connection;
namespace files = wrenlight::testing;

constexpr int kChannels = 52;
constexpr double kMaxHoldMs = 50;
constexpr double kMaxPeakOverSmallMiB = 30;

// A picture with some detail (a gradient and a few shapes), encoded.
std::string picture(QSize size, const char* format) {
  QImage image(size, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, size.width(), size.height());
  gradient.setColorAt(0, QColor(20, 60, 140));
  gradient.setColorAt(1, QColor(230, 120, 40));
  painter.fillRect(image.rect(), gradient);
  painter.setBrush(Qt::white);
  painter.drawEllipse(QRect(QPoint(0, 0), size / 2).translated(size.width() / 4, size.height() / 4));
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.write(image);
  return bytes.toStdString();
}

double statusMiB(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size())) / 1024.0;
  }
  return 0;
}

// Frees what earlier runs left and starts the peak afresh from here.
double resetPeak() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  return statusMiB("VmRSS:");
}

// The longest event-loop gap and main-thread hold from `start` until `done`.
struct Held {
  double gapMs = 0;
  double holdMs = 0;
};

Held longestGap(const std::function<void()>& start, const std::function<bool()>& done) {
  EventLoopGap gap;
  // Inside the loop, so a long synchronous pass counts as a gap.
  QTimer::singleShot(0, start);
  platform::testing::waitUntil(done, 300s);
  const double gapMs = gap.stop();
  return {gapMs, gap.longestHoldMs()};
}

std::map<std::string, double>& peaks() {
  static std::map<std::string, double> byRun;
  return byRun;
}

// Saved whole as PNG, as an older version kept every download.
void fillAsAnOlderVersionDid(const QString& folder, QSize size) {
  const std::string copy = picture(size, "png");
  for (int i = 0; i < kChannels; ++i) {
    std::ofstream(QStringLiteral("%1/se_%2.png").arg(folder).arg(i).toStdString(), std::ios::binary) << copy;
  }
}

qint64 folderBytes(const QString& folder) {
  qint64 bytes = 0;
  for (QDirIterator files(folder, QDir::Files); files.hasNext();) bytes += files.nextFileInfo().size();
  return bytes;
}

// How one channel's picture host answers.
using Host = std::function<void(Connection&)>;

// What a run serves: a host for each channel (made once, before the run), the
// loopback address it answers on (127.0.0.<10 + n>: the host name the icon
// cache shares its loads and decodes by), the channels that are plain logos
// (timed apart in mixed runs), and the size its upgrade runs save whole
// (empty: none).
struct Served {
  std::function<std::vector<Host>()> hosts;
  std::vector<int> addresses;
  std::vector<bool> logos;
  QSize savedWhole;
};

using Body = std::shared_ptr<const std::string>;

std::string bytes(const QByteArray& data) { return data.toStdString(); }

Host whole(Body body, std::string type) {
  return [body, type](Connection& connection) {
    platform::testing::LoopbackHttpServer::respond(connection, 200, type, *body);
  };
}

// The body's length declared, and the body sent 64 KiB every 100 ms.
Host slow(Body body) {
  return [body](Connection& connection) {
    if (!connection.write("HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                          std::to_string(body->size()) + "\r\n\r\n")) {
      return;
    }
    for (std::size_t sent = 0; sent < body->size(); sent += 64 * 1024) {
      if (!connection.write(std::string_view(*body).substr(sent, 64 * 1024)) ||
          !connection.sleepUntil(std::chrono::steady_clock::now() + 100ms)) {
        return;
      }
    }
  };
}

// The body's length declared, its first 64 KiB sent, and then nothing (beyond any time-out).
Host stalling(Body body) {
  return [body](Connection& connection) {
    if (connection.write("HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                         std::to_string(body->size()) + "\r\n\r\n") &&
        connection.write(std::string_view(*body).substr(0, 64 * 1024))) {
      connection.sleepUntil(std::chrono::steady_clock::now() + 60s);
    }
  };
}

// A connection taken and no head sent (beyond any time-out).
Host silentHead() {
  return [](Connection& connection) { connection.sleepUntil(std::chrono::steady_clock::now() + 60s); };
}

// No length declared: `start`, then `filler` over and over, up to `total`
// bytes (without end when 0) or until the client goes.
Host undeclared(Body start, Body filler, std::size_t total) {
  return [start, filler, total](Connection& connection) {
    if (!connection.write("HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n\r\n") || !connection.write(*start)) {
      return;
    }
    for (std::size_t sent = start->size(); total == 0 || sent < total; sent += filler->size()) {
      if (!connection.write(*filler)) return;
    }
  };
}

Body share(std::string body) { return std::make_shared<const std::string>(std::move(body)); }

// The same picture on every channel, from one host (a broadcaster's).
Served everywhere(std::function<std::string()> make, const char* type, QSize savedWhole = {}) {
  return {[make, type = std::string(type)] { return std::vector<Host>(kChannels, whole(share(make()), type)); },
          std::vector<int>(kChannels, 0), std::vector<bool>(kChannels, false), savedWhole};
}

// A share of a mixed run: how many channels get a host made by `host` (one
// host, made once, serves them all), whether they are plain logos, and the
// address it answers on (by default one of its own: the shares are hosts of
// their own).
struct Share {
  int channels;
  std::function<Host()> host;
  bool logo = false;
  int address = -1;
};

// The shares dealt out in turn, one channel each, so that every kind is met
// early and late in the list, or else one share after another (a host's
// pictures ahead of the logos); they add up to kChannels.
Served mixed(std::vector<Share> shares, bool inTurn = true) {
  std::vector<int> left;
  for (const Share& share : shares) left.push_back(share.channels);
  std::vector<int> order;
  for (bool dealt = true; dealt;) {
    dealt = false;
    for (std::size_t i = 0; i < shares.size(); ++i) {
      while (left[i] > 0) {
        --left[i];
        order.push_back(int(i));
        dealt = true;
        if (inTurn) break;
      }
    }
  }
  Served served;
  for (const int share : order) {
    const Share& dealt = shares[std::size_t(share)];
    served.logos.push_back(dealt.logo);
    served.addresses.push_back(dealt.address >= 0 ? dealt.address : share);
  }
  served.hosts = [shares, order] {
    std::vector<Host> made;
    for (const Share& share : shares) made.push_back(share.host());
    std::vector<Host> hosts;
    for (const int share : order) hosts.push_back(made[std::size_t(share)]);
    return hosts;
  };
  return served;
}

void BM_ChannelPictures(benchmark::State& state, Served served, const char* name) {
  platform::testing::ensureApplication();
  const std::vector<Host> hosts = served.hosts();
  const bool upgrade = !served.savedWhole.isEmpty();
  const auto serve = [&](Connection& connection) {
    const std::size_t slash = connection.path.find('_');
    const int channel = slash == std::string::npos ? -1 : std::atoi(connection.path.c_str() + slash + 1);
    if (channel >= 0 && channel < int(hosts.size())) hosts[std::size_t(channel)](connection);
  };
  std::vector<std::unique_ptr<platform::testing::LoopbackHttpServer>> servers;
  const int addresses = *std::max_element(served.addresses.begin(), served.addresses.end()) + 1;
  for (int address = 0; address < addresses; ++address) {
    servers.push_back(
        std::make_unique<platform::testing::LoopbackHttpServer>(serve, "127.0.0." + std::to_string(10 + address)));
  }
  platform::HttpClient http;
  for (auto _ : state) {
    QTemporaryDir folder;
    if (upgrade) fillAsAnOlderVersionDid(folder.path(), served.savedWhole);
    int answered = 0;
    int icons = 0;
    std::vector<int> answers(kChannels, 0);
    // From the first request to the first answer, by channel.
    std::vector<double> answerMs(kChannels, 0);
    QElapsedTimer requested;
    const auto requestAll = [&](wrenlight::RadioImageCache& cache) {
      requested.start();
      for (int i = 0; i < 2 * kChannels; ++i) {
        const int channel = i % kChannels;
        const auto& server = *servers[std::size_t(served.addresses[std::size_t(channel)])];
        const QUrl url(QString::fromStdString(server.url("/se_" + std::to_string(channel))));
        cache.image(QStringLiteral("se_%1").arg(channel), url, [&, channel](std::optional<QImage> image) {
          ++answered;
          if (answers[std::size_t(channel)]++ == 0)
            answerMs[std::size_t(channel)] = double(requested.nsecsElapsed()) / 1e6;
          icons += image ? 1 : 0;
        });
      }
    };
    const int logos = int(std::count(served.logos.begin(), served.logos.end(), true));
    const auto logosAnswered = [&] {
      for (std::size_t channel = 0; channel < served.logos.size(); ++channel) {
        if (served.logos[channel] && answers[channel] < 2) return false;
      }
      return true;
    };

    const double before = resetPeak();
    Held first;
    double logoSeconds = 0;
    double keptMiB = 0;
    double decoderPeakMiB = 0;
    QElapsedTimer clock;
    clock.start();
    {
      wrenlight::RadioImageCache cache(http, folder.path());
      first = longestGap([&] { requestAll(cache); },
                         [&] {
                           if (logoSeconds == 0 && logos > 0 && logosAnswered()) {
                             logoSeconds = double(clock.nsecsElapsed()) / 1e9;
                           }
                           return answered == 2 * kChannels;
                         });
      keptMiB = statusMiB("VmRSS:") - before;
      decoderPeakMiB = double(cache.pictureWorker().decoderPeakBytes()) / (1024.0 * 1024.0);
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const double peakMiB = statusMiB("VmHWM:") - before;
    const double heldAfterMiB = statusMiB("VmRSS:") - before;
    const int firstIcons = icons;
    const bool firstAnswered = answered == 2 * kChannels;
    std::sort(answerMs.begin(), answerMs.end());
    const double pictureMs = answerMs[answerMs.size() / 2];
    const double pictureMaxMs = answerMs.back();

    answered = 0;
    icons = 0;
    resetPeak();
    Held restart;
    {
      wrenlight::RadioImageCache restarted(http, folder.path());
      restart = longestGap([&] { requestAll(restarted); }, [&] { return answered == 2 * kChannels; });
    }
    const qint64 diskBytes = folderBytes(folder.path());

    peaks()[name] = peakMiB;
    // Without the logo-sized run there is nothing to hold the peak against.
    const auto baseline = peaks().find("logo_jpeg");
    const bool hasBaseline = baseline != peaks().end();
    const double overSmall = hasBaseline ? peakMiB - baseline->second : 0;
    state.counters["gapMs"] = first.gapMs;
    state.counters["holdMs"] = first.holdMs;
    state.counters["restartGapMs"] = restart.gapMs;
    state.counters["restartHoldMs"] = restart.holdMs;
    state.counters["peakMiB"] = peakMiB;
    state.counters["decoderPeakMiB"] = decoderPeakMiB;
    state.counters["pictureMs"] = pictureMs;
    state.counters["pictureMaxMs"] = pictureMaxMs;
    if (hasBaseline) state.counters["peakOverSmallMiB"] = overSmall;
    state.counters["keptMiB"] = keptMiB;
    state.counters["heldAfterMiB"] = heldAfterMiB;
    state.counters["seconds"] = seconds;
    if (logos > 0) state.counters["logoSeconds"] = logoSeconds;
    state.counters["icons"] = firstIcons / 2;
    state.counters["diskKiB"] = static_cast<double>(diskBytes) / 1024.0;
    // Also on stderr: a run past its bounds reports no counters.
    char over[32] = "no baseline";
    if (hasBaseline) std::snprintf(over, sizeof over, "%.1f over logos", overSmall);
    char logoTime[48] = "";
    if (logos > 0) std::snprintf(logoTime, sizeof logoTime, ", %d logos in %.1f s", logos, logoSeconds);
    std::fprintf(
        stderr,
        "%s: gap %.1f ms (held %.1f), restart gap %.1f ms (held %.1f), peak +%.1f MiB (%s), decoder peak "
        "%.1f MiB, kept +%.1f MiB, held after +%.1f MiB, %.1f s%s, a picture %.0f ms (longest %.0f), %d icons, "
        "%.0f KiB on disk\n",
        name, first.gapMs, first.holdMs, restart.gapMs, restart.holdMs, peakMiB, over, decoderPeakMiB, keptMiB,
        heldAfterMiB, seconds, logoTime, pictureMs, pictureMaxMs, firstIcons / 2, diskBytes / 1024.0);
    if (!firstAnswered || answered != 2 * kChannels) {
      state.SkipWithError("not every request was answered");
    } else if (first.holdMs >= kMaxHoldMs || restart.holdMs >= kMaxHoldMs) {
      state.SkipWithError("the main thread's own work held its event loop for 50 ms or more");
    } else if (hasBaseline && overSmall > kMaxPeakOverSmallMiB) {
      state.SkipWithError("the peak memory rose more than 30 MiB above that of logo-sized pictures");
    }
  }
}

// Camera-like: noise, which compresses as badly as a photo's detail, sized to
// land near the 8 MB download cap.
std::string cameraJpeg() { return bytes(files::encoded(files::noise({3600, 2700}), "jpeg", 85)); }

Served gradient(QSize size, const char* format, bool upgrade = false) {
  const char* type = std::string_view(format) == "png" ? "image/png" : "image/jpeg";
  return everywhere([=] { return picture(size, format); }, type, upgrade ? size : QSize());
}

Host logoHost() { return whole(share(picture({300, 300}, "jpeg")), "image/jpeg"); }

// 12 channels of a file slow to decode among 40 logos.
Served slowToDecode(std::function<QByteArray()> make, const char* type) {
  return mixed({{12, [=] { return whole(share(bytes(make())), type); }}, {40, logoHost, true}});
}

// Comment extensions without end: a GIF no screen can judge.
Host endlessExtensions() {
  const QByteArray gif = files::gifOfExtensionsOnly({16, 16}, 64 * 1024);
  const QByteArray start = gif.left(13);
  return undeclared(share(bytes(start)), share(bytes(gif.mid(13))), 0);
}

// The logo-sized run first: the others are measured against its peak.
#define CHANNEL_PICTURES(name, served) \
  BENCHMARK_CAPTURE(BM_ChannelPictures, name, served, #name)->Iterations(1)->Unit(benchmark::kMillisecond)
CHANNEL_PICTURES(logo_jpeg, gradient({300, 300}, "jpeg"));
CHANNEL_PICTURES(camera4000x3000_jpeg, gradient({4000, 3000}, "jpeg"));
CHANNEL_PICTURES(camera6000x5000_jpeg, gradient({6000, 5000}, "jpeg"));
CHANNEL_PICTURES(camera4000x3000_png, gradient({4000, 3000}, "png"));
CHANNEL_PICTURES(camera6000x5000_png, gradient({6000, 5000}, "png"));
// Near the download cap, as real camera files are.
CHANNEL_PICTURES(camera_noise_near_cap_jpeg, everywhere(cameraJpeg, "image/jpeg"));
CHANNEL_PICTURES(camera_noise_cut_halfway_jpeg, everywhere(
                                                    [] {
                                                      const std::string whole = cameraJpeg();
                                                      return whole.substr(0, whole.size() / 2);
                                                    },
                                                    "image/jpeg"));
// Hostile: the header understates the decode.
CHANNEL_PICTURES(one_scan_per_channel_6000x5000_jpeg,
                 everywhere(
                     [] {
                       return bytes(files::jpegOneScanPerChannel({6000, 5000}, true));
                     },
                     "image/jpeg"));
CHANNEL_PICTURES(svgz_inflating_to_1GiB, everywhere(
                                             [] {
                                               return bytes(files::svgz({16, 16}, qint64(1) << 30));
                                             },
                                             "image/svg+xml"));
CHANNEL_PICTURES(ico_holding_5600x5600_png, everywhere(
                                                [] {
                                                  QImage mono(5600, 5600, QImage::Format_Mono);
                                                  mono.fill(0);
                                                  return bytes(files::icoHolding(files::encoded(mono, "png")));
                                                },
                                                "image/x-icon"));
CHANNEL_PICTURES(png16_2048x2048, everywhere([] { return bytes(files::png16({2048, 2048})); }, "image/png"));
// Hostile: a modest header, and a decode of minutes.
CHANNEL_PICTURES(slow_png_36x36_inflating_to_8GB,
                 slowToDecode(
                     [] {
                       return files::pngWithImageData({36, 36}, 8, 2, files::deflatedZeros(8'000'000'000));
                     },
                     "image/png"));
CHANNEL_PICTURES(slow_png_200000x1000000,
                 slowToDecode(
                     [] {
                       return files::pngWithImageData({200000, 1000000}, 8, 2, files::deflatedZeros(8'000'000'000));
                     },
                     "image/png"));
CHANNEL_PICTURES(slow_gif_65535x65535_frame_on_16x16_screen,
                 slowToDecode(
                     [] {
                       return files::gifWithPixels({16, 16}, {0, 0, 65535, 65535}, 65535LL * 65535);
                     },
                     "image/gif"));
CHANNEL_PICTURES(slow_jpeg_600000_empty_scans,
                 slowToDecode(
                     [] {
                       return files::jpegWithEmptyScans({2603, 1952}, false, false, 600'000);
                     },
                     "image/jpeg"));
CHANNEL_PICTURES(slow_grey_jpeg_100000_empty_dc_scans,
                 slowToDecode(
                     [] {
                       return files::jpegWithEmptyScans({2603, 1952}, true, true, 100'000);
                     },
                     "image/jpeg"));
// Hostile: past every header rule, held by the decoder's limits.
CHANNEL_PICTURES(slow_jpeg_150000_empty_comments_before_scan,
                 slowToDecode(
                     [] {
                       return files::jpegWithEmptyMarkers({64, 64}, 150'000, false);
                     },
                     "image/jpeg"));
CHANNEL_PICTURES(slow_jpeg_2000000_empty_comments_after_scan,
                 slowToDecode(
                     [] {
                       return files::jpegWithEmptyMarkers({64, 64}, 2'000'000, true);
                     },
                     "image/jpeg"));
CHANNEL_PICTURES(slow_jpeg_32000_arithmetic_refinement_scans,
                 slowToDecode(
                     [] {
                       return files::jpegWithRepeatedRefinementScans({256, 256}, 32'000);
                     },
                     "image/jpeg"));
CHANNEL_PICTURES(png_600000_empty_image_data_chunks, slowToDecode(
                                                         [] {
                                                           return files::pngWithEmptyImageDataChunks({64, 64}, 600'000);
                                                         },
                                                         "image/png"));
// Hostile hosts.
CHANNEL_PICTURES(endless_extension_gifs, mixed({{26, endlessExtensions}, {26, logoHost, true}}));
CHANNEL_PICTURES(hostile_host_mix, mixed({
                                       {16, [] { return whole(share(cameraJpeg()), "image/jpeg"); }},
                                       {4, [] { return slow(share(cameraJpeg())); }},
                                       {4, [] { return stalling(share(cameraJpeg())); }},
                                       {4,
                                        [] {
                                          const std::string camera = cameraJpeg();
                                          return undeclared(share(camera), share(camera.substr(0, 1 << 20)), 9'000'000);
                                        }},
                                       {4,
                                        [] {
                                          const std::string camera = cameraJpeg();
                                          return undeclared(share(camera.substr(0, 1 << 20)),
                                                            share(camera.substr(1 << 20, 1 << 20)), 0);
                                        }},
                                       {4, endlessExtensions},
                                       {16, logoHost, true},
                                   }));
// One host that serves many pictures each under the decoder's patience (a
// JPEG of 10,000 empty comments, about 40 KB: a tenth or two of a second of
// the decoder's CPU), ahead of another host's logos in the list.
CHANNEL_PICTURES(
    one_host_of_47_jpegs_of_10000_empty_comments,
    mixed(
        {
            {47,
             [] {
               return whole(share(bytes(files::jpegWithEmptyMarkers({64, 64}, 10'000, true))), "image/jpeg");
             }},
            {5, logoHost, true},
        },
        false));
// One host that stalls: 4 bodies that stop after their first 64 KiB, 4 heads
// that never come (each held to the 20 s time-out), ahead of another host's
// logos.
CHANNEL_PICTURES(one_host_of_4_stalled_bodies_and_4_stalled_heads,
                 mixed(
                     {
                         {4, [] { return stalling(share(cameraJpeg())); }, false, 0},
                         {4, [] { return silentHead(); }, false, 0},
                         {44, logoHost, true},
                     },
                     false));
// After an older version: copies small enough to decode, and camera-sized ones refused.
CHANNEL_PICTURES(upgrade_2000x1500_jpeg, gradient({2000, 1500}, "jpeg", true));
CHANNEL_PICTURES(upgrade_camera4000x3000_jpeg, gradient({4000, 3000}, "jpeg", true));
CHANNEL_PICTURES(upgrade_camera4000x3000_png, gradient({4000, 3000}, "png", true));

QByteArray logo() { return QByteArray::fromStdString(picture({300, 300}, "jpeg")); }

void BM_OnePicture(benchmark::State& state, std::function<QByteArray()> make, const char* name) {
  platform::testing::ensureApplication();
  const QByteArray file = make();
  for (auto _ : state) {
    wrenlight::PictureWorker worker(QStringLiteral("bench"));
    worker.decodeLater(logo(), wrenlight::RadioImageCache::storedSize).waitForFinished();
    const double before = resetPeak();
    QElapsedTimer clock;
    clock.start();
    auto decoding = worker.decodeLater(file, wrenlight::RadioImageCache::storedSize);
    decoding.waitForFinished();
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    state.counters["ms"] = ms;
    state.counters["decoded"] = decoding.result().outcome == wrenlight::PictureDecoder::Outcome::decoded ? 1 : 0;
    state.counters["decoderPeakMiB"] = double(worker.decoderPeakBytes()) / (1024.0 * 1024.0);
    state.counters["programPeakMiB"] = statusMiB("VmHWM:") - before;
    std::fprintf(stderr, "%s: %.0f ms, outcome %d, decoder peak %.1f MiB, program peak +%.1f MiB (%.1f MiB file)\n",
                 name, ms, int(decoding.result().outcome), state.counters["decoderPeakMiB"].value,
                 state.counters["programPeakMiB"].value, double(file.size()) / (1024.0 * 1024.0));
  }
}
#define ONE_PICTURE(name, make) \
  BENCHMARK_CAPTURE(BM_OnePicture, name, make, #name)->Iterations(1)->Unit(benchmark::kMillisecond)
ONE_PICTURE(jpeg_150000_empty_comments_before_scan, [] {
  return files::jpegWithEmptyMarkers({64, 64}, 150'000, false);
});
ONE_PICTURE(jpeg_2000000_empty_comments_after_scan, [] {
  return files::jpegWithEmptyMarkers({64, 64}, 2'000'000, true);
});
ONE_PICTURE(jpeg_32000_arithmetic_refinement_scans, [] {
  return files::jpegWithRepeatedRefinementScans({256, 256}, 32'000);
});
ONE_PICTURE(png_600000_empty_image_data_chunks, [] { return files::pngWithEmptyImageDataChunks({64, 64}, 600'000); });
// The slowest the header rules let through, for the decoder's limits to spare.
ONE_PICTURE(camera_noise_near_cap_jpeg, [] { return QByteArray::fromStdString(cameraJpeg()); });
ONE_PICTURE(progressive_jpeg_at_the_memory_bound, [] {
  return files::jpegWithEmptyScans({2603, 1952}, false, false, 0);
});
ONE_PICTURE(png_rgba_4000x4000_64MB_of_rows, [] {
  return files::pngWithImageData({4000, 4000}, 8, 6, files::deflatedZeros(4000LL * 16001));
});
ONE_PICTURE(progressive_jpeg_of_400_empty_scans_near_the_block_bound, [] {
  return files::jpegWithEmptyScans({2603, 1952}, false, false, 400);
});

void BM_Logos(benchmark::State& state, bool throughDecoder, const char* name) {
  platform::testing::ensureApplication();
  const QByteArray file = logo();
  for (auto _ : state) {
    wrenlight::PictureWorker worker(QStringLiteral("bench"));
    QElapsedTimer clock;
    clock.start();
    double startMs = 0;
    for (int i = 0; i < kChannels; ++i) {
      const auto result = throughDecoder
                              ? worker.decodeLater(file, wrenlight::RadioImageCache::storedSize).result()
                              : wrenlight::PictureDecoder::decode(file, wrenlight::RadioImageCache::storedSize);
      if (result.outcome != wrenlight::PictureDecoder::Outcome::decoded) return state.SkipWithError("a logo failed");
      if (i == 0) {
        startMs = double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
      }
    }
    const double msPerLogo = double(clock.nsecsElapsed()) / 1e6 / (kChannels - 1);
    state.counters["startMs"] = startMs;
    state.counters["msPerLogo"] = msPerLogo;
    std::fprintf(stderr, "%s: the first %.2f ms, then %.3f ms a logo\n", name, startMs, msPerLogo);
  }
}
BENCHMARK_CAPTURE(BM_Logos, inProcess, false, "logos in this process")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Logos, throughDecoder, true, "logos through the decoder")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
