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
// saved whole as PNG. A 1 ms timer on the main thread measures the longest
// gap in its event loop; the peak resident memory (VmHWM, reset before each
// run) is read against the memory before the run.
//
// Counters: gapMs and peakMiB for the first start, restartGapMs for the next,
// peakOverSmallMiB (peakMiB less the logo-sized run's; absent, and said so,
// when that run was left out), heldAfterMiB (resident memory once the first
// start's cache is gone, against before it), seconds (the first start, until
// every request was answered), icons (channels answered with an icon; a
// picture too large to decode or no picture gets none) and diskKiB (what the
// folder holds after the next start). Bounds: gapMs and restartGapMs under
// 50, peakOverSmallMiB at most 30; a run past them ends with an error.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>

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
#include "WrenlightCore/RadioImageCache.hpp"
#include "WrenlightCore/Testing/PictureFiles.hpp"

namespace {

using namespace std::chrono_literals;

constexpr int kChannels = 52;
constexpr double kMaxGapMs = 50;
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

// Longest event-loop gap from `start` until `done`.
double longestGapMs(const std::function<void()>& start, const std::function<bool()>& done) {
  EventLoopGap gap;
  // Inside the loop, so a long synchronous pass counts as a gap.
  QTimer::singleShot(0, start);
  platform::testing::waitUntil(done, 300s);
  return gap.stop();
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

// A picture's bytes and the size its upgrade runs save whole (empty: none).
struct Served {
  std::function<std::string()> make;
  const char* type;
  QSize savedWhole;
};

std::string bytes(const QByteArray& data) { return data.toStdString(); }

void BM_ChannelPictures(benchmark::State& state, Served served, const char* name) {
  platform::testing::ensureApplication();
  const std::string body = served.make();
  const std::string type = served.type;
  const bool upgrade = !served.savedWhole.isEmpty();
  platform::testing::LoopbackHttpServer server([&](platform::testing::LoopbackHttpServer::Connection& connection) {
    platform::testing::LoopbackHttpServer::respond(connection, 200, type, body);
  });
  platform::HttpClient http;
  for (auto _ : state) {
    QTemporaryDir folder;
    if (upgrade) fillAsAnOlderVersionDid(folder.path(), served.savedWhole);
    int answered = 0;
    int icons = 0;
    const auto requestAll = [&](wrenlight::RadioImageCache& cache) {
      for (int i = 0; i < 2 * kChannels; ++i) {
        const int channel = i % kChannels;
        const QUrl url(QString::fromStdString(server.url("/se_" + std::to_string(channel))));
        cache.image(QStringLiteral("se_%1").arg(channel), url, [&](std::optional<QImage> image) {
          ++answered;
          icons += image ? 1 : 0;
        });
      }
    };

    const double before = resetPeak();
    double gapMs = 0;
    QElapsedTimer clock;
    clock.start();
    {
      wrenlight::RadioImageCache cache(http, folder.path());
      gapMs = longestGapMs([&] { requestAll(cache); }, [&] { return answered == 2 * kChannels; });
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const double peakMiB = statusMiB("VmHWM:") - before;
    const double heldAfterMiB = statusMiB("VmRSS:") - before;
    const int firstIcons = icons;

    answered = 0;
    icons = 0;
    resetPeak();
    double restartGapMs = 0;
    {
      wrenlight::RadioImageCache restarted(http, folder.path());
      restartGapMs = longestGapMs([&] { requestAll(restarted); }, [&] { return answered == 2 * kChannels; });
    }
    const qint64 diskBytes = folderBytes(folder.path());

    peaks()[name] = peakMiB;
    // Without the logo-sized run there is nothing to hold the peak against.
    const auto baseline = peaks().find("logo_jpeg");
    const bool hasBaseline = baseline != peaks().end();
    const double overSmall = hasBaseline ? peakMiB - baseline->second : 0;
    state.counters["pictureKiB"] = static_cast<double>(body.size()) / 1024.0;
    state.counters["gapMs"] = gapMs;
    state.counters["restartGapMs"] = restartGapMs;
    state.counters["peakMiB"] = peakMiB;
    if (hasBaseline) state.counters["peakOverSmallMiB"] = overSmall;
    state.counters["heldAfterMiB"] = heldAfterMiB;
    state.counters["seconds"] = seconds;
    state.counters["icons"] = firstIcons / 2;
    state.counters["diskKiB"] = static_cast<double>(diskBytes) / 1024.0;
    // Also on stderr: a run past its bounds reports no counters.
    char over[32] = "no baseline";
    if (hasBaseline) std::snprintf(over, sizeof over, "%.1f over logos", overSmall);
    std::fprintf(stderr,
                 "%s: picture %.0f KiB, gap %.1f ms, restart gap %.1f ms, peak +%.1f MiB (%s), held after +%.1f MiB, "
                 "%.1f s, %d icons, %.0f KiB on disk\n",
                 name, body.size() / 1024.0, gapMs, restartGapMs, peakMiB, over, heldAfterMiB, seconds, firstIcons / 2,
                 diskBytes / 1024.0);
    if (answered != 2 * kChannels) {
      state.SkipWithError("not every request was answered after a restart");
    } else if (gapMs >= kMaxGapMs || restartGapMs >= kMaxGapMs) {
      state.SkipWithError("the event loop stood still for 50 ms or more");
    } else if (hasBaseline && overSmall > kMaxPeakOverSmallMiB) {
      state.SkipWithError("the peak memory rose more than 30 MiB above that of logo-sized pictures");
    }
  }
}

// Camera-like: noise, which compresses as badly as a photo's detail, sized to
// land near the 8 MB download cap.
std::string cameraJpeg() {
  return bytes(wrenlight::testing::encoded(wrenlight::testing::noise({3600, 2700}), "jpeg", 85));
}

Served gradient(QSize size, const char* format, bool upgrade = false) {
  const char* type = std::string_view(format) == "png" ? "image/png" : "image/jpeg";
  return {[=] { return picture(size, format); }, type, upgrade ? size : QSize()};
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
CHANNEL_PICTURES(camera_noise_near_cap_jpeg, (Served{cameraJpeg, "image/jpeg", {}}));
CHANNEL_PICTURES(camera_noise_cut_halfway_jpeg, (Served{[] {
                                                          const std::string whole = cameraJpeg();
                                                          return whole.substr(0, whole.size() / 2);
                                                        },
                                                        "image/jpeg",
                                                        {}}));
// Hostile: the header understates the decode.
CHANNEL_PICTURES(one_scan_per_channel_6000x5000_jpeg,
                 (Served{[] {
                           return bytes(wrenlight::testing::jpegOneScanPerChannel({6000, 5000}, true));
                         },
                         "image/jpeg",
                         {}}));
CHANNEL_PICTURES(svgz_inflating_to_1GiB, (Served{[] {
                                                   return bytes(wrenlight::testing::svgz({16, 16}, qint64(1) << 30));
                                                 },
                                                 "image/svg+xml",
                                                 {}}));
CHANNEL_PICTURES(ico_holding_5600x5600_png,
                 (Served{[] {
                           QImage mono(5600, 5600, QImage::Format_Mono);
                           mono.fill(0);
                           return bytes(wrenlight::testing::icoHolding(wrenlight::testing::encoded(mono, "png")));
                         },
                         "image/x-icon",
                         {}}));
CHANNEL_PICTURES(png16_2048x2048, (Served{[] {
                                            return bytes(wrenlight::testing::png16({2048, 2048}));
                                          },
                                          "image/png",
                                          {}}));
// After an older version: copies small enough to decode, and camera-sized ones refused.
CHANNEL_PICTURES(upgrade_2000x1500_jpeg, gradient({2000, 1500}, "jpeg", true));
CHANNEL_PICTURES(upgrade_camera4000x3000_jpeg, gradient({4000, 3000}, "jpeg", true));
CHANNEL_PICTURES(upgrade_camera4000x3000_png, gradient({4000, 3000}, "png", true));

}  // namespace
