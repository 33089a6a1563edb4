/*
 * Applies the wishlist list rules and converts entries to and from a JSON array. add and remove
 * edit entries in place. encode writes each entry as one object, and decode reads the array back
 * through decodeEntry via json_fields::decodeAll.
 */
#include "DriftdialCore/Library/WishlistLogic.hpp"

#include <algorithm>

#include <boost/json/serialize.hpp>

#include "DriftdialCore/Support/Iso8601.hpp"
#include "DriftdialCore/Support/JsonFields.hpp"

namespace driftdial {

namespace {

namespace jf = json_fields;

std::optional<WishlistEntry> decodeEntry(const boost::json::value& value) {
  const auto* object = value.if_object();
  // A non-object element rejects the entry.
  if (object == nullptr) return std::nullopt;
  auto idText = jf::requiredString(*object, "id");
  auto dateText = jf::requiredString(*object, "date");
  auto title = jf::requiredString(*object, "title");
  auto artist = jf::requiredString(*object, "artist");
  auto channelName = jf::requiredString(*object, "channelName");
  auto appleMusicURL = jf::optionalString(*object, "appleMusicURL");
  auto spotifyURL = jf::optionalString(*object, "spotifyURL");
  // All seven lookups run before any check. The URL lookups reject only when their outer optional
  // is empty; their inner value, possibly absent, goes straight into the entry.
  if (!idText || !dateText || !title || !artist || !channelName || !appleMusicURL || !spotifyURL) {
    return std::nullopt;
  }
  auto id = Uuid::parse(*idText);
  // Shapes are checked before content: a string that is not a UUID or not a valid date still
  // rejects the entry.
  auto date = iso8601::parse(*dateText);
  if (!id || !date) return std::nullopt;
  return WishlistEntry{*id,
                       *date,
                       std::move(*title),
                       std::move(*artist),
                       std::move(*channelName),
                       std::move(*appleMusicURL),
                       std::move(*spotifyURL)};
}

}  // namespace

void WishlistLogic::add(WishlistEntry entry) {
  // Inserting at the front keeps newest first but shifts every element. With a cap of 3 and three
  // entries, a fourth add pushes the rest back and resize drops the last, the oldest.
  entries.insert(entries.begin(), std::move(entry));
  if (entries.size() > maxEntries_) entries.resize(maxEntries_);
}

void WishlistLogic::remove(const Uuid& id) {
  // Removes all matches, not only the first, since add performs no duplicate test.
  std::erase_if(entries, [&id](const WishlistEntry& entry) { return entry.id == id; });
}

std::string WishlistLogic::encode() const {
  boost::json::array array;
  array.reserve(entries.size());
  for (const auto& entry : entries) {
    boost::json::object object;
    object["id"] = entry.id.string();
    object["date"] = iso8601::format(entry.date);
    object["title"] = entry.title;
    object["artist"] = entry.artist;
    object["channelName"] = entry.channelName;
    // Absent URLs are left out of the object rather than written as null.
    if (entry.appleMusicURL) object["appleMusicURL"] = *entry.appleMusicURL;
    if (entry.spotifyURL) object["spotifyURL"] = *entry.spotifyURL;
    array.push_back(std::move(object));
  }
  return boost::json::serialize(array);
}

std::optional<std::vector<WishlistEntry>> WishlistLogic::decode(std::string_view json) {
  auto document = jf::parse(json);
  if (!document) return std::nullopt;
  const auto* array = document->if_array();
  // A top-level object or scalar is rejected even though it parses.
  if (array == nullptr) return std::nullopt;
  return jf::decodeAll(*array, decodeEntry);
}

}  // namespace driftdial
