#pragma once

#include <optional>
#include <string>

#include <boost/url/url.hpp>

namespace driftdial {

// One radio channel of the catalogue. A plain value, copied freely; its JSON
// form is read and written by ChannelList. The id ("se_p1") is the key every
// other part stores; its three-character prefix picks the now-playing service.
struct Channel {
  std::string id;
  std::string name;
  std::string streamURL;
  std::string category;
  bool isHLS = false;
  std::optional<std::string> imageURL;

  // streamURL as an absolute URL. Downloaded lists are not vetted, so an
  // address that does not parse yields nullopt instead of a broken URL.
  std::optional<boost::urls::url> url() const;

  bool operator==(const Channel&) const = default;
};

}  // namespace driftdial
