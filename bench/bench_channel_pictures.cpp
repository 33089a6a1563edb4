// What the channel pictures cost the panel: the 52 Swedish channels' icons
// requested at once (as a panel rebuild does) and once more while they load
// (as the next rebuild does), their pictures served from a loopback server at a
// logo's size and at camera sizes (4000 x 3000 and 6000 x 5000, as baseline
// JPEG and as PNG, made here at run time), then the same requests again from a
// new cache over the same folder, as the next start makes them. The upgrade
// runs start with the folder an older version left: every picture saved whole
// as PNG. A 1 ms timer on the main thread measures the longest gap in its
// event loop; the peak resident memory (VmHWM, reset before each run) is read
// against the memory before the run.
//
// Counters: gapMs and peakMiB for the first start, restartGapMs for the next,
// peakOverSmallMiB (peakMiB less the logo-sized run's; absent, and said so,
// when that run was left out), icons (channels answered with an icon; a
// picture too large to decode gets none) and diskKiB (what the folder holds
// after the next start). Bounds: gapMs and restartGapMs under 50,
// peakOverSmallMiB at most 30; a run past them ends with an error.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include <QBuffer>
#include <QDirIterator>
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

void BM_ChannelPictures(benchmark::State& state, QSize size, const char* format, const char* name, bool upgrade) {
  platform::testing::ensureApplication();
  const std::string body = picture(size, format);
  const std::string type = std::string("image/") + format;
  platform::testing::LoopbackHttpServer server([&](platform::testing::LoopbackHttpServer::Connection& connection) {
    platform::testing::LoopbackHttpServer::respond(connection, 200, type, body);
  });
  platform::HttpClient http;

  for (auto _ : state) {
    QTemporaryDir folder;
    if (upgrade) fillAsAnOlderVersionDid(folder.path(), size);
    int answered = 0;
    int icons = 0;
    const auto requestAll = [&](wrenlight::RadioImageCache& cache) {
      for (int i = 0; i < 2 * kChannels; ++i) {
        const int channel = i % kChannels;
        const QUrl url(QString::fromStdString(server.url("/se_" + std::to_string(channel) + "." + format)));
        cache.image(QStringLiteral("se_%1").arg(channel), url, [&](std::optional<QImage> image) {
          ++answered;
          icons += image ? 1 : 0;
        });
      }
    };

    const double before = resetPeak();
    double gapMs = 0;
    {
      wrenlight::RadioImageCache cache(http, folder.path());
      gapMs = longestGapMs([&] { requestAll(cache); }, [&] { return answered == 2 * kChannels; });
    }
    const double peakMiB = statusMiB("VmHWM:") - before;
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
    state.counters["icons"] = firstIcons / 2;
    state.counters["diskKiB"] = static_cast<double>(diskBytes) / 1024.0;
    // Also on stderr: a run past its bounds reports no counters.
    char over[32] = "no baseline";
    if (hasBaseline) std::snprintf(over, sizeof over, "%.1f over logos", overSmall);
    std::fprintf(stderr,
                 "%s: picture %.0f KiB, gap %.1f ms, restart gap %.1f ms, peak +%.1f MiB (%s), %d icons, "
                 "%.0f KiB on disk\n",
                 name, body.size() / 1024.0, gapMs, restartGapMs, peakMiB, over, firstIcons / 2, diskBytes / 1024.0);
    if (answered != 2 * kChannels) {
      state.SkipWithError("not every request was answered after a restart");
    } else if (gapMs >= kMaxGapMs || restartGapMs >= kMaxGapMs) {
      state.SkipWithError("the event loop stood still for 50 ms or more");
    } else if (hasBaseline && overSmall > kMaxPeakOverSmallMiB) {
      state.SkipWithError("the peak memory rose more than 30 MiB above that of logo-sized pictures");
    }
  }
}

// The logo-sized run first: the others are measured against its peak.
#define CHANNEL_PICTURES(name, width, height, format, upgrade)                              \
  BENCHMARK_CAPTURE(BM_ChannelPictures, name, QSize(width, height), format, #name, upgrade) \
      ->Iterations(1)                                                                       \
      ->Unit(benchmark::kMillisecond)
CHANNEL_PICTURES(logo_jpeg, 300, 300, "jpeg", false);
CHANNEL_PICTURES(camera4000x3000_jpeg, 4000, 3000, "jpeg", false);
CHANNEL_PICTURES(camera6000x5000_jpeg, 6000, 5000, "jpeg", false);
CHANNEL_PICTURES(camera4000x3000_png, 4000, 3000, "png", false);
CHANNEL_PICTURES(camera6000x5000_png, 6000, 5000, "png", false);
// After an older version: copies small enough to decode, and camera-sized ones refused.
CHANNEL_PICTURES(upgrade_2000x1500_jpeg, 2000, 1500, "jpeg", true);
CHANNEL_PICTURES(upgrade_camera4000x3000_jpeg, 4000, 3000, "jpeg", true);
CHANNEL_PICTURES(upgrade_camera4000x3000_png, 4000, 3000, "png", true);

}  // namespace
