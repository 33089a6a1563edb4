// Channel-list decoder: any input must decode or be refused without a crash,
// and whatever decodes must survive an encode/decode round trip unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "DriftdialCore/Library/ChannelList.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto list = driftdial::ChannelList::decode(input);
  if (!list) return 0;
  for (const auto& country : list->countries) {
    for (const auto& channel : country.channels) (void)channel.url();
  }
  auto again = driftdial::ChannelList::decode(list->encode());
  if (!again || !(*again == *list)) std::abort();
  return 0;
}
