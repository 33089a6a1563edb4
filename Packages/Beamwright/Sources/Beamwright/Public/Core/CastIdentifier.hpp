#pragma once

// Typed identifiers: thin wrappers of one raw value (a signed 64-bit integer or a UTF-8
// string) so that a request id is never mistaken for a media session id, or an application
// id for a namespace. They compare and hash by raw value alone (exact bytes: no case folding,
// no trimming), have no ordering, and are coded in JSON as the bare raw value. Plain values,
// safe to share between threads.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace beamwright {

// Base of every identifier type. `Derived` keeps two id types from comparing with each other.
template <typename Derived, typename Raw>
class CastIdentifier {
 public:
  using RawValue = Raw;

  CastIdentifier() = default;
  explicit CastIdentifier(Raw rawValue) : rawValue_(std::move(rawValue)) {}

  const Raw& rawValue() const noexcept { return rawValue_; }

  friend bool operator==(const Derived& a, const Derived& b) noexcept { return a.rawValue_ == b.rawValue_; }

 private:
  Raw rawValue_{};
};

template <typename T>
concept CastIdentifierType = std::derived_from<T, CastIdentifier<T, typename T::RawValue>>;

struct CastRequestID : CastIdentifier<CastRequestID, std::int64_t> {
  using CastIdentifier::CastIdentifier;
};
struct CastMediaSessionID : CastIdentifier<CastMediaSessionID, std::int64_t> {
  using CastIdentifier::CastIdentifier;
};
struct CastMediaTrackID : CastIdentifier<CastMediaTrackID, std::int64_t> {
  using CastIdentifier::CastIdentifier;
};
struct CastQueueItemID : CastIdentifier<CastQueueItemID, std::int64_t> {
  using CastIdentifier::CastIdentifier;
};
struct CastAppSessionID : CastIdentifier<CastAppSessionID, std::string> {
  using CastIdentifier::CastIdentifier;
};
struct CastTransportID : CastIdentifier<CastTransportID, std::string> {
  using CastIdentifier::CastIdentifier;
};
struct CastDeviceID : CastIdentifier<CastDeviceID, std::string> {
  using CastIdentifier::CastIdentifier;
};

}  // namespace beamwright

template <beamwright::CastIdentifierType T>
struct std::hash<T> {
  std::size_t operator()(const T& id) const noexcept { return std::hash<typename T::RawValue>{}(id.rawValue()); }
};
