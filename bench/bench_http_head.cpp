// How long one response head can hold the event loop that reads it: a loopback
// server answers with a head of many distinct fields (a typical head, one at
// the reader's field cap, and 64 KiB of the shortest distinct fields a hostile
// server could send), and a 1 ms timer on the same thread measures the longest
// gap between its ticks while BoundedNetworkAccessManager reads the reply.
// Counters: maxGapMs (worst over the iterations), fields (distinct names, compared
// as a reader compares them: without regard to case), and refused (1 when the
// reply failed, as a head past the field cap must).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <set>
#include <string>

#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

#include "EventLoopGap.hpp"
#include "Platform/Http/BoundedNetworkAccessManager.hpp"
#include "Platform/MediaPlayer/Testing/LoopbackHttpServer.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

namespace {

// Distinct, as short as names go: a, b, ..., ~, ab, bb, ... Field names compare without
// regard to case, so no two may differ only in it: one case of letters, with the digits and
// the other token characters.
std::string fieldName(std::size_t index) {
  static const std::string characters = "abcdefghijklmnopqrstuvwxyz0123456789!#$%&'*+-.^_`|~";
  std::string name;
  do {
    name += characters[index % characters.size()];
    index /= characters.size();
  } while (index > 0);
  return name;
}

// How many different names the head's fields have, as a reader compares them.
std::size_t distinctNames(const std::string& head) {
  std::set<std::string> names;
  std::size_t line = head.find("\r\n") + 2;  // past the status line
  for (std::size_t end; (end = head.find("\r\n", line)) != line && end != std::string::npos; line = end + 2) {
    std::string name = head.substr(line, head.find(':', line) - line);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    names.insert(std::move(name));
  }
  return names.size();
}

// A head of `count` fields, or (count 0) of as many as fit in just under 64 KiB.
std::string headOf(std::size_t count) {
  constexpr std::size_t kLimit = 64 * 1024 - 64;
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
  for (std::size_t i = 0, fields = 1; count == 0 || fields < count; ++i, ++fields) {
    const std::string line = fieldName(i) + ":v\r\n";
    if (count == 0 && head.size() + line.size() + 2 > kLimit) break;
    head += line;
  }
  return head + "\r\nok";
}

void BM_HttpHeadEventLoopGap(benchmark::State& state) {
  platform::testing::ensureApplication();
  const std::string reply = headOf(static_cast<std::size_t>(state.range(0)));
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
  state.counters["fields"] = static_cast<double>(distinctNames(reply));
  state.counters["refused"] = refused ? 1 : 0;
}
BENCHMARK(BM_HttpHeadEventLoopGap)->Arg(32)->Arg(256)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
