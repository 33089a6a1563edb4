#include "Beamwright/Internal/Commanding/CastCommandDispatcher.hpp"
#include "Beamwright/Internal/Commanding/CastRequestIDSequence.hpp"
#include "Beamwright/Internal/Commanding/Testing/RecordingCastCommandTransport.hpp"
#include "Beamwright/Internal/Protocol/Models/Receiver/CastWireReceiver.hpp"

#include "Support/AsyncTestSupport.hpp"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace beamwright {
namespace {

using Sequence = CastRequestIDSequence;

// Every dispatcher made without a sequence of its own takes from the process's one: ids far
// above the 1, 2, 3 of other senders, below 2^31, and never one another's.
TEST(CastRequestIDSequenceTest, dispatchersOfTheProcessCountOnOneSequenceFarFromOtherSendersNumbers) {
  boost::asio::io_context io;
  std::vector<std::shared_ptr<CastCommandDispatcher>> dispatchers;
  for (int i = 0; i < 3; ++i) {
    dispatchers.push_back(std::make_shared<CastCommandDispatcher>(
        io.get_executor(), std::make_shared<testing::RecordingCastCommandTransport>(), CastEndpointID("sender-0"), 10));
  }
  std::set<std::int64_t> taken;
  for (int round = 0; round < 4; ++round) {
    for (const auto& dispatcher : dispatchers) {
      const auto id =
          testing::runAwaitable(io, dispatcher->send(CastNamespace::receiver(), CastMessageTarget::platform(),
                                                     CastWire::Receiver::GetStatusRequest{}));
      EXPECT_GE(id.rawValue(), Sequence::lowest);
      EXPECT_LE(id.rawValue(), Sequence::highest);
      EXPECT_TRUE(taken.insert(id.rawValue()).second) << "id " << id.rawValue() << " given out twice";
    }
  }
  EXPECT_EQ(*taken.rbegin() - *taken.begin(), 11) << "one run of ids, whichever dispatcher asks";
}

// At the top of the range the sequence starts again from its bottom, passing over the ids
// still held for a reply; a released one is given out again when its turn comes.
TEST(CastRequestIDSequenceTest, wrapsBelowTwoToThe31AndPassesOverHeldIds) {
  Sequence ids{CastRequestID(Sequence::highest - 2)};
  ids.hold(CastRequestID(Sequence::lowest));
  ids.hold(CastRequestID(Sequence::lowest + 2));
  std::vector<std::int64_t> given;
  for (int i = 0; i < 4; ++i) given.push_back(ids.next().rawValue());
  EXPECT_EQ(given, (std::vector<std::int64_t>{Sequence::highest - 1, Sequence::highest, Sequence::lowest + 1,
                                              Sequence::lowest + 3}));
  EXPECT_LT(Sequence::highest, std::int64_t{1} << 31);

  Sequence again{CastRequestID(Sequence::highest)};
  again.hold(CastRequestID(Sequence::lowest));
  again.release(CastRequestID(Sequence::lowest));
  EXPECT_EQ(again.next(), CastRequestID(Sequence::lowest));
}

// Sessions run on strands of their own: ids taken at once from many threads are all distinct.
TEST(CastRequestIDSequenceTest, idsTakenFromManyThreadsAreDistinct) {
  Sequence ids{CastRequestID(Sequence::highest - 500)};  // across the wrap too
  std::vector<std::vector<std::int64_t>> taken(4);
  std::vector<std::thread> threads;
  for (auto& mine : taken) {
    threads.emplace_back([&ids, &mine] {
      for (int i = 0; i < 1000; ++i) mine.push_back(ids.next().rawValue());
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::int64_t> all;
  for (const auto& mine : taken) all.insert(mine.begin(), mine.end());
  EXPECT_EQ(all.size(), 4000U);
}

}  // namespace
}  // namespace beamwright
