/*
 * Models the receiver's supported media commands as a 64-bit mask with set-style queries and
 * edits. Named members are constants of the same type, and they combine through the
 * initializer-list constructor or through union. Every operation is a single bitwise step on
 * `rawValue`, so results stay constexpr and keep bits that no member names. Equality and hashing
 * both use the raw bits.
 */
#pragma once

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <functional>
#include <initializer_list>

namespace beamwright {

// A forward declaration is enough here because `fromJSON` only takes the node by reference.
class JSONNode;

// The media commands a receiver accepts, as the bits it reports in
// "supportedMediaCommands". Any 64-bit value is kept whole, bits no member
// names included. `queueRepeat` is one member of two bits (1024 + 2048).
// JSON form: the bare integer.
struct CastMediaCommandSet {
  std::uint64_t rawValue = 0;

  constexpr CastMediaCommandSet() noexcept = default;
  constexpr explicit CastMediaCommandSet(std::uint64_t raw) noexcept : rawValue(raw) {}
  // ORs the members together, so `{pause, seek}` gives 3 and an empty list gives 0.
  constexpr CastMediaCommandSet(std::initializer_list<CastMediaCommandSet> members) noexcept {
    for (auto member : members) rawValue |= member.rawValue;
  }

  // Declared here and defined after the class, because a constexpr member of the class's own type
  // cannot be initialised while the class is still incomplete.
  static const CastMediaCommandSet pause;
  static const CastMediaCommandSet seek;
  static const CastMediaCommandSet streamVolume;
  static const CastMediaCommandSet streamMute;
  static const CastMediaCommandSet queueNext;
  static const CastMediaCommandSet queuePrevious;
  static const CastMediaCommandSet queueShuffle;
  static const CastMediaCommandSet queueRepeat;
  static const CastMediaCommandSet editTracks;
  static const CastMediaCommandSet playbackRate;

  constexpr bool isEmpty() const noexcept { return rawValue == 0; }
  // True when every bit of `member` is set.
  constexpr bool contains(CastMediaCommandSet member) const noexcept {
    // A partial match fails: 1024 & 3072 is 1024, not 3072, so a set holding only 1024 does not
    // contain `queueRepeat`. The empty set is contained in every set.
    return (rawValue & member.rawValue) == member.rawValue;
  }
  constexpr bool isSubset(CastMediaCommandSet other) const noexcept { return other.contains(*this); }
  constexpr bool isSuperset(CastMediaCommandSet other) const noexcept { return contains(other); }
  // The empty set is disjoint from every set, itself included.
  constexpr bool isDisjoint(CastMediaCommandSet other) const noexcept { return (rawValue & other.rawValue) == 0; }

  constexpr CastMediaCommandSet unionWith(CastMediaCommandSet other) const noexcept {
    return CastMediaCommandSet(rawValue | other.rawValue);
  }
  constexpr CastMediaCommandSet intersection(CastMediaCommandSet other) const noexcept {
    return CastMediaCommandSet(rawValue & other.rawValue);
  }
  constexpr CastMediaCommandSet symmetricDifference(CastMediaCommandSet other) const noexcept {
    return CastMediaCommandSet(rawValue ^ other.rawValue);
  }
  constexpr CastMediaCommandSet subtracting(CastMediaCommandSet other) const noexcept {
    // For example, 3075 minus `queueRepeat` leaves 3 (`pause` and `seek`).
    return CastMediaCommandSet(rawValue & ~other.rawValue);
  }
  constexpr void formUnion(CastMediaCommandSet other) noexcept { rawValue |= other.rawValue; }
  constexpr void formIntersection(CastMediaCommandSet other) noexcept { rawValue &= other.rawValue; }
  constexpr void formSymmetricDifference(CastMediaCommandSet other) noexcept { rawValue ^= other.rawValue; }
  constexpr void subtract(CastMediaCommandSet other) noexcept { rawValue &= ~other.rawValue; }
  constexpr void insert(CastMediaCommandSet member) noexcept { formUnion(member); }
  // Removing `queueRepeat` clears both of its bits, even when only one was set.
  constexpr void remove(CastMediaCommandSet member) noexcept { subtract(member); }

  // Compares raw bits, so two sets that differ only in unnamed bits are unequal.
  constexpr bool operator==(const CastMediaCommandSet&) const = default;

  // The bare integer; decoding needs a non-negative integer within 64 bits.
  friend boost::json::value toJSON(CastMediaCommandSet set);
  friend void fromJSON(const JSONNode& node, CastMediaCommandSet& out);
};

// Here `{1}` picks the raw constructor: an integer cannot convert implicitly to the set, so the
// initializer-list constructor is not viable.
inline constexpr CastMediaCommandSet CastMediaCommandSet::pause{1};
inline constexpr CastMediaCommandSet CastMediaCommandSet::seek{2};
inline constexpr CastMediaCommandSet CastMediaCommandSet::streamVolume{4};
inline constexpr CastMediaCommandSet CastMediaCommandSet::streamMute{8};
inline constexpr CastMediaCommandSet CastMediaCommandSet::queueNext{64};
inline constexpr CastMediaCommandSet CastMediaCommandSet::queuePrevious{128};
inline constexpr CastMediaCommandSet CastMediaCommandSet::queueShuffle{256};
inline constexpr CastMediaCommandSet CastMediaCommandSet::queueRepeat{3072};
inline constexpr CastMediaCommandSet CastMediaCommandSet::editTracks{4096};
inline constexpr CastMediaCommandSet CastMediaCommandSet::playbackRate{8192};

}  // namespace beamwright

// Hashes the same raw bits that `==` compares, which keeps hashing consistent with equality.
template <>
struct std::hash<beamwright::CastMediaCommandSet> {
  std::size_t operator()(beamwright::CastMediaCommandSet set) const noexcept {
    return std::hash<std::uint64_t>{}(set.rawValue);
  }
};
