/*
 * Checks the session connection types: exact raw strings for disconnect reasons, and that
 * ConnectionEvent and ConnectionState values compare and hash by both their case and any payload
 * they carry.
 */
#include "Beamwright/Public/Session/CastSessionConnectionTypes.hpp"

#include <gtest/gtest.h>

namespace beamwright {
namespace {

using Reason = CastSessionTypes::DisconnectReason;
using State = CastSessionTypes::ConnectionState;
using Event = CastSessionTypes::ConnectionEvent;

TEST(CastSessionConnectionTypes, disconnectReasonRawValuesAreExact) {
  EXPECT_EQ(fromRawValue<Reason>("heartbeatTimeout"), Reason::heartbeatTimeout);
  EXPECT_EQ(fromRawValue<Reason>("HeartbeatTimeout"), std::nullopt);
  // The empty string matches no reason.
  EXPECT_EQ(fromRawValue<Reason>(""), std::nullopt);
  EXPECT_EQ(rawValue(Reason::remoteClosed), "remoteClosed");
}

TEST(CastSessionConnectionTypes, eventsCompareAndHashByCaseAndPayload) {
  const std::hash<Event> hash;
  // An event that is disconnected with no reason is a distinct value from one disconnected with a
  // reason. Error events compare by their CastError.
  EXPECT_NE(Event::disconnected(std::nullopt), Event::disconnected(Reason::requested));
  EXPECT_EQ(Event::disconnected(std::nullopt), Event::disconnected(std::nullopt));
  EXPECT_EQ(hash(Event::disconnected(std::nullopt)), hash(Event::disconnected(std::nullopt)));
  EXPECT_NE(Event::connected(), Event::reconnected());
  EXPECT_EQ(Event::error(CastError::disconnected()), Event::error(CastError::disconnected()));
  EXPECT_NE(Event::error(CastError::disconnected()), Event::error(CastError::noActiveMediaSession()));
}

TEST(CastSessionConnectionTypes, failedStatesCompareByTheirError) {
  const State timedOut = State::failed(CastError::timeout("connect cast transport"));
  // Failed states with the same time-out text are equal and hash alike, while different errors
  // make them unequal.
  EXPECT_NE(timedOut, State::failed(CastError::disconnected()));
  EXPECT_EQ(timedOut, State::failed(CastError::timeout("connect cast transport")));
  EXPECT_EQ(std::hash<State>{}(timedOut),
            std::hash<State>{}(State::failed(CastError::timeout("connect cast transport"))));
  // A default-constructed state equals disconnected.
  EXPECT_EQ(State{}, State::disconnected());
  EXPECT_NE(State::connecting(), State::reconnecting());
}

}  // namespace
}  // namespace beamwright
