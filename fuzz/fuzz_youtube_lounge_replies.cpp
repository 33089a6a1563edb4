// Feeds arbitrary bytes as a YouTube lounge reply to the readers of the lounge web session:
// the lossy UTF-8 reading, the SID and gsessionid search of a bind reply, and the blank
// check. Nothing may crash, the text read must be valid UTF-8, and a capture must be a
// single line that really sits in the text.

#include "Beamwright/Internal/Controllers/YouTube/CastYouTubeLoungeText.hpp"
#include "Beamwright/Internal/Protocol/Codecs/UTF8Validation.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto text = beamwright::lossyUTF8(bytes);
  if (!beamwright::isValidUTF8(text)) std::abort();
  for (const auto& [prefix, suffix] : {std::pair<std::string_view, std::string_view>{R"("c",")", R"(",)"},
                                       std::pair<std::string_view, std::string_view>{R"("S",")", R"("])"}}) {
    const auto capture = beamwright::firstCapture(text, prefix, suffix);
    if (!capture) continue;
    if (capture->find('\n') != std::string::npos || capture->find('\r') != std::string::npos) std::abort();
    const auto whole = std::string(prefix) + *capture + std::string(suffix);
    if (text.find(whole) == std::string::npos) std::abort();
  }
  (void)beamwright::isBlankText(bytes);
  return 0;
}
