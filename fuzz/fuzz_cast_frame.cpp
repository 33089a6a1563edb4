// Feeds arbitrary bytes to the Cast V2 deframer in reads of varying size and
// decodes every body it cuts: nothing may crash, hang or leak, and a frame the
// deframer rejects must leave no bytes behind.

#include "Beamwright/Internal/Transport/CastV2/CastV2ChannelMessageCodec.hpp"
#include "Beamwright/Internal/Transport/CastV2/CastV2FrameCodec.hpp"
#include "Beamwright/Internal/Transport/CastV2/CastV2FrameDeframer.hpp"
#include "Beamwright/Public/Core/CastError.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

void decodeBody(const std::vector<std::uint8_t>& body) {
  try {
    const auto message = beamwright::CastV2ChannelMessageCodec::decodeTransportMessage(body);
    // A decoded message must encode again.
    beamwright::CastV2ChannelMessageCodec::encode(message.route, message.payload);
  } catch (const beamwright::CastError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The whole input as one body, then as a stream cut into reads whose size the first byte picks.
  decodeBody(std::vector<std::uint8_t>(data, data + size));

  beamwright::CastV2FrameDeframer deframer(4096);
  const std::size_t step = size == 0 ? 1 : (data[0] % 7) + 1;
  std::span<const std::uint8_t> input(data, size);
  for (std::size_t offset = 0; offset < input.size(); offset += step) {
    deframer.feed(input.subspan(offset, std::min(step, input.size() - offset)));
    for (;;) {
      auto result = deframer.next();
      if (result.kind == beamwright::CastV2FrameDeframer::Result::Kind::frame) {
        decodeBody(result.body);
        continue;
      }
      if (result.kind == beamwright::CastV2FrameDeframer::Result::Kind::invalid && deframer.pendingByteCount() != 0) {
        std::abort();  // a rejected header must not stay buffered
      }
      break;
    }
  }
  return 0;
}
