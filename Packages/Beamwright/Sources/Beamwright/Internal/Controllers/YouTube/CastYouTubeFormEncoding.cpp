/*
 * Turns a form map into an x-www-form-urlencoded body, and an https URL plus query items into the
 * host, Host header, port and request-line target an HTTP client needs. Both are pure string work;
 * only requestTarget throws, with one invalidArgument message for every rejected URL.
 */
#include "Beamwright/Internal/Controllers/YouTube/CastYouTubeFormEncoding.hpp"

#include "Beamwright/Public/Core/CastError.hpp"

#include <boost/url/param.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <cctype>

namespace beamwright {

namespace {

constexpr const char* invalidURLMessage = "Invalid YouTube HTTP request URL";

bool passesUnencoded(unsigned char c) { return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '*'; }

void appendEncoded(std::string& out, const std::string& text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Only ASCII letters and digits: isalnum is locale-bound, so test the ranges plainly.
    if (c < 0x80 && passesUnencoded(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // High nibble, then low nibble: "é" in UTF-8 is C3 A9 and becomes "%C3%A9"; "a b&c" becomes
      // "a+b%26c".
      out += hex[c >> 4];
      out += hex[c & 0x0F];
    }
  }
}

bool isDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> formURLEncodedData(const std::map<std::string, std::string>& form) {
  if (form.empty()) {
    return std::nullopt;
  }
  // std::map orders its keys by byte value: the code-point order for UTF-8 keys.
  std::string body;
  for (const auto& [key, value] : form) {
    // Example: {"b": "2", "a": "x y"} gives "a=x+y&b=2".
    if (!body.empty()) body += '&';
    appendEncoded(body, key);
    body += '=';
    appendEncoded(body, value);
  }
  return body;
}

CastYouTubeRequestTarget requestTarget(const std::string& url, const std::vector<CastYouTubeQueryItem>& query) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed || parsed->scheme_id() != boost::urls::scheme::https || !parsed->has_authority() ||
      parsed->encoded_host_address().empty() || parsed->has_userinfo()) {
    throw CastError::invalidArgument(invalidURLMessage);
  }
  CastYouTubeRequestTarget result;
  if (parsed->has_port()) {
    // Read the digits ourselves: Boost.URL 1.81's port_number() wraps 99999 to 34463.
    const auto port = parsed->port();
    // At most five digits keeps stoul in range: "443" passes, an empty port or "+443" fails
    // isDigits, and "99999" passes here only to fail the range check below.
    if (!isDigits(port) || port.size() > 5) throw CastError::invalidArgument(invalidURLMessage);
    const auto number = std::stoul(std::string(port));
    if (number == 0 || number > 65535) throw CastError::invalidArgument(invalidURLMessage);
    result.port = static_cast<std::uint16_t>(number);
  }
  result.host = parsed->host_address();
  result.hostHeader = parsed->encoded_host_and_port();

  // Starts from the parsed URL with its query and fragment removed, so only `query` reaches the
  // target; an item without a value is written as a bare name, one with an empty value as "name=".
  boost::urls::url rebuilt(*parsed);
  rebuilt.remove_query();
  rebuilt.remove_fragment();
  for (const auto& item : query) {
    if (item.value) {
      rebuilt.params().append(boost::urls::param_view(item.name, std::string_view(*item.value)));
    } else {
      rebuilt.params().append(boost::urls::param_view(item.name, boost::urls::no_value));
    }
  }
  result.target = rebuilt.encoded_target();
  if (result.target.empty() || result.target.front() != '/') {
    result.target.insert(0, "/");
  }
  return result;
}

}  // namespace beamwright
