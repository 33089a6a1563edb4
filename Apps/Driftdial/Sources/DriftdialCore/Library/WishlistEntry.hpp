#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "DriftdialCore/Support/Uuid.hpp"

namespace driftdial {

// One recognised song kept on the wishlist. Its JSON form is an object with
// the field names as keys; "id" is the upper-case UUID text, "date" an ISO
// 8601 UTC date-time with whole seconds, and the two URLs are left out when
// absent. Equal when every field is equal. A plain value.
struct WishlistEntry {
  Uuid id;
  std::chrono::system_clock::time_point date;
  std::string title;
  std::string artist;
  std::string channelName;
  std::optional<std::string> appleMusicURL;
  std::optional<std::string> spotifyURL;

  bool operator==(const WishlistEntry&) const = default;
};

}  // namespace driftdial
