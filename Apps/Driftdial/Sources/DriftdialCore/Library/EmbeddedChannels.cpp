#include "DriftdialCore/Library/EmbeddedChannels.hpp"

#include <string_view>

#include "DriftdialCore/Library/ChannelList.hpp"

// Generated from Resources/channels.json by driftdial_embed_file.
extern const std::string_view kEmbeddedChannelsJson;

namespace driftdial {

const std::vector<Country>& embeddedChannels() {
  // The document's version is meaningless here: the built-in table has none.
  static const std::vector<Country> countries = [] {
    auto list = ChannelList::decode(kEmbeddedChannelsJson);
    return list ? std::move(list->countries) : std::vector<Country>{};
  }();
  return countries;
}

}  // namespace driftdial
