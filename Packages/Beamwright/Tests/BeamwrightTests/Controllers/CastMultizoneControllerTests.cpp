/*
 * Checks that the multizone controller sends GET_STATUS and GET_CASTING_GROUPS to receiver-0 on
 * the multizone namespace. It then checks that the scripted answers fill the stored multizone
 * status, which status() returns.
 */
#include "Controllers/ControllerTestSession.hpp"

namespace beamwright {
namespace {

namespace json = boost::json;
using testing::ControllerTestSession;
using testing::runAwaitable;
using testing::runUntil;

TEST(CastMultizoneController, requestsGoToTheReceiverAndTheAnswersReachTheStatus) {
  ControllerTestSession session;
  session.connect();
  // Before any answer arrives, status() returns std::nullopt rather than an empty status.
  EXPECT_EQ(runAwaitable(session.io, session.multizone->status()), std::nullopt) << "nothing applied yet";

  const auto statusID = runAwaitable(session.io, session.multizone->getStatus());
  const auto groupsID = runAwaitable(session.io, session.multizone->getCastingGroups());
  for (const auto& [id, expected] :
       {std::pair{statusID, R"({"type":"GET_STATUS"})"}, std::pair{groupsID, R"({"type":"GET_CASTING_GROUPS"})"}}) {
    const auto frame = session.frameWithID(id);
    EXPECT_EQ(frame.namespace_, "urn:x-cast:com.google.cast.multizone");
    EXPECT_EQ(frame.destinationID, "receiver-0");
    EXPECT_EQ(session.payloadOf(frame, id), json::parse(expected));
  }

  // Both answers must have arrived before the members and casting groups are compared.
  ASSERT_TRUE(runUntil(session.io, [&] {
    const auto status = session.store->multizoneStatus();
    return status && !status->members.empty() && !status->castingGroups.empty();
  }));
  const auto status = runAwaitable(session.io, session.multizone->status());
  ASSERT_TRUE(status);
  // Members keep the device's order, so member-b precedes member-a and "Kitchen" precedes
  // "bedroom"; no sorting is applied.
  EXPECT_EQ(status->members, (std::vector<CastMultizoneMember>{{CastDeviceID("member-b"), "Kitchen"},
                                                               {CastDeviceID("member-a"), "bedroom"}}))
      << "in the device's order";
  EXPECT_EQ(status->castingGroups, (std::vector<CastCastingGroup>{{CastDeviceID("group-1"), "Downstairs"}}));
}

}  // namespace
}  // namespace beamwright
