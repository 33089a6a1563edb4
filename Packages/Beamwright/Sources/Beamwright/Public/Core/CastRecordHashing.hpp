#pragma once

// Hashing of value records, consistent with their defaulted equality: every field in
// declaration order, an optional as a presence flag then its value, a list or set as its
// count then its elements (a set in sorted order), a variant as its case index then its
// payload. A record opts in by listing its fields inside its body:
//
//   struct Image {
//     std::string url;
//     std::optional<std::int64_t> width;
//     BEAMWRIGHT_RECORD(Image, (url, width))
//   };
//
// after which std::hash<Image> works. Records coded as JSON use BEAMWRIGHT_PUBLIC_JSON_RECORD
// (CastJSONRecord.hpp) or, inside the package, BEAMWRIGHT_JSON_RECORD; both include this.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <boost/describe/class.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <boost/url/url.hpp>  // std::hash of a URL, consistent with its equality

#include "Beamwright/Public/Core/HashCombine.hpp"

#define BEAMWRIGHT_RECORD(C, Members)          \
  BOOST_DESCRIBE_CLASS(C, (), Members, (), ()) \
  using IsBeamwrightHashable = void;

namespace beamwright {

// Records, and the few classes that hash through a hidden-friend hashInto and declare
// `using IsBeamwrightHashable = void;` themselves.
template <typename T>
concept CastHashable = requires {
  typename T::IsBeamwrightHashable;
};

// Declared before any definition so that nested containers find each other.
template <typename T>
void hashInto(std::size_t& seed, const T& value) noexcept;
template <typename Clock, typename Duration>
void hashInto(std::size_t& seed, const std::chrono::time_point<Clock, Duration>& value) noexcept;
template <typename T>
void hashInto(std::size_t& seed, const std::optional<T>& value) noexcept;
template <typename T>
void hashInto(std::size_t& seed, const std::vector<T>& values) noexcept;
template <typename T, typename C>
void hashInto(std::size_t& seed, const std::set<T, C>& values) noexcept;
template <typename K, typename V, typename C>
void hashInto(std::size_t& seed, const std::map<K, V, C>& values) noexcept;
template <typename... Ts>
void hashInto(std::size_t& seed, const std::variant<Ts...>& value) noexcept;

template <typename Clock, typename Duration>
void hashInto(std::size_t& seed, const std::chrono::time_point<Clock, Duration>& value) noexcept {
  hashCombineValue(seed, value.time_since_epoch().count());
}

template <typename T>
void hashInto(std::size_t& seed, const std::optional<T>& value) noexcept {
  hashCombine(seed, value.has_value());
  if (value) hashInto(seed, *value);
}

template <typename T>
void hashInto(std::size_t& seed, const std::vector<T>& values) noexcept {
  hashCombine(seed, values.size());
  for (const auto& value : values) hashInto(seed, value);
}

template <typename T, typename C>
void hashInto(std::size_t& seed, const std::set<T, C>& values) noexcept {
  hashCombine(seed, values.size());
  for (const auto& value : values) hashInto(seed, value);
}

template <typename K, typename V, typename C>
void hashInto(std::size_t& seed, const std::map<K, V, C>& values) noexcept {
  hashCombine(seed, values.size());
  for (const auto& [key, value] : values) {
    hashInto(seed, key);
    hashInto(seed, value);
  }
}

template <typename... Ts>
void hashInto(std::size_t& seed, const std::variant<Ts...>& value) noexcept {
  hashCombine(seed, value.index());
  std::visit([&](const auto& payload) { hashInto(seed, payload); }, value);
}

template <typename T>
void hashInto(std::size_t& seed, const T& value) noexcept {
  if constexpr (boost::describe::has_describe_members<T>::value) {
    boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
        [&](auto member) { hashInto(seed, value.*member.pointer); });
  } else {
    hashCombineValue(seed, value);
  }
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
