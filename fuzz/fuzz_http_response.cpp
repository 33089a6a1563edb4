// Feeds arbitrary bytes to the HTTP response readers BoundedHttpReply uses:
// the head parser (also with a small cap) and the chunked-body decoder in
// pieces of varying size. Nothing may crash or hang, a parsed head never ends
// past its cap or the input, and a body never holds more bytes than came in.

#include "Platform/Http/ChunkedBodyDecoder.hpp"
#include "Platform/Http/HttpResponseHead.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

namespace {

void checkHead(std::string_view bytes, std::size_t cap) {
  const auto result = platform::HttpResponseHead::parse(bytes, cap);
  if (const auto* parsed = std::get_if<platform::HttpResponseHead::Parsed>(&result)) {
    if (parsed->length > bytes.size() || parsed->length > cap) std::abort();
    if (parsed->head.statusCode < 100 || parsed->head.statusCode > 999) std::abort();
    if (platform::HttpResponseHead::findEnd(bytes) > parsed->length) std::abort();
  } else if (std::holds_alternative<platform::HttpResponseHead::NeedMoreBytes>(result) && bytes.size() >= cap) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  checkHead(bytes, platform::HttpResponseHead::kMaxBytes);
  checkHead(bytes, static_cast<std::size_t>(data[0]) + 1);

  platform::ChunkedBodyDecoder decoder;
  std::string body;
  const std::size_t piece = static_cast<std::size_t>(data[0] % 13) + 1;
  std::size_t fed = 0;
  for (std::size_t at = 0; at < size; at += piece) {
    std::string_view input = bytes.substr(at, piece);
    const std::size_t before = input.size();
    const auto outcome = decoder.feed(input, body);
    fed += before - input.size();
    if (body.size() > fed) std::abort();
    if (outcome != platform::ChunkedBodyDecoder::Outcome::NeedMoreBytes) break;
    if (!input.empty()) std::abort();  // needing more means it took everything
  }
  return 0;
}
