#pragma once

// One table of (JSON key, member) pairs per record drives its JSON coding and its hash, so
// a record is coded with one line per field and its functions are one-liners:
//
//   constexpr auto kFields = std::make_tuple(jsonField("appId", &LaunchRequest::appId),
//                                            jsonField("sessionId", &LaunchRequest::sessionId));
//   boost::json::value toJSON(const LaunchRequest& r) { return encodeFields(r, kFields); }
//   void fromJSON(const JSONNode& n, LaunchRequest& r) { decodeFields(n, r, kFields); }
//   ... std::hash: return hashFields(r, kFields);
//
// std::optional members follow the reader/writer rules (left out when absent; missing or
// null reads as absent); every other member is required. Records whose form differs from
// their fields (a member left out when empty, a tagged variant) write toJSON/fromJSON by hand.

#include <cstddef>
#include <string_view>
#include <tuple>

#include <boost/json/value.hpp>

#include "Beamwright/Internal/Protocol/Codecs/JSONObjectReader.hpp"
#include "Beamwright/Internal/Protocol/Codecs/JSONObjectWriter.hpp"
#include "Beamwright/Public/Core/HashCombine.hpp"

namespace beamwright {

template <typename Record, typename T>
struct JSONField {
  std::string_view key;
  T Record::*member;
};

template <typename Record, typename T>
constexpr JSONField<Record, T> jsonField(std::string_view key, T Record::*member) noexcept {
  return {key, member};
}

template <typename Record, typename... Fields>
boost::json::value encodeFields(const Record& record, const std::tuple<Fields...>& fields) {
  JSONObjectWriter writer;
  std::apply([&](const auto&... field) { (writer.write(field.key, record.*(field.member)), ...); }, fields);
  return writer.take();
}

template <typename Record, typename... Fields>
void decodeFields(const JSONNode& node, Record& out, const std::tuple<Fields...>& fields) {
  JSONObjectReader reader(node);
  std::apply([&](const auto&... field) { (reader.read(field.key, out.*(field.member)), ...); }, fields);
}

// Over every member of the table, in table order.
template <typename Record, typename... Fields>
std::size_t hashFields(const Record& record, const std::tuple<Fields...>& fields) noexcept {
  std::size_t seed = 0;
  std::apply([&](const auto&... field) { (hashAppend(seed, record.*(field.member)), ...); }, fields);
  return seed;
}

}  // namespace beamwright
