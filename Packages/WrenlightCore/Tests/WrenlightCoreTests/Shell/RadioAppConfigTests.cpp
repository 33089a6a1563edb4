/*
 * Checks that a configuration type without its own resolver satisfies RadioAppConfig, and that
 * resolveStreamURL then yields the channel's own stream address unchanged. MinimalApp supplies
 * only the members the concept requires. The coroutine helper awaits the resolution and stores the
 * result for the test to poll.
 */
#include "WrenlightCore/Shell/RadioAppConfig.hpp"

#include "Platform/Testing/QtTestSupport.hpp"
#include "WrenlightCore/Shell/Testing/ScriptedRadioApp.hpp"

#include <gtest/gtest.h>

namespace wrenlight {
namespace {

// The least an application must give: no resolver of its own.
struct MinimalApp {
  using Channel = testing::ScriptedChannel;
  QString appName() const { return QStringLiteral("Minimal"); }
  QString broadcasterName() const { return {}; }
  QString menuBarFlag() const { return {}; }
  QCoro::Task<std::optional<std::vector<Channel>>> fetchChannels() const { co_return std::vector<Channel>{}; }
  std::vector<MenuSection<Channel>> menuSections(const std::vector<Channel>&) const { return {}; }
};
// Compile-time check that the concept holds with no resolver member.
static_assert(RadioAppConfig<MinimalApp>);

// app and channel are taken by value, so the coroutine frame owns its copies for as long as the
// resolution runs.
QCoro::Task<> resolveInto(MinimalApp app, testing::ScriptedChannel channel, std::optional<QUrl>& out) {
  auto resolving = resolveStreamURL(app, std::move(channel));
  out = co_await std::move(resolving);
}

TEST(RadioAppConfigTest, configurationWithoutResolverPlaysTheChannelsOwnAddress) {
  platform::testing::ensureApplication();
  std::optional<QUrl> resolved;
  auto task = resolveInto(
      MinimalApp{},
      {QStringLiteral("p1"), QStringLiteral("P1"), QUrl(QStringLiteral("http://127.0.0.1:9/p1?x=%C3%A4")), true},
      resolved);
  // Polled, because completion may come only after the event loop runs.
  ASSERT_TRUE(platform::testing::waitUntil([&] { return resolved.has_value(); }));
  // The address comes back exactly as given, escapes included.
  EXPECT_EQ(*resolved, QUrl(QStringLiteral("http://127.0.0.1:9/p1?x=%C3%A4")));
}

}  // namespace
}  // namespace wrenlight
