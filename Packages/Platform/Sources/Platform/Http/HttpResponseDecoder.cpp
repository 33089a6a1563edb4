#include "Platform/Http/HttpResponseDecoder.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/Http/HttpSyntax.hpp"

namespace platform {

namespace {

// The items of every field of that name, in order: "a, b" and a second field "c" give a, b, c.
std::vector<std::string_view> fieldListItems(const HttpResponseHead& head, std::string_view name) {
  std::vector<std::string_view> items;
  for (const auto& [key, value] : head.fields) {
    if (!equalsIgnoringAsciiCase(key, name)) continue;
    std::string_view rest(value);
    while (true) {
      const auto comma = rest.find(',');
      items.push_back(trimmedOptionalWhitespace(rest.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return items;
}

// Digits only, and every Content-Length field (and every item of a list in
// one) the same, or where the body ends is anyone's guess.
bool declaredContentLength(const HttpResponseHead& head, std::optional<std::uint64_t>& length) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  for (const std::string_view item : fieldListItems(head, "content-length")) {
    if (item.empty()) return false;
    std::uint64_t number = 0;
    for (const char c : item) {
      if (c < '0' || c > '9') return false;
      const auto digit = static_cast<std::uint64_t>(c - '0');
      if (number > (kMax - digit) / 10) return false;
      number = number * 10 + digit;
    }
    if (length && *length != number) return false;
    length = number;
  }
  return true;
}

}  // namespace

HttpResponseDecoder::HttpResponseDecoder(bool headRequest, std::size_t maxHeadBytes)
    : headRequest_(headRequest), maxHeadBytes_(maxHeadBytes) {}

HttpResponseDecoder::Outcome HttpResponseDecoder::fail(std::string reason) {
  phase_ = Phase::Invalid;
  error_ = std::move(reason);
  headBytes_.clear();
  return Outcome::Invalid;
}

HttpResponseDecoder::Outcome HttpResponseDecoder::failTooLong() {
  return fail("the response head is longer than " + std::to_string(maxHeadBytes_) + " bytes");
}

HttpResponseDecoder::Outcome HttpResponseDecoder::feed(std::string_view& input, std::string& body) {
  switch (phase_) {
    case Phase::Head:
      return readHead(input);
    case Phase::Body:
      return readBody(input, body);
    case Phase::Done:
      return Outcome::Done;
    case Phase::Invalid:
      break;
  }
  return Outcome::Invalid;
}

HttpResponseDecoder::Outcome HttpResponseDecoder::readHead(std::string_view& input) {
  while (true) {
    if (headBytes_.empty()) {
      // Some servers send a stray line ending before the status line.
      std::size_t stray = 0;
      while (stray < input.size() && (input[stray] == '\r' || input[stray] == '\n')) ++stray;
      input.remove_prefix(stray);
      earlierBytes_ += stray;
      if (earlierBytes_ > maxHeadBytes_) return failTooLong();
      if (input.empty()) return Outcome::NeedMoreBytes;
    }
    // Interim heads and stray line endings count toward the cap too: endless
    // "100 Continue" heads are no better than endless header lines.
    const std::size_t cap = maxHeadBytes_ - earlierBytes_;
    // One byte past the cap is enough to know the head is too long.
    const std::size_t take = std::min(input.size(), cap + 1 - std::min(headBytes_.size(), cap + 1));
    const std::size_t scanFrom = headBytes_.size();  // findEnd looks back from each line ending it finds
    headBytes_.append(input.substr(0, take));
    const auto end = HttpResponseHead::findEnd(headBytes_, scanFrom);
    if (!end) {
      input.remove_prefix(take);
      if (headBytes_.size() > cap) return failTooLong();
      return Outcome::NeedMoreBytes;
    }
    // The end lies in the bytes just taken: what follows it stays in the input.
    input.remove_prefix(take - (headBytes_.size() - *end));
    headBytes_.resize(*end);
    auto result = HttpResponseHead::parse(headBytes_, cap);
    auto* parsed = std::get_if<HttpResponseHead::Parsed>(&result);
    if (parsed == nullptr) return *end > cap ? failTooLong() : fail("invalid HTTP response head");
    earlierBytes_ += headBytes_.size();
    headBytes_.clear();
    headBytes_.shrink_to_fit();
    if (parsed->head.statusCode >= 200) {
      head_ = std::move(parsed->head);
      return frameBody();
    }
    // An interim response (100 Continue): the real one follows.
  }
}

HttpResponseDecoder::Outcome HttpResponseDecoder::frameBody() {
  phase_ = Phase::Body;
  if (headRequest_ || head_.statusCode == 204 || head_.statusCode == 304) {
    framing_ = Framing::None;
    contentLength_ = 0;
    phase_ = Phase::Done;
    return Outcome::Head;
  }
  if (head_.field("transfer-encoding")) {
    // An HTTP/1.0 recipient knows no transfer codings, and a length beside them
    // is read one way by one reader and the other by the next.
    if (head_.minorVersion == 0) return fail("Transfer-Encoding in an HTTP/1.0 response");
    if (head_.field("content-length")) return fail("both Transfer-Encoding and Content-Length");
    auto codings = fieldListItems(head_, "transfer-encoding");
    // Empty list items are ignored, as in every list field: "chunked, " is still chunked last.
    std::erase(codings, std::string_view());
    // A body not chunked last (or of no coding at all) ends with the connection.
    framing_ =
        !codings.empty() && equalsIgnoringAsciiCase(codings.back(), "chunked") ? Framing::Chunked : Framing::UntilClose;
    return Outcome::Head;
  }
  if (!declaredContentLength(head_, contentLength_)) return fail("invalid Content-Length");
  framing_ = contentLength_ ? Framing::Length : Framing::UntilClose;
  if (contentLength_ == 0u) phase_ = Phase::Done;
  return Outcome::Head;
}

HttpResponseDecoder::Outcome HttpResponseDecoder::readBody(std::string_view& input, std::string& body) {
  switch (framing_) {
    case Framing::Chunked: {
      const auto outcome = chunked_.feed(input, body);
      if (outcome == ChunkedBodyDecoder::Outcome::Invalid) return fail("invalid chunked body");
      if (outcome == ChunkedBodyDecoder::Outcome::NeedMoreBytes) return Outcome::NeedMoreBytes;
      phase_ = Phase::Done;
      return Outcome::Done;
    }
    case Framing::Length: {
      const std::size_t take =
          static_cast<std::size_t>(std::min<std::uint64_t>(*contentLength_ - received_, input.size()));
      body.append(input.substr(0, take));
      input.remove_prefix(take);
      received_ += take;
      if (received_ < *contentLength_) return Outcome::NeedMoreBytes;
      phase_ = Phase::Done;
      return Outcome::Done;
    }
    case Framing::UntilClose:
      body.append(input);
      input.remove_prefix(input.size());
      return Outcome::NeedMoreBytes;
    case Framing::None:
      break;
  }
  phase_ = Phase::Done;
  return Outcome::Done;
}

HttpResponseDecoder::Outcome HttpResponseDecoder::finish() {
  if (phase_ == Phase::Invalid) return Outcome::Invalid;
  if (phase_ == Phase::Body && framing_ == Framing::UntilClose) phase_ = Phase::Done;
  return phase_ == Phase::Done ? Outcome::Done : Outcome::CutShort;
}

}  // namespace platform
