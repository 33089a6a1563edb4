// Cast V2 frame throughput: one typical ~300-byte MEDIA_STATUS message encoded
// (envelope + frame) and decoded again (deframe + envelope), per iteration.

#include "Beamwright/Internal/Transport/CastV2/CastV2ChannelMessageCodec.hpp"
#include "Beamwright/Internal/Transport/CastV2/CastV2FrameCodec.hpp"
#include "Beamwright/Internal/Transport/CastV2/CastV2FrameDeframer.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string mediaStatusPayload() {
  std::string payload =
      R"({"type":"MEDIA_STATUS","status":[{"mediaSessionId":1,"playbackRate":1,"playerState":"PLAYING",)"
      R"("currentTime":1234.5,"supportedMediaCommands":12303,"volume":{"level":0.6,"muted":false},)"
      R"("media":{"contentId":"https://radio.example/live/p1.m3u8","streamType":"LIVE",)"
      R"("contentType":"application/x-mpegURL","metadata":{"metadataType":0,"title":"P1"}},)"
      R"("currentItemId":1,"repeatMode":"REPEAT_OFF"}],"requestId":0})";
  payload.resize(300, ' ');
  return payload;
}

void BM_CastFrameEncodeDecode(benchmark::State& state) {
  using namespace beamwright;
  const auto payload = mediaStatusPayload();
  const CastMessageRoute route{CastEndpointID("web-7"), CastEndpointID("sender-0"),
                               CastNamespace("urn:x-cast:com.google.cast.media")};
  CastV2FrameDeframer deframer;
  for (auto _ : state) {
    const auto frame =
        CastV2FrameCodec::encodeFrameBody(CastV2ChannelMessageCodec::encode(route, std::string_view(payload)));
    deframer.feed(frame);
    auto result = deframer.next();
    auto message = CastV2ChannelMessageCodec::decodeTransportMessage(result.body);
    benchmark::DoNotOptimize(message);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(payload.size()));
}
BENCHMARK(BM_CastFrameEncodeDecode);

}  // namespace
