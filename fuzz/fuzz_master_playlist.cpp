// Master-playlist reader for the rewindable British variant, and the line
// helpers it runs on: any bytes are refused or read without a crash.
// Invariants: no line holds a line break; an answer is one trimmed line naming
// the delivery network that parses as an absolute URL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <boost/url/parse.hpp>

#include "DriftdialCore/Playback/StreamURLResolver.hpp"
#include "DriftdialCore/Support/UnicodeText.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using driftdial::StreamURLResolver;
  namespace text = driftdial::unicode_text;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  std::size_t total = 0;
  for (const std::string_view line : text::lines(input)) {
    if (line.find_first_of("\n\r\v\f") != std::string_view::npos) std::abort();
    if (line.data() < input.data() || line.data() + line.size() > input.data() + input.size()) std::abort();
    total += line.size();
    const std::string_view trimmed = text::trimmedSpaces(line);
    if (trimmed.size() > line.size()) std::abort();
  }
  if (total > input.size()) std::abort();

  if (const auto url = StreamURLResolver::parseBBCDVRURL(input)) {
    if (url->find(StreamURLResolver::kContentDeliveryHostSuffix) == std::string::npos) std::abort();
    if (url->find_first_of("\n\r") != std::string::npos) std::abort();
    if (text::trimmedSpaces(*url) != *url) std::abort();
    if (!boost::urls::parse_absolute_uri(*url)) std::abort();
  }
  return 0;
}
