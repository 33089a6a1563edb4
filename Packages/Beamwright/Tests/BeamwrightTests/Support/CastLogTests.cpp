/*
 * Checks that failures reach whatever sink is installed with setCastLogSink. Each failure arrives
 * as one line of level, area and message, where the message joins what failed with the exception's
 * text.
 */
#include "Beamwright/Internal/Support/CastLog.hpp"

#include "Beamwright/Internal/Support/TaskHandle.hpp"
#include "Support/AsyncTestSupport.hpp"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace beamwright {
namespace {

struct Line {
  CastLogLevel level;
  std::string area;
  std::string message;
  bool operator==(const Line&) const = default;
};

// Collects every line while alive, then puts the previous sink back.
class CollectedLines {
 public:
  // setCastLogSink returns the sink it replaced. Keeping it lets the destructor put it back, so
  // one test's collector does not capture lines from another test.
  CollectedLines()
      : previous_(setCastLogSink([this](CastLogLevel level, std::string_view area, std::string_view message) {
          lines.push_back({level, std::string(area), std::string(message)});
        })) {}
  ~CollectedLines() { setCastLogSink(std::move(previous_)); }
  // Copying is deleted because the installed sink captures this, and a copy would leave the sink
  // writing into the original object.
  CollectedLines(const CollectedLines&) = delete;
  CollectedLines& operator=(const CollectedLines&) = delete;

  std::vector<Line> lines;

 private:
  CastLogSink previous_;
};

// A task that fails with nobody to hand the error to leaves one line in the host's sink,
// named after the task and carrying the exception's text.
TEST(CastLog, anUnhandledTaskFailureReachesTheInstalledSink) {
  CollectedLines collected;
  boost::asio::io_context io;
  auto failing = []() -> boost::asio::awaitable<void> {
    throw std::runtime_error("socket gone");
    // The unreachable co_return makes the lambda a coroutine, so the throw happens inside the
    // spawned task rather than at the call.
    co_return;
  };
  auto task = TaskHandle::spawn(io.get_executor(), failing(), "Beamwright.Test.failing");
  ASSERT_TRUE(testing::runUntil(io, [&] { return task.isFinished(); }));
  EXPECT_EQ(collected.lines,
            (std::vector<Line>{{CastLogLevel::error, "Beamwright.Test.failing", "task failed: socket gone"}}));
}

TEST(CastLog, failuresOfEveryKindKeepWhatAndWhy) {
  CollectedLines collected;
  castLogFailure("Area", "fetching x failed", std::make_exception_ptr(std::runtime_error("refused")),
                 CastLogLevel::debug);
  // An exception that is not a std::exception is reported as "unknown error", and a call without a
  // level logs at error.
  castLogFailure("Area", "stop failed", std::make_exception_ptr(42));
  castLogFailure("Area", "nothing thrown", nullptr, CastLogLevel::warning);
  EXPECT_EQ(collected.lines, (std::vector<Line>{{CastLogLevel::debug, "Area", "fetching x failed: refused"},
                                                {CastLogLevel::error, "Area", "stop failed: unknown error"},
                                                {CastLogLevel::warning, "Area", "nothing thrown"}}));
}

}  // namespace
}  // namespace beamwright
