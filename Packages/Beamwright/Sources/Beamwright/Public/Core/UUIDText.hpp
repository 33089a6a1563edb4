#pragma once

// The 36-character text form of a UUID (8-4-4-4-12 hexadecimal digits): written in upper
// case, read in either case; any other shape (braces, no dashes, spaces) does not parse.

#include <optional>
#include <string>
#include <string_view>

#include <boost/uuid/uuid.hpp>

namespace beamwright {

std::optional<boost::uuids::uuid> parseUUID(std::string_view text) noexcept;
std::string uuidString(const boost::uuids::uuid& uuid);

}  // namespace beamwright
