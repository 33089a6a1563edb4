// Throughput of the JSON payload codec on a typical RECEIVER_STATUS-sized record.

#include <benchmark/benchmark.h>

#include <string>

#include "Beamwright/Internal/Protocol/Codecs/CastMessageJSONCodec.hpp"
#include "Beamwright/Public/Models/Device/CastReceiverStatus.hpp"

namespace {

using namespace beamwright;

// Builds one fixed status with a single running app that lists three namespaces, so every
// benchmark here works on the same record.
CastReceiverStatus sampleStatus() {
  return {{0.35, false},
          CastRunningApp{CastAppID::defaultMediaReceiver(),
                         "Default Media Receiver",
                         CastAppSessionID{"4d3c2b1a-0f9e"},
                         CastTransportID{"web-7"},
                         "Ready To Cast",
                         {"urn:x-cast:com.google.cast.debugoverlay", "urn:x-cast:com.google.cast.cac",
                          "urn:x-cast:com.google.cast.media"}},
          false,
          true};
}

void encodeReceiverStatus(benchmark::State& state) {
  const CastReceiverStatus status = sampleStatus();
  for (auto _ : state) {
    // Each iteration times both the tree conversion and the text encoding; DoNotOptimize keeps the
    // unused result from being dropped.
    std::string text = CastMessageJSONCodec::encodeTree(toJSON(status));
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(encodeReceiverStatus);

void decodeReceiverStatus(benchmark::State& state) {
  // The text is encoded once, before the loop, so the loop times decoding alone.
  const std::string text = CastMessageJSONCodec::encodeTree(toJSON(sampleStatus()));
  for (auto _ : state) {
    CastReceiverStatus status = CastMessageJSONCodec::decodePayload<CastReceiverStatus>(text);
    benchmark::DoNotOptimize(status);
  }
  // Bytes per second come from iterations times the text's length; the encode benchmarks report
  // only time per call.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(decodeReceiverStatus);

void setRequestID(benchmark::State& state) {
  const std::string text =
      R"({"type":"LOAD","media":{"contentId":"https://radio.invalid/live.m3u8",)"
      R"("contentType":"application/x-mpegURL","streamType":"LIVE"},"autoplay":true,"customData":{}})";
  // Pre-incremented, so the ids run 1, 2, 3, … and each call gets a different one.
  std::int64_t id = 0;
  for (auto _ : state) {
    std::string out = CastMessageJSONCodec::encodeWithRequestID(text, CastRequestID{++id});
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(setRequestID);

}  // namespace
