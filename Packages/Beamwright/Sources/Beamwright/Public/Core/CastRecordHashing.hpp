#pragma once

// std::hash for value records, consistent with their defaulted equality: every field in
// declaration order through hashAppend (HashCombine.hpp: an optional as a presence flag then
// its value, a list as its count then its elements). A record opts in by listing its fields
// inside its body:
//
//   struct Image {
//     std::string url;
//     std::optional<std::int64_t> width;
//     BEAMWRIGHT_RECORD(Image, (url, width))
//   };
//
// A class whose equality is not member-wise declares `using IsBeamwrightHashable = void;`
// and a hidden friend `hashInto(std::size_t& seed, const C&)` instead. Records coded as JSON
// use BEAMWRIGHT_JSON_RECORD (JSONRecordCoding.hpp), which includes this.

#include <cstddef>
#include <functional>

#include <boost/describe/class.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <boost/url/url.hpp>  // std::hash of a URL, consistent with its equality

#include "Beamwright/Public/Core/HashCombine.hpp"

#define BEAMWRIGHT_RECORD(C, Members)          \
  BOOST_DESCRIBE_CLASS(C, (), Members, (), ()) \
  using IsBeamwrightHashable = void;

namespace beamwright {

template <typename T>
concept CastHashable = requires { typename T::IsBeamwrightHashable; };

template <typename T>
  requires boost::describe::has_describe_members<T>::value
void hashInto(std::size_t& seed, const T& record) noexcept {
  boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
      [&](auto member) { hashAppend(seed, record.*member.pointer); });
}

}  // namespace beamwright

template <beamwright::CastHashable T>
struct std::hash<T> {
  std::size_t operator()(const T& value) const noexcept {
    using beamwright::hashInto;  // and the hidden friends, by argument-dependent lookup
    std::size_t seed = 0;
    hashInto(seed, value);
    return seed;
  }
};
