#pragma once

#include "Beamwright/Public/Core/CastRecordHashing.hpp"
#include "Beamwright/Public/Core/RawValueTable.hpp"
#include "Beamwright/Public/Session/CastSessionTypes.hpp"

#include <array>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_hash.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace beamwright {

// Structured events a session reports about itself: logs, metric samples and
// trace spans. `Observability` holds up to three callbacks; the session runtime
// calls them synchronously on its own strand, one event at a time per session,
// and builds an event (and reads the clock) only when the matching callback is
// set. A callback shared by several sessions may run on several strands at
// once and must guard its own state. Whatever a callback captures lives as long
// as the session that holds the `Observability`.

struct CastSessionTypes::LogEvent {
  enum class Level : std::uint8_t { debug, info, warning, error };

  Level level = Level::info;
  std::string code;     // lowercase words joined by underscores
  std::string message;  // a sentence without final period
  std::map<std::string, std::string> metadata;
  std::chrono::system_clock::time_point timestamp;

  bool operator==(const LogEvent&) const = default;
  BEAMWRIGHT_RECORD(LogEvent, (level, code, message, metadata, timestamp))
};

struct CastSessionTypes::MetricEvent {
  std::string name;  // "cast.session.…"
  double value = 0;
  std::string unit;  // "count" or "seconds"
  std::map<std::string, std::string> dimensions;
  std::chrono::system_clock::time_point timestamp;

  bool operator==(const MetricEvent&) const = default;
  BEAMWRIGHT_RECORD(MetricEvent, (name, value, unit, dimensions, timestamp))
};

struct CastSessionTypes::TraceEvent {
  enum class Phase : std::uint8_t { begin, end, instant };

  std::string name;
  Phase phase = Phase::instant;
  boost::uuids::uuid traceID{};  // shared by the begin and end of one run
  std::map<std::string, std::string> attributes;
  std::chrono::system_clock::time_point timestamp;

  bool operator==(const TraceEvent&) const = default;
  BEAMWRIGHT_RECORD(TraceEvent, (name, phase, traceID, attributes, timestamp))
};

template <>
struct RawValueTable<CastSessionTypes::LogEvent::Level> {
  static constexpr std::array<std::string_view, 4> values{"debug", "info", "warning", "error"};
};

template <>
struct RawValueTable<CastSessionTypes::TraceEvent::Phase> {
  static constexpr std::array<std::string_view, 3> values{"begin", "end", "instant"};
};

struct CastSessionTypes::Observability {
  std::function<void(const LogEvent&)> onLog;
  std::function<void(const MetricEvent&)> onMetric;
  std::function<void(const TraceEvent&)> onTrace;

  // No callback at all: no event is ever built.
  static Observability disabled() { return {}; }
};

}  // namespace beamwright
