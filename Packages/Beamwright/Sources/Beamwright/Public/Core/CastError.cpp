/*
 * Builds every CastError through one private constructor, which renders the what() text once from
 * case, message and code, so later calls to what() or text() only read a stored string. The public
 * factories fix which payload each case carries: none, a message, or a message plus an optional
 * code. caseName maps a case to its name by its position in declaration order, and hashValue mixes
 * in only the payloads that case can carry.
 */
#include "Beamwright/Public/Core/CastError.hpp"

#include <array>
#include <utility>

#include "Beamwright/Public/Core/HashCombine.hpp"

namespace beamwright {
namespace {

// Indexed by the Kind's underlying value, so this order must match the enum's declaration order
// exactly.
constexpr std::array<std::string_view, 11> kCaseNames{
    "discoveryFailed",      "connectionFailed",     "disconnected",    "timeout",
    "unsupportedNamespace", "unsupportedFeature",   "invalidResponse", "requestFailed",
    "loadFailed",           "noActiveMediaSession", "invalidArgument",
};

// Escapes only quote and backslash, so the message say "hi" is appended as "say \"hi\"" with the
// surrounding quotes.
void appendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

// The two payload-free cases return the bare name with no parentheses; requestFailed with no code
// and message x reads requestFailed(code: nil, message: "x").
std::string renderText(CastError::Kind kind, const std::string& message, const std::optional<std::int64_t>& code) {
  std::string text(CastError::caseName(kind));
  switch (kind) {
    case CastError::Kind::disconnected:
    case CastError::Kind::noActiveMediaSession:
      return text;
    case CastError::Kind::timeout:
      text += "(operation: ";
      appendQuoted(text, message);
      break;
    case CastError::Kind::requestFailed:
    case CastError::Kind::loadFailed:
      text += "(code: ";
      text += code ? std::to_string(*code) : std::string("nil");
      text += ", message: ";
      appendQuoted(text, message);
      break;
    default:
      text += '(';
      appendQuoted(text, message);
      break;
  }
  text += ')';
  return text;
}

}  // namespace

// text_ is declared after kind_, message_ and code_, so it is initialised last and renders from
// the already moved-in values.
CastError::CastError(Kind kind, std::string message, std::optional<std::int64_t> code)
    : kind_(kind), message_(std::move(message)), code_(code), text_(renderText(kind_, message_, code_)) {}

CastError CastError::discoveryFailed(std::string message) { return {Kind::discoveryFailed, std::move(message), {}}; }
CastError CastError::connectionFailed(std::string message) { return {Kind::connectionFailed, std::move(message), {}}; }
CastError CastError::disconnected() { return {Kind::disconnected, {}, {}}; }
CastError CastError::timeout(std::string operation) { return {Kind::timeout, std::move(operation), {}}; }
CastError CastError::unsupportedNamespace(std::string message) {
  return {Kind::unsupportedNamespace, std::move(message), {}};
}
CastError CastError::unsupportedFeature(std::string message) {
  return {Kind::unsupportedFeature, std::move(message), {}};
}
CastError CastError::invalidResponse(std::string message) { return {Kind::invalidResponse, std::move(message), {}}; }
CastError CastError::requestFailed(std::optional<std::int64_t> code, std::string message) {
  return {Kind::requestFailed, std::move(message), code};
}
CastError CastError::loadFailed(std::optional<std::int64_t> code, std::string message) {
  return {Kind::loadFailed, std::move(message), code};
}
CastError CastError::noActiveMediaSession() { return {Kind::noActiveMediaSession, {}, {}}; }
CastError CastError::invalidArgument(std::string message) { return {Kind::invalidArgument, std::move(message), {}}; }

// Expects one of the eleven declared cases, since the cast index goes straight into the table.
std::string_view CastError::caseName(Kind kind) noexcept { return kCaseNames[static_cast<std::size_t>(kind)]; }

// Mixes the case index first, then only the fields that case can carry, with a presence flag
// before the code so an absent code and a present one feed different inputs.
std::size_t CastError::hashValue() const noexcept {
  std::size_t seed = 0;
  hashCombineValue(seed, static_cast<int>(kind_));
  switch (kind_) {
    case Kind::disconnected:
    case Kind::noActiveMediaSession:
      break;
    case Kind::requestFailed:
    case Kind::loadFailed:
      hashCombineValue(seed, code_.has_value());
      if (code_) hashCombineValue(seed, *code_);
      hashCombineValue(seed, message_);
      break;
    default:
      hashCombineValue(seed, message_);
      break;
  }
  return seed;
}

}  // namespace beamwright
