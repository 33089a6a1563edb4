/*
 * Defines the non-template toJSON/fromJSON overloads for scalars, strings, dates and UUIDs, plus
 * the shared error helpers. Each fromJSON first checks the JSON kind, sending a null or wrong kind
 * through throwTypeMismatch. It then range-checks numbers and throws dataCorrupted when a value
 * does not fit. Narrower decoders reuse wider ones: int and dates go through the int64 decoder,
 * and UUIDs through the string decoder.
 */
#include "Beamwright/Internal/Protocol/Codecs/JSONCoding.hpp"

#include <cmath>
#include <limits>

#include "Beamwright/Public/Core/UUIDText.hpp"

namespace beamwright {
namespace {

[[noreturn]] void mismatch(const JSONNode& node, std::string_view expected) { throwTypeMismatch(node, expected); }

// The integral value of a JSON number, when it has one within int64 range.
std::optional<std::int64_t> integralInt64(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::int64:
      return value.get_int64();
    case boost::json::kind::uint64:
      // A uint64 above the int64 maximum, such as 2^63, has no int64 value, so it yields nullopt.
      if (value.get_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(value.get_uint64());
      }
      return std::nullopt;
    case boost::json::kind::double_: {
      const double d = value.get_double();
      // [-2^63, 2^63): the doubles that convert to int64 without overflow.
      if (std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
        // Only whole doubles in range reach the cast: 3.0 becomes 3, while 1.5 or 1e19 yield
        // nullopt.
        return static_cast<std::int64_t>(d);
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::string_view jsonKindName(const boost::json::value& value) noexcept {
  switch (value.kind()) {
    case boost::json::kind::null:
      return "null";
    case boost::json::kind::bool_:
      return "a boolean";
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_:
      return "a number";
    case boost::json::kind::string:
      return "a string";
    case boost::json::kind::array:
      return "an array";
    case boost::json::kind::object:
      return "an object";
  }
  // Reached only if kind() returns a value outside the listed enumerators, so every path still
  // returns a name.
  return "an unknown value";
}

void throwTypeMismatch(const JSONNode& node, std::string_view expected) {
  // A null means the value is absent rather than of another type, so it gets valueNotFound with
  // only the expected kind.
  if (node.value().is_null()) throw JSONDecodingError::valueNotFound(node.path(), expected);
  throw JSONDecodingError::typeMismatch(node.path(), expected, jsonKindName(node.value()));
}

boost::json::value toJSON(bool value) { return value; }
boost::json::value toJSON(int value) { return static_cast<std::int64_t>(value); }
boost::json::value toJSON(std::int64_t value) { return value; }
boost::json::value toJSON(std::uint64_t value) { return value; }
boost::json::value toJSON(double value) { return value; }
boost::json::value toJSON(const std::string& value) { return boost::json::string(value); }
boost::json::value toJSON(std::string_view value) { return boost::json::string(value); }
boost::json::value toJSON(const char* value) { return boost::json::string(value); }

void fromJSON(const JSONNode& node, bool& out) {
  if (!node.value().is_bool()) mismatch(node, "a boolean");
  out = node.value().get_bool();
}

void fromJSON(const JSONNode& node, std::int64_t& out) {
  // A non-number fails as a type mismatch; a number that is fractional or out of range fails below
  // as dataCorrupted instead.
  if (!node.value().is_number()) mismatch(node, "an integer");
  auto value = integralInt64(node.value());
  if (!value) {
    throw JSONDecodingError::dataCorrupted(node.path(), "Parsed JSON number does not fit in a 64-bit signed integer.");
  }
  out = *value;
}

void fromJSON(const JSONNode& node, int& out) {
  std::int64_t wide = 0;
  fromJSON(node, wide);
  // Reuses the int64 decoder, then narrows: 2147483648 (2^31) decodes as int64 but throws here.
  if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) {
    throw JSONDecodingError::dataCorrupted(node.path(), "Parsed JSON number does not fit in a 32-bit signed integer.");
  }
  out = static_cast<int>(wide);
}

void fromJSON(const JSONNode& node, std::uint64_t& out) {
  const auto& value = node.value();
  if (!value.is_number()) mismatch(node, "an unsigned integer");
  if (value.is_uint64()) {
    out = value.get_uint64();
    return;
  }
  // A negative int64 such as -1 falls through every branch to the dataCorrupted error.
  if (value.is_int64() && value.get_int64() >= 0) {
    out = static_cast<std::uint64_t>(value.get_int64());
    return;
  }
  if (value.is_double()) {
    const double d = value.get_double();
    // The upper bound 2^64 excludes doubles at or above it, since the uint64 range ends at 2^64-1.
    if (std::trunc(d) == d && d >= 0 && d < 18446744073709551616.0) {
      out = static_cast<std::uint64_t>(d);
      return;
    }
  }
  throw JSONDecodingError::dataCorrupted(node.path(), "Parsed JSON number does not fit in a 64-bit unsigned integer.");
}

void fromJSON(const JSONNode& node, double& out) {
  const auto& value = node.value();
  if (!value.is_number()) mismatch(node, "a number");
  // to_number<double> also converts int64 and uint64 values, so integers above 2^53 may round to
  // the nearest double.
  out = value.to_number<double>();
}

void fromJSON(const JSONNode& node, std::string& out) {
  if (!node.value().is_string()) mismatch(node, "a string");
  const auto& text = node.value().get_string();
  out.assign(text.data(), text.size());
}

}  // namespace beamwright

namespace beamwright {

boost::json::value toJSON(std::chrono::system_clock::time_point value) {
  // The implicit conversion to nanoseconds compiles only when it is lossless, so the written count
  // is exact.
  return static_cast<std::int64_t>(std::chrono::nanoseconds(value.time_since_epoch()).count());
}

void fromJSON(const JSONNode& node, std::chrono::system_clock::time_point& out) {
  std::int64_t nanoseconds = 0;
  fromJSON(node, nanoseconds);
  // duration_cast truncates toward zero when system_clock is coarser than nanoseconds; with
  // microsecond ticks the last three digits are dropped.
  out = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(nanoseconds)));
}

boost::json::value toJSON(const boost::uuids::uuid& value) { return toJSON(uuidString(value)); }

void fromJSON(const JSONNode& node, boost::uuids::uuid& out) {
  std::string text;
  fromJSON(node, text);
  // Text that parseUUID rejects fails as dataCorrupted, while a non-string has already failed in
  // the string decoder.
  auto uuid = parseUUID(text);
  if (!uuid) throw JSONDecodingError::dataCorrupted(node.path(), "Attempted to decode UUID from invalid UUID string.");
  out = *uuid;
}

}  // namespace beamwright
