#include "DriftdialCore/Library/ChannelList.hpp"

#include <boost/json/serialize.hpp>

#include "DriftdialCore/Support/JsonFields.hpp"

namespace driftdial {

namespace {

namespace jf = json_fields;

std::optional<Channel> decodeChannel(const boost::json::value& value) {
  const auto* object = value.if_object();
  if (object == nullptr) return std::nullopt;
  auto id = jf::requiredString(*object, "id");
  auto name = jf::requiredString(*object, "name");
  auto streamURL = jf::requiredString(*object, "streamURL");
  auto category = jf::requiredString(*object, "category");
  auto isHLS = jf::requiredBool(*object, "isHLS");
  auto imageURL = jf::optionalString(*object, "imageURL");
  if (!id || !name || !streamURL || !category || !isHLS || !imageURL) return std::nullopt;
  return Channel{std::move(*id),       std::move(*name), std::move(*streamURL),
                 std::move(*category), *isHLS,           std::move(*imageURL)};
}

std::optional<Country> decodeCountry(const boost::json::value& value) {
  const auto* object = value.if_object();
  if (object == nullptr) return std::nullopt;
  auto code = jf::requiredString(*object, "code");
  auto flag = jf::requiredString(*object, "flag");
  auto broadcaster = jf::requiredString(*object, "broadcaster");
  const auto* channels = jf::requiredArray(*object, "channels");
  if (!code || !flag || !broadcaster || channels == nullptr) return std::nullopt;
  auto decoded = jf::decodeAll(*channels, decodeChannel);
  if (!decoded) return std::nullopt;
  return Country{std::move(*code), std::move(*flag), std::move(*broadcaster), std::move(*decoded)};
}

boost::json::object encodeChannel(const Channel& channel) {
  boost::json::object object;
  object["id"] = channel.id;
  object["name"] = channel.name;
  object["streamURL"] = channel.streamURL;
  object["category"] = channel.category;
  object["isHLS"] = channel.isHLS;
  if (channel.imageURL) object["imageURL"] = *channel.imageURL;
  return object;
}

boost::json::object encodeCountry(const Country& country) {
  boost::json::array channels;
  channels.reserve(country.channels.size());
  for (const auto& channel : country.channels) channels.push_back(encodeChannel(channel));
  boost::json::object object;
  object["code"] = country.code;
  object["flag"] = country.flag;
  object["broadcaster"] = country.broadcaster;
  object["channels"] = std::move(channels);
  return object;
}

}  // namespace

std::optional<ChannelList> ChannelList::decode(std::string_view json) {
  auto document = jf::parse(json);
  if (!document) return std::nullopt;
  const auto* object = document->if_object();
  if (object == nullptr) return std::nullopt;
  auto version = jf::requiredInt64(*object, "version");
  const auto* countries = jf::requiredArray(*object, "countries");
  if (!version || countries == nullptr) return std::nullopt;
  auto decoded = jf::decodeAll(*countries, decodeCountry);
  if (!decoded) return std::nullopt;
  return ChannelList{*version, std::move(*decoded)};
}

std::string ChannelList::encode() const {
  boost::json::array array;
  array.reserve(countries.size());
  for (const auto& country : countries) array.push_back(encodeCountry(country));
  boost::json::object object;
  object["version"] = version;
  object["countries"] = std::move(array);
  return boost::json::serialize(object);
}

}  // namespace driftdial
