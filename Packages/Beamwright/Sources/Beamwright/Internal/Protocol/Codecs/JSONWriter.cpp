/*
 * Serializes a Boost.JSON tree by a recursive walk over its kinds, appending to one output string.
 * Strings go through appendString and integers through to_chars. Doubles go through appendDouble,
 * which picks the integer form or the shortest form.
 */
#include "Beamwright/Internal/Protocol/Codecs/JSONWriter.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "Beamwright/Internal/Protocol/Codecs/JSONEncodingError.hpp"

namespace beamwright {
namespace {

void appendString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '/':
        out += "\\/";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0x0F];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

template <typename T>
void appendNumber(std::string& out, T number) {
  // 32 bytes hold the longest int64 or uint64 text (20 characters) and any shortest-form double.
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  out.append(buffer, result.ptr);
}

void appendDouble(std::string& out, double number) {
  if (!std::isfinite(number)) throw JSONEncodingError("Unable to encode a non-finite number in JSON.");
  // 2^63: every integral double below it converts to int64 exactly.
  constexpr double kInt64Bound = 9223372036854775808.0;
  // Integral values inside (-2^63, 2^63) print as integers, so 5.0 gives "5". A value such as 1e20
  // lies outside that range and falls through to the shortest form.
  if (std::trunc(number) == number && number > -kInt64Bound && number < kInt64Bound) {
    // -0.0 would print as "0" through the int64 cast, so its sign is written by hand.
    if (number == 0 && std::signbit(number)) {
      out += "-0";
    } else {
      appendNumber(out, static_cast<std::int64_t>(number));
    }
    return;
  }
  appendNumber(out, number);  // shortest form that reads back to the same double
}

}  // namespace

// Recursion depth follows the tree's nesting, and members are written in the object's iteration
// order.
void JSONWriter::append(std::string& out, const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::null:
      out += "null";
      break;
    case boost::json::kind::bool_:
      out += value.get_bool() ? "true" : "false";
      break;
    case boost::json::kind::int64:
      appendNumber(out, value.get_int64());
      break;
    case boost::json::kind::uint64:
      appendNumber(out, value.get_uint64());
      break;
    case boost::json::kind::double_:
      appendDouble(out, value.get_double());
      break;
    case boost::json::kind::string:
      appendString(out, value.get_string());
      break;
    case boost::json::kind::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value.get_array()) {
        if (!first) out += ',';
        first = false;
        append(out, element);
      }
      out += ']';
      break;
    }
    case boost::json::kind::object: {
      out += '{';
      bool first = true;
      for (const auto& member : value.get_object()) {
        if (!first) out += ',';
        first = false;
        appendString(out, member.key());
        out += ':';
        append(out, member.value());
      }
      out += '}';
      break;
    }
  }
}

std::string JSONWriter::write(const boost::json::value& value) {
  std::string out;
  append(out, value);
  return out;
}

}  // namespace beamwright
