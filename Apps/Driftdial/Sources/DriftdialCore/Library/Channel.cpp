#include "DriftdialCore/Library/Channel.hpp"

#include <boost/url/parse.hpp>

namespace driftdial {

std::optional<boost::urls::url> Channel::url() const {
  auto parsed = boost::urls::parse_absolute_uri(streamURL);
  if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty()) return std::nullopt;
  return boost::urls::url(*parsed);
}

}  // namespace driftdial
