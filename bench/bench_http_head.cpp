// How long one response head can hold the event loop that reads it: a loopback
// server answers with a head of many distinct fields (a typical head, one at
// the reader's field cap, and 64 KiB of the shortest distinct fields a hostile
// server could send), and a 1 ms timer on the same thread measures the longest
// gap between its ticks while BoundedNetworkAccessManager reads the reply.
// Counters: maxGapMs (worst over the iterations), fields, and refused (1 when
// the reply failed, as a head past the field cap must).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

#include "EventLoopGap.hpp"
#include "Platform/Http/BoundedNetworkAccessManager.hpp"
#include "Platform/MediaPlayer/Testing/LoopbackHttpServer.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

namespace {

// Distinct, as short as names go: a, b, ..., Z, aa, ab, ...
std::string fieldName(std::size_t index) {
  static const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string name;
  do {
    name += letters[index % letters.size()];
    index /= letters.size();
  } while (index > 0);
  return name;
}

// A head of `count` fields, or (count 0) of as many as fit in just under 64 KiB.
std::string headOf(std::size_t count, std::size_t& fields) {
  constexpr std::size_t kLimit = 64 * 1024 - 64;
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
  fields = 1;
  for (std::size_t i = 0; count == 0 || fields < count; ++i, ++fields) {
    const std::string line = fieldName(i) + ":v\r\n";
    if (count == 0 && head.size() + line.size() + 2 > kLimit) break;
    head += line;
  }
  return head + "\r\nok";
}

void BM_HttpHeadEventLoopGap(benchmark::State& state) {
  platform::testing::ensureApplication();
  std::size_t fields = 0;
  const std::string reply = headOf(static_cast<std::size_t>(state.range(0)), fields);
  platform::testing::LoopbackHttpServer server(
      [&reply](platform::testing::LoopbackHttpServer::Connection& connection) { connection.write(reply); });
  platform::BoundedNetworkAccessManager manager;
  const QUrl url(QString::fromStdString(server.url("/head")));

  // The first request sets up what every later one shares: not measured.
  const auto fetch = [&manager, &url] {
    QNetworkReply* response = manager.get(QNetworkRequest(url));
    platform::testing::waitUntil([response] { return response->isFinished(); }, std::chrono::seconds(30));
    return response;
  };
  delete fetch();

  double maxGapMs = 0;
  bool refused = false;
  for (auto _ : state) {
    EventLoopGap gap;
    QNetworkReply* response = fetch();
    maxGapMs = std::max(maxGapMs, gap.stop());
    refused = response->error() != QNetworkReply::NoError;
    delete response;
  }
  state.counters["maxGapMs"] = maxGapMs;
  state.counters["fields"] = static_cast<double>(fields);
  state.counters["refused"] = refused ? 1 : 0;
}
BENCHMARK(BM_HttpHeadEventLoopGap)->Arg(32)->Arg(256)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
