// Feeds arbitrary bytes to the HTTP response readers BoundedHttpReply uses:
// the head parser (also with a small cap), the chunked-body decoder and the
// whole-response decoder in pieces of varying size. Nothing may crash or hang,
// a parsed head never ends past its cap or the input, a body never holds more
// bytes than came in, and the response decoder answers the same head, body and
// end for the bytes fed whole as for the same bytes split anywhere.

#include "Platform/Http/ChunkedBodyDecoder.hpp"
#include "Platform/Http/HttpResponseDecoder.hpp"
#include "Platform/Http/HttpResponseHead.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

void checkHead(std::string_view bytes, std::size_t cap) {
  const auto result = platform::HttpResponseHead::parse(bytes, cap);
  if (const auto* parsed = std::get_if<platform::HttpResponseHead::Parsed>(&result)) {
    if (parsed->length > bytes.size() || parsed->length > cap) std::abort();
    if (parsed->head.statusCode < 100 || parsed->head.statusCode > 999) std::abort();
    if (parsed->head.fields.size() > platform::HttpResponseHead::kMaxFields) std::abort();
    if (platform::HttpResponseHead::findEnd(bytes) > parsed->length) std::abort();
  } else if (std::holds_alternative<platform::HttpResponseHead::NeedMoreBytes>(result) && bytes.size() >= cap) {
    std::abort();
  }
}

void checkChunked(std::string_view bytes, std::size_t piece) {
  platform::ChunkedBodyDecoder decoder;
  std::string body;
  std::size_t fed = 0;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    std::string_view input = bytes.substr(at, piece);
    const std::size_t before = input.size();
    const auto outcome = decoder.feed(input, body);
    fed += before - input.size();
    if (body.size() > fed) std::abort();
    if (outcome != platform::ChunkedBodyDecoder::Outcome::NeedMoreBytes) break;
    if (!input.empty()) std::abort();  // needing more means it took everything
  }
}

// What a response decoder made of some bytes.
struct Decoded {
  std::optional<platform::HttpResponseHead> head;
  std::size_t bodyStart = 0;  // offset of the first body byte
  std::string body;
  platform::HttpResponseDecoder::Outcome end = platform::HttpResponseDecoder::Outcome::NeedMoreBytes;
  std::size_t endAt = 0;  // bytes taken when it ended
  platform::HttpResponseDecoder::Outcome atClose = platform::HttpResponseDecoder::Outcome::NeedMoreBytes;
};

// Feeds `bytes` in pieces whose sizes cycle through `pieces` (empty: all at once).
Decoded decode(std::string_view bytes, bool headRequest, std::size_t cap, const std::vector<std::size_t>& pieces) {
  using Outcome = platform::HttpResponseDecoder::Outcome;
  platform::HttpResponseDecoder decoder(headRequest, cap);
  Decoded decoded;
  std::size_t at = 0;
  for (std::size_t n = 0; at < bytes.size() && decoded.end == Outcome::NeedMoreBytes; ++n) {
    const std::size_t size = pieces.empty() ? bytes.size() : pieces[n % pieces.size()];
    std::string_view input = bytes.substr(at, size);
    while (true) {
      const std::size_t before = input.size();
      const Outcome outcome = decoder.feed(input, decoded.body);
      if (input.size() > before) std::abort();
      at += before - input.size();
      if (decoded.body.size() > at) std::abort();
      if (outcome == Outcome::Head) {
        if (decoded.head) std::abort();  // one final head only
        decoded.head = decoder.head();
        decoded.bodyStart = at;
        if (decoded.head->statusCode < 200) std::abort();
        continue;
      }
      if (outcome == Outcome::NeedMoreBytes) {
        if (!input.empty()) std::abort();
      } else {
        if (outcome == Outcome::CutShort) std::abort();
        if (outcome == Outcome::Done && !decoded.head) std::abort();
        decoded.end = outcome;
        decoded.endAt = at;
      }
      break;
    }
  }
  // Whatever came of them, the same answer again: once ended, it stays so.
  if (decoded.end != Outcome::NeedMoreBytes) {
    std::string_view rest = bytes.substr(at);
    std::string more;
    if (decoder.feed(rest, more) != decoded.end || !more.empty()) std::abort();
  }
  decoded.atClose = decoder.finish();
  return decoded;
}

bool sameHead(const platform::HttpResponseHead& a, const platform::HttpResponseHead& b) {
  return a.minorVersion == b.minorVersion && a.statusCode == b.statusCode && a.reasonPhrase == b.reasonPhrase &&
         a.fields == b.fields;
}

void checkResponse(std::string_view bytes, bool headRequest, std::size_t cap, const std::vector<std::size_t>& pieces) {
  const Decoded whole = decode(bytes, headRequest, cap, {});
  const Decoded split = decode(bytes, headRequest, cap, pieces);
  if (whole.head.has_value() != split.head.has_value()) std::abort();
  if (whole.head && (!sameHead(*whole.head, *split.head) || whole.bodyStart != split.bodyStart)) std::abort();
  if (whole.body != split.body || whole.end != split.end || whole.atClose != split.atClose) std::abort();
  // Where a body ends decides where the next bytes belong. (Where an invalid
  // response is noticed may differ: a bad line is refused as soon as it is.)
  if (whole.end == platform::HttpResponseDecoder::Outcome::Done && whole.endAt != split.endAt) std::abort();
  if (whole.head && whole.bodyStart > cap) std::abort();  // interim heads share the head's cap
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  checkHead(bytes, platform::HttpResponseHead::kMaxBytes);
  checkHead(bytes, static_cast<std::size_t>(data[0]) + 1);
  checkChunked(bytes, static_cast<std::size_t>(data[0] % 13) + 1);

  // Piece sizes from the input's last bytes, so the fuzzer explores the splits too.
  std::vector<std::size_t> pieces;
  for (std::size_t i = 0; i < 4 && i < size; ++i)
    pieces.push_back(static_cast<std::size_t>(data[size - 1 - i] % 17) + 1);
  const bool headRequest = (data[0] & 0x80) != 0;
  checkResponse(bytes, headRequest, platform::HttpResponseHead::kMaxBytes, pieces);
  checkResponse(bytes, headRequest, static_cast<std::size_t>(data[0]) + 1, pieces);
  checkResponse(bytes, headRequest, platform::HttpResponseHead::kMaxBytes, {1});
  return 0;
}
