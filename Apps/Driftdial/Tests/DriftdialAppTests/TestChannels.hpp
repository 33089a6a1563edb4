/*
 * Test builders: makeChannel and makeCountry fill only the identifying fields and leave every
 * other field default-constructed. kSweden is a Sweden country with an empty channel list, built
 * in aggregate order: code, flag, broadcaster, channels.
 */
#pragma once

#include <string>

#include "DriftdialCore/Library/Channel.hpp"
#include "DriftdialCore/Library/Country.hpp"

namespace driftdial::testing {

// The stream address defaults to one fixed https address, so tests that only need an id and a name
// can leave it out.
inline Channel makeChannel(std::string id, std::string name, std::string streamURL = "https://stream.test/live") {
  Channel channel;
  channel.id = std::move(id);
  channel.name = std::move(name);
  channel.streamURL = std::move(streamURL);
  return channel;
}

inline Country makeCountry(std::string code, std::string flag) {
  Country country;
  country.code = std::move(code);
  country.flag = std::move(flag);
  return country;
}

inline const Country kSweden{"SE", "🇸🇪", "Sveriges Radio", {}};

}  // namespace driftdial::testing
