/*
 * Parses JSON text into a boost::json::value by driving Boost's basic_parser with its own handler,
 * TreeBuilder, which pushes each parse event onto a value_stack. It handles doubles differently
 * from boost::json::parser: their text is collected and converted again. parse sets the depth
 * limit and feeds the whole text in one write_some call. Every failure (syntax, trailing text,
 * incomplete input, out-of-range number) becomes JSONDecodingError::dataCorrupted at the root
 * path.
 */
#include "Beamwright/Internal/Protocol/Codecs/JSONParser.hpp"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/parse_options.hpp>
#include <boost/json/value_stack.hpp>

#include "Beamwright/Internal/Protocol/Codecs/JSONDecodingError.hpp"

namespace beamwright {
namespace {

// Builds the tree like boost::json::parser, except for doubles: Boost 1.81 converts some
// 17-digit numbers one unit off ("1234.5678901234567"), so the number's own text is
// converted again with std::from_chars, which rounds correctly. A number beyond the double
// range (Boost makes it infinity) is refused: JSON has no such value.
class TreeBuilder {
 public:
  // basic_parser reads these four limits from its handler. Each is Boost's own container maximum,
  // so the parser adds no size limit beyond what the tree can hold.
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();

  // Public so parse can reset it before parsing and release the tree afterwards.
  boost::json::value_stack stack;

  using error_code = boost::system::error_code;
  using string_view = boost::json::string_view;

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_object_begin(error_code&) { return true; }
  // n is the member count; push_object gathers the n key/value pairs already on the stack into one
  // object.
  bool on_object_end(std::size_t n, error_code&) {
    stack.push_object(n);
    return true;
  }
  bool on_array_begin(error_code&) { return true; }
  bool on_array_end(std::size_t n, error_code&) {
    stack.push_array(n);
    return true;
  }
  // Pieces of a key split across the input are buffered on the stack and joined when on_key
  // delivers the last piece.
  bool on_key_part(string_view s, std::size_t, error_code&) {
    stack.push_chars(s);
    return true;
  }
  bool on_key(string_view s, std::size_t, error_code&) {
    stack.push_key(s);
    return true;
  }
  bool on_string_part(string_view s, std::size_t, error_code&) {
    stack.push_chars(s);
    return true;
  }
  bool on_string(string_view s, std::size_t, error_code&) {
    stack.push_string(s);
    return true;
  }
  bool on_number_part(string_view s, error_code&) {
    number_.append(s.data(), s.size());
    return true;
  }
  // An integer needs no reparse; clearing drops any pieces buffered by on_number_part.
  bool on_int64(std::int64_t i, string_view, error_code&) {
    number_.clear();
    stack.push_int64(i);
    return true;
  }
  bool on_uint64(std::uint64_t u, string_view, error_code&) {
    number_.clear();
    stack.push_uint64(u);
    return true;
  }
  // s holds only the last piece of the number's text; any earlier pieces are already in number_.
  bool on_double(double d, string_view s, error_code& ec) {
    number_.append(s.data(), s.size());
    double precise = d;
    const auto result = std::from_chars(number_.data(), number_.data() + number_.size(), precise);
    number_.clear();
    // from_chars leaves precise untouched when the value is out of range. An overflowing number
    // therefore also keeps Boost's infinity and is refused below.
    if (result.ec == std::errc::result_out_of_range) precise = d;  // underflow: Boost's 0 stands
    // Returning false stops the parser, and write_some reports ec back to parse.
    if (!std::isfinite(precise)) {
      ec = boost::json::error::exponent_overflow;
      return false;
    }
    stack.push_double(precise);
    return true;
  }
  bool on_bool(bool b, error_code&) {
    stack.push_bool(b);
    return true;
  }
  bool on_null(error_code&) {
    stack.push_null();
    return true;
  }
  // parse leaves comments disallowed in its options, so these callbacks only satisfy the handler
  // interface.
  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }

 private:
  std::string number_;  // text of the number being read, when it arrives in parts
};

[[noreturn]] void fail(const boost::system::error_code& ec) {
  throw JSONDecodingError::dataCorrupted(JSONPath(), "The given data was not valid JSON: " + ec.message());
}

}  // namespace

boost::json::value JSONParser::parse(std::string_view text) {
  boost::json::parse_options options;
  options.max_depth = kMaxDepth;
  boost::json::basic_parser<TreeBuilder> parser(options);
  // The value_stack must be reset before its first push.
  parser.handler().stack.reset();
  boost::system::error_code ec;
  // more = false tells the parser this is all the text. consumed counts the bytes read up to the
  // end of the first complete value.
  const std::size_t consumed = parser.write_some(false, text.data(), text.size(), ec);
  if (ec) fail(ec);
  // Text after a complete value, as in "1 2", is refused rather than ignored.
  if (consumed < text.size()) fail(boost::json::error::extra_data);
  if (!parser.done()) fail(boost::json::error::incomplete);
  return parser.handler().stack.release();
}

}  // namespace beamwright
