/*
 * Tests UnboundedStream, an async queue whose values come in through a continuation handle, and
 * StreamFanOut, which hands each yielded value to every current subscriber. Each test drives an
 * io_context by hand through runAwaitable and runUntil. The tests check buffering up to finish,
 * yields from another thread, consumer cancellation, the termination callback, and which values a
 * subscription sees.
 */
#include "Beamwright/Internal/Support/StreamFanOut.hpp"
#include "Beamwright/Public/Core/UnboundedStream.hpp"

#include "Beamwright/Internal/Support/Cancellation.hpp"

#include "Support/AsyncTestSupport.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace beamwright {
namespace {

namespace asio = boost::asio;
using testing::runAwaitable;
using testing::runUntil;

// Collects values until next() returns an empty optional, the end of the stream; it keeps waiting
// as long as the stream stays open.
asio::awaitable<std::vector<int>> drain(UnboundedStream<int>& stream) {
  std::vector<int> values;
  while (auto value = co_await stream.next()) {
    values.push_back(*value);
  }
  co_return values;
}

TEST(UnboundedStream, endsOnlyAfterEveryBufferedValue) {
  asio::io_context io;
  auto [stream, continuation] = UnboundedStream<int>::make(io.get_executor());
  EXPECT_TRUE(continuation.yield(1));
  EXPECT_TRUE(continuation.yield(2));
  // Values yielded before finish() stay buffered and are all read before the end is reported.
  continuation.finish();
  EXPECT_FALSE(continuation.yield(3)) << "a finished stream takes nothing more";

  EXPECT_EQ(runAwaitable(io, drain(stream)), (std::vector<int>{1, 2}));
  EXPECT_EQ(runAwaitable(io, stream.next()), std::nullopt) << "the end is sticky";
}

TEST(UnboundedStream, losesNothingYieldedFromAnotherThreadWhileConsumerWaits) {
  asio::io_context io;
  auto [stream, continuation] = UnboundedStream<int>::make(io.get_executor());
  constexpr int count = 20000;
  // The init-capture copies the continuation into the producer thread. Running 20000 yields
  // against a consumer that may be suspended checks that no value or wake-up is lost.
  std::thread producer([continuation = continuation] {
    for (int i = 0; i < count; ++i) {
      continuation.yield(i);
    }
    continuation.finish();
  });
  const auto values = runAwaitable(io, drain(stream));
  producer.join();
  ASSERT_EQ(values.size(), static_cast<std::size_t>(count));
  // Order must hold as well as count.
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(values[static_cast<std::size_t>(i)], i);
  }
}

TEST(UnboundedStream, consumerStopDropsLaterValuesAndRunsTerminationOnce) {
  asio::io_context io;
  auto [stream, continuation] = UnboundedStream<int>::make(io.get_executor());
  int terminations = 0;
  continuation.setOnTermination([&] { ++terminations; });
  continuation.yield(1);
  stream.cancel();
  // The second cancel must not rerun the termination handler. After cancel, yields are refused and
  // next() reports the end.
  stream.cancel();
  EXPECT_EQ(terminations, 1);
  EXPECT_TRUE(continuation.isTerminated());
  EXPECT_FALSE(continuation.yield(2));
  EXPECT_EQ(runAwaitable(io, stream.next()), std::nullopt);
}

TEST(UnboundedStream, cancellingTheWaitingConsumerThrowsCancellation) {
  asio::io_context io;
  auto [stream, continuation] = UnboundedStream<int>::make(io.get_executor());
  asio::cancellation_signal signal;
  bool finished = false;
  std::exception_ptr error;
  asio::co_spawn(io, stream.next(),
                 asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr e, std::optional<int>) {
                   finished = true;
                   error = e;
                 }));
  // poll runs only work that is ready, leaving next() suspended because the stream is empty.
  io.poll();
  ASSERT_FALSE(finished) << "nothing was yielded yet";
  // A terminal cancellation of the pending next() must end it with a cancellation exception, not
  // an empty optional.
  signal.emit(asio::cancellation_type::terminal);
  ASSERT_TRUE(runUntil(io, [&] { return finished; }));
  EXPECT_TRUE(isCancellation(error));
  EXPECT_TRUE(continuation.yield(7)) << "cancelling one wait does not end the stream";
  EXPECT_EQ(runAwaitable(io, stream.next()), 7);
}

TEST(StreamFanOut, subscriptionSeesEveryLaterEventAndNoEarlierOne) {
  asio::io_context io;
  StreamFanOut<int> source(io.get_executor());
  source.yield(1);  // nobody listens: gone
  // early subscribes before 2 and late subscribes before 3, so each sees only the values yielded
  // after its own subscribe().
  auto early = source.subscribe();
  source.yield(2);  // registered before subscribe() returned: not missed
  auto late = source.subscribe();
  source.yield(3);
  source.finishAll();

  EXPECT_EQ(runAwaitable(io, drain(early)), (std::vector<int>{2, 3}));
  EXPECT_EQ(runAwaitable(io, drain(late)), (std::vector<int>{3}));
  // finishAll ends and drops every subscription.
  EXPECT_EQ(source.subscriberCount(), 0U);

  auto afterFinish = source.subscribe();
  source.yield(4);
  EXPECT_EQ(runAwaitable(io, afterFinish.next()), 4) << "a new subscription after finishAll works";
}

TEST(StreamFanOut, stoppedConsumerIsRemovedAndDoesNotHoldUpOthers) {
  asio::io_context io;
  StreamFanOut<int> source(io.get_executor());
  auto kept = source.subscribe();
  {
    auto dropped = source.subscribe();
    source.yield(1);
    EXPECT_EQ(source.subscriberCount(), 2U);
  }
  // Leaving the scope destroyed dropped, which removed it from the source; kept still gets the
  // value yielded next.
  EXPECT_EQ(source.subscriberCount(), 1U);
  source.yield(2);
  source.finishAll();
  EXPECT_EQ(runAwaitable(io, drain(kept)), (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace beamwright
