#include "Platform/Http/ChunkedBodyDecoder.hpp"

#include <algorithm>
#include <string_view>

#include "Platform/Http/HttpSyntax.hpp"

namespace platform {

namespace {

// What may follow a chunk's size: *( BWS ";" BWS name [ BWS "=" BWS ( token / quoted-string ) ] ),
// names tokens, as RFC 9112 frames extensions. They are ignored, but nothing the head would
// refuse (a NUL, a bare CR, a name that is no token) passes in them either.
bool isValidChunkExtensions(std::string_view text) {
  std::size_t at = 0;
  const auto skipWhitespace = [&] {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  };
  const auto token = [&] {
    const std::size_t start = at;
    while (at < text.size() && isHttpTokenChar(text[at])) ++at;
    return at > start;
  };
  // qdtext and quoted-pair: tab, space and visible characters (obs-text included), never a control character.
  const auto quotable = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte != 0x7f);
  };
  const auto quotedString = [&] {
    ++at;  // the opening quote
    while (at < text.size() && text[at] != '"') {
      if (text[at] == '\\') ++at;
      if (at == text.size() || !quotable(text[at])) return false;
      ++at;
    }
    if (at == text.size()) return false;
    ++at;  // the closing quote
    return true;
  };
  while (true) {
    skipWhitespace();
    if (at == text.size()) return true;
    if (text[at] != ';') return false;
    ++at;
    skipWhitespace();
    if (!token()) return false;
    skipWhitespace();
    if (at == text.size() || text[at] != '=') continue;
    ++at;
    skipWhitespace();
    if (!(at < text.size() && text[at] == '"' ? quotedString() : token())) return false;
  }
}

}  // namespace

ChunkedBodyDecoder::Outcome ChunkedBodyDecoder::fail() {
  state_ = State::Invalid;
  line_.clear();
  return Outcome::Invalid;
}

bool ChunkedBodyDecoder::takeLine(std::string_view& input) {
  const auto newline = input.find('\n');
  line_.append(input.substr(0, newline));
  input.remove_prefix(newline == std::string_view::npos ? input.size() : newline + 1);
  if (newline == std::string_view::npos) return false;
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  return true;
}

ChunkedBodyDecoder::Outcome ChunkedBodyDecoder::feed(std::string_view& input, std::string& body) {
  while (true) {
    switch (state_) {
      case State::Done:
        return Outcome::Done;
      case State::Invalid:
        return Outcome::Invalid;
      case State::Size: {
        const bool complete = takeLine(input);
        if (line_.size() > kMaxLineBytes) return fail();
        if (!complete) return Outcome::NeedMoreBytes;
        // "1a;name=value": hexadecimal size, extensions checked and ignored.
        const std::string_view text(line_);
        const auto digits = text.substr(0, text.find_first_of("; \t"));
        if (digits.empty() || digits.size() > 15 || !isValidChunkExtensions(text.substr(digits.size()))) {
          return fail();
        }
        std::uint64_t size = 0;
        for (char c : digits) {
          int value = 0;
          if (c >= '0' && c <= '9') {
            value = c - '0';
          } else if (c >= 'a' && c <= 'f') {
            value = c - 'a' + 10;
          } else if (c >= 'A' && c <= 'F') {
            value = c - 'A' + 10;
          } else {
            return fail();
          }
          size = size * 16 + static_cast<std::uint64_t>(value);
        }
        line_.clear();
        remaining_ = size;
        state_ = size == 0 ? State::Trailer : State::Data;
        break;
      }
      case State::Data: {
        if (input.empty()) return Outcome::NeedMoreBytes;
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, input.size()));
        body.append(input.substr(0, take));
        input.remove_prefix(take);
        remaining_ -= take;
        if (remaining_ == 0) state_ = State::DataEnd;
        break;
      }
      case State::DataEnd: {
        // Only the line ending may follow the data: more means it ran past its declared size.
        const bool complete = takeLine(input);
        if (!complete) return line_.empty() || line_ == "\r" ? Outcome::NeedMoreBytes : fail();
        if (!line_.empty()) return fail();
        state_ = State::Size;
        break;
      }
      case State::Trailer: {
        const std::size_t before = input.size();
        const bool complete = takeLine(input);
        trailerBytes_ += before - input.size();
        if (trailerBytes_ > kMaxTrailerBytes) return fail();
        if (!complete) return Outcome::NeedMoreBytes;
        // Trailer fields are ignored, but read as the head reads its own.
        const bool last = line_.empty();
        if (!last && classifyHttpFieldLine(line_) == HttpFieldLine::Invalid) return fail();
        line_.clear();
        if (last) state_ = State::Done;
        break;
      }
    }
  }
}

}  // namespace platform
