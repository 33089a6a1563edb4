/*
 * Tests that WishlistManager writes its list to the "wishlist" user-defaults key as a document
 * WishlistLogic can decode. Each add puts the new entry at the front and keeps at most 500
 * entries, counting duplicates. When the existing value cannot be read, the manager copies it to
 * "wishlist_unreadable_backup" before overwriting it. The fixture's manager and the helper
 * stored() share one defaults object, so a test can both seed the key and check what was written.
 */
#include <gtest/gtest.h>

#include <string>

#include "Driftdial/Library/WishlistManager.hpp"
#include "DriftdialCore/Library/WishlistLogic.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"

namespace {

namespace wishlist_manager_tests {

using driftdial::WishlistEntry;
using driftdial::WishlistLogic;
using driftdial::WishlistManager;
using namespace std::chrono_literals;

// Builds an entry with a fresh random id, so two calls never compare equal. The default timestamp
// is the one the first test expects to find encoded in the stored document.
WishlistEntry entry(std::string title, std::chrono::seconds at = 1'700'000'000s) {
  return WishlistEntry{driftdial::Uuid::random(),
                       std::chrono::system_clock::time_point(at),
                       std::move(title),
                       "Artist",
                       "P3",
                       std::nullopt,
                       "https://open.spotify.com/search/x"};
}

class WishlistManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::testing::ensureApplication(); }

  // Returns an empty list both when the key is missing and when its bytes fail to decode, so a
  // test cannot tell those two cases apart through this helper.
  std::vector<WishlistEntry> stored() {
    const auto bytes = defaults.data(QStringLiteral("wishlist"));
    if (!bytes) return {};
    return WishlistLogic::decode(bytes->toStdString()).value_or(std::vector<WishlistEntry>{});
  }

  platform::UserDefaults defaults{QString()};
  // Declared after defaults so that defaults is constructed first, since the manager is built from
  // it.
  WishlistManager manager{defaults};
};

TEST_F(WishlistManagerTest, firstAddStoresAOneEntryDocumentWithoutAbsentKeys) {
  int updates = 0;
  manager.onUpdate = [&] { ++updates; };
  const auto first = entry("Song");
  manager.add(first);

  EXPECT_EQ(stored(), std::vector<WishlistEntry>{first});
  EXPECT_EQ(updates, 1);
  const QByteArray bytes = *defaults.data(QStringLiteral("wishlist"));
  EXPECT_FALSE(bytes.contains("appleMusicURL")) << bytes.toStdString();
  EXPECT_TRUE(bytes.contains("\"date\":\"2023-11-14T22:13:20Z\"")) << bytes.toStdString();
}

// Starts from a full list of 500 and adds twice: 502 entries are capped to 500, so "Song 498" and
// "Song 499" drop off the end and "Song 497" becomes the last entry.
TEST_F(WishlistManagerTest, keepsTheNewestFiveHundred) {
  std::vector<WishlistEntry> full;
  for (int i = 0; i < 500; ++i) full.push_back(entry("Song " + std::to_string(i)));
  // Seeds the stored document directly through WishlistLogic, without going through the manager or
  // firing onUpdate.
  const std::string document = WishlistLogic(full, 500).encode();
  defaults.setData(QStringLiteral("wishlist"), QByteArray::fromStdString(document));

  const auto newest = entry("Newest");
  manager.add(newest);
  manager.add(newest);  // the same song twice is kept twice

  const auto list = stored();
  ASSERT_EQ(list.size(), 500u);
  EXPECT_EQ(list[0], newest);
  EXPECT_EQ(list[1], newest);
  EXPECT_EQ(list[2].title, "Song 0");
  EXPECT_EQ(list.back().title, "Song 497");
}

TEST_F(WishlistManagerTest, unreadableDocumentIsKeptAsideBeforeTheNextAddOverwritesIt) {
  struct Case {
    const char* what;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"fractional seconds",
       R"([{"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","date":"2025-03-01T12:34:56.5Z","title":"T","artist":"A","channelName":""}])"},
      {"not JSON", "\x00\xff garbage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own defaults and manager, so a backup written in one case cannot be
    // mistaken for the next case's backup.
    platform::UserDefaults d{QString()};
    WishlistManager m{d};
    d.setData(QStringLiteral("wishlist"), c.bytes);

    const auto first = entry("First");
    m.add(first);
    EXPECT_EQ(d.data(QStringLiteral("wishlist_unreadable_backup")), c.bytes);
    const auto list = WishlistLogic::decode(d.data(QStringLiteral("wishlist"))->toStdString());
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, std::vector<WishlistEntry>{first}) << "an unreadable list reads as empty";

    // By now the list is readable, so this add must not overwrite the backup taken from the bad
    // bytes.
    m.add(entry("Second"));
    EXPECT_EQ(d.data(QStringLiteral("wishlist_unreadable_backup")), c.bytes)
        << "a readable list leaves the backup alone";
  }

  // A value of another kind than data is kept too.
  defaults.setString(QStringLiteral("wishlist"), QStringLiteral("oops"));
  // Uses the fixture's defaults: the key holds a string rather than data, and the backup keeps it
  // as that JSON string.
  manager.add(entry("X"));
  EXPECT_EQ(defaults.json(QStringLiteral("wishlist_unreadable_backup")), boost::json::value("oops"));
}

}  // namespace wishlist_manager_tests
}  // namespace
