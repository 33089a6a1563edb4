/*
 * Tests FavoritesManager over a fake cloud key-value store, a local UserDefaults mirror and a
 * ChannelStore with no cache and no endpoint, so ids resolve against the built-in catalogue. The
 * list lives under the same key in both stores. Reads prefer the cloud value when it is a list of
 * texts and otherwise fall back to the mirror. Each change writes both stores and fires onUpdate
 * once. External change notifications copy the cloud list into the mirror only for sync reasons.
 * The last two tests use a file-backed cloud store, whose file is changed by another process or
 * behind the store's back.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <boost/json/parse.hpp>

#include "Driftdial/Library/ChannelStore.hpp"
#include "Driftdial/Library/FavoritesManager.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/Testing/FakeUbiquitousKeyValueStore.hpp"
#include "Platform/UbiquitousKeyValueStore/FileUbiquitousKeyValueStore.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"

using driftdial::FavoritesManager;
using Reason = platform::UbiquitousKeyValueStore::ChangeReason;
using Ids = std::vector<std::string>;

namespace {

// Both stores are read and written under this key.
const QString kKey = QStringLiteral("favorites");

class FavoritesManagerTest : public ::testing::Test {
 protected:
  FavoritesManagerTest() {
    // Hooked in the constructor, before any test body runs, so updates_ counts every report.
    manager_.onUpdate = [this] { ++updates_; };
  }

  platform::testing::ApplicationGuard app_;
  QTemporaryDir dir_;
  platform::HttpClient http_;
  // No cache and no endpoint: the built-in catalogue.
  driftdial::ChannelStore channels_{dir_.filePath(QStringLiteral("channels.json")), QUrl(), http_};
  platform::testing::FakeUbiquitousKeyValueStore cloud_;
  platform::UserDefaults local_{QString()};
  // Declared after the three stores it takes, so they are built before it and destroyed after it.
  FavoritesManager manager_{cloud_, local_, channels_};
  int updates_ = 0;
};

TEST_F(FavoritesManagerTest, toggleWritesBothStoresAndFiresOnceEachTime) {
  EXPECT_TRUE(manager_.favoriteIds().empty());
  manager_.toggleFavorite("se_p1");
  EXPECT_EQ(local_.stringArray(kKey), QStringList{QStringLiteral("se_p1")});
  EXPECT_EQ(cloud_.stringArray(kKey), QStringList{QStringLiteral("se_p1")});
  EXPECT_EQ(updates_, 1);

  // The cloud still holds se_p1 while the mirror does not; the toggle goes by the cloud value and
  // writes the same empty list to both, overwriting dk_p1.
  local_.setStringArray(kKey, {QStringLiteral("dk_p1")});  // a mirror out of step
  manager_.toggleFavorite("se_p1");
  EXPECT_EQ(cloud_.stringArray(kKey), QStringList());
  EXPECT_EQ(local_.stringArray(kKey), QStringList());
  EXPECT_EQ(manager_.favoriteIds(), Ids{});
  EXPECT_EQ(updates_, 2);
}

TEST_F(FavoritesManagerTest, addingAPresentIdWritesAndFiresNothing) {
  manager_.addFavorite("se_p1");
  // writeCount is taken after the first add, so an unchanged count means the duplicate add wrote
  // nothing.
  const int writes = cloud_.writeCount;
  manager_.addFavorite("se_p1");
  EXPECT_EQ(cloud_.writeCount, writes);
  EXPECT_EQ(updates_, 1);
}

TEST_F(FavoritesManagerTest, cloudValueWinsOverTheMirrorWhenItIsAListOfTexts) {
  struct Case {
    const char* label;
    std::optional<const char*> cloud;
    Ids expected;
  };
  // An empty cloud list wins and hides the mirror. A list holding a number, or a bare text, is not
  // a list of texts, so the mirror's no_nrk_p1+ is read instead.
  const Case cases[] = {
      {"no cloud value", std::nullopt, {"no_nrk_p1+"}}, {"cloud list", R"(["se_p2","at_ö1"])", {"se_p2", "at_ö1"}},
      {"empty cloud list hides the mirror", "[]", {}},  {"cloud list with a number", R"(["se_p2",3])", {"no_nrk_p1+"}},
      {"cloud text", R"("se_p2")", {"no_nrk_p1+"}},
  };
  local_.setStringArray(kKey, {QStringLiteral("no_nrk_p1+")});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // nullopt clears the cloud value, which makes the mirror the only source.
    cloud_.setRemoteValue(kKey, c.cloud ? std::optional(boost::json::parse(*c.cloud)) : std::nullopt);
    EXPECT_EQ(manager_.favoriteIds(), c.expected);
  }
}

TEST_F(FavoritesManagerTest, favoriteChannelsResolveInStoredOrderAgainstTheCatalogue) {
  // Unknown ids are dropped from the resolved list but kept in storage, and duplicates resolve
  // twice, so four ids give three channels.
  cloud_.setRemoteValue(kKey, boost::json::parse(R"(["gb_radio_1","xx_nothing","se_p1","se_p1"])"));
  const auto favorites = manager_.favoriteChannels();
  ASSERT_EQ(favorites.size(), 3u);
  EXPECT_EQ(favorites[0].channel.id, "gb_radio_1");
  EXPECT_EQ(favorites[0].country.code, "GB");
  EXPECT_EQ(favorites[1].channel.id, "se_p1");
  EXPECT_EQ(favorites[1].country.code, "SE");
  EXPECT_EQ(favorites[2].channel.id, "se_p1");
  // Toggling a present id removes every copy of it and leaves the unknown id in place.
  manager_.toggleFavorite("se_p1");  // removes both
  EXPECT_EQ(manager_.favoriteIds(), (Ids{"gb_radio_1", "xx_nothing"}));
}

TEST_F(FavoritesManagerTest, externalChangesOfFavoritesReachTheMirrorOnlyForSyncReasons) {
  struct Case {
    const char* label;
    Reason reason;
    QStringList keys;
    const char* cloud;
    bool mirrored;
    bool fires;
  };
  // Initial sync still counts when other keys come with favorites. Quota and account changes
  // neither mirror nor fire. A cloud value that is not a text list fires but does not mirror.
  const Case cases[] = {
      {"server change", Reason::ServerChange, {kKey}, R"(["se_p3"])", true, true},
      {"initial sync", Reason::InitialSyncChange, {QStringLiteral("other"), kKey}, R"(["se_p3"])", true, true},
      {"quota violation", Reason::QuotaViolationChange, {kKey}, R"(["se_p3"])", false, false},
      {"account change", Reason::AccountChange, {kKey}, R"(["se_p3"])", false, false},
      {"other keys only", Reason::ServerChange, {QStringLiteral("volume")}, R"(["se_p3"])", false, false},
      {"cloud value not a text list", Reason::ServerChange, {kKey}, R"({"a":1})", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Resetting the mirror and the counter keeps each case independent of the one before.
    local_.setStringArray(kKey, {QStringLiteral("se_p1")});
    updates_ = 0;
    cloud_.setRemoteValue(kKey, boost::json::parse(c.cloud));
    cloud_.postExternalChange(c.reason, c.keys);
    // Checked straight after posting, with no event loop turn, so the notification is handled
    // before postExternalChange returns.
    EXPECT_EQ(local_.stringArray(kKey),
              c.mirrored ? QStringList{QStringLiteral("se_p3")} : QStringList{QStringLiteral("se_p1")});
    EXPECT_EQ(updates_, c.fires ? 1 : 0);
  }
}

TEST_F(FavoritesManagerTest, anotherMachinesListArrivesThroughTheCloudFileIntoTheMirror) {
  platform::FileUbiquitousKeyValueStore cloud(dir_.filePath(QStringLiteral("cloud.json")));
  platform::UserDefaults local{QString()};
  FavoritesManager manager(cloud, local, channels_);
  int updates = 0;
  manager.onUpdate = [&updates] { ++updates; };
  manager.toggleFavorite("se_p1");
  ASSERT_EQ(updates, 1);

  // A sync tool replaces the file atomically.
  QProcess sync;
  // The shell writes to "<path>.new" and then renames it over the file, replacing it in one step;
  // "sh" fills $0, the JSON fills $1 and the path fills $2.
  sync.start(QStringLiteral("sh"),
             {QStringLiteral("-c"), QStringLiteral("printf '%s' \"$1\" > \"$2.new\" && mv \"$2.new\" \"$2\""),
              QStringLiteral("sh"), QStringLiteral(R"({"favorites":["gb_radio_1","se_p1"]})"),
              dir_.filePath(QStringLiteral("cloud.json"))});
  // Turns the event loop until the file watcher notices the rename and the manager reports a
  // second time.
  ASSERT_TRUE(platform::testing::waitUntil([&] { return updates == 2; }));
  EXPECT_EQ(local.stringArray(kKey), QStringList({QStringLiteral("gb_radio_1"), QStringLiteral("se_p1")}));
  // gb_radio_1 comes first in the new list and resolves to the built-in catalogue's "Radio 1".
  EXPECT_EQ(manager.favoriteChannels().front().channel.name, "Radio 1");
}

TEST_F(FavoritesManagerTest, addingWhileAnotherMachinesListIsUnnoticedKeepsBothAndFiresOnce) {
  const QString cloudPath = dir_.filePath(QStringLiteral("cloud.json"));
  platform::FileUbiquitousKeyValueStore cloud(cloudPath);
  platform::UserDefaults local{QString()};
  FavoritesManager manager(cloud, local, channels_);
  int updates = 0;
  manager.onUpdate = [&updates] { ++updates; };
  manager.addFavorite("se_p1");
  ASSERT_EQ(updates, 1);

  // Another machine's list lands on disk; the watcher has not run yet.
  QFile file(cloudPath);
  // Overwrites the file in place, so the store has not yet seen the other list.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(R"({"favorites":["se_p1","gb_radio_1"]})");
  file.close();
  // The add merges with what is on disk: the other list keeps its order and no_nrk_p1 is appended,
  // not lost.
  manager.addFavorite("no_nrk_p1");

  const QStringList expected{QStringLiteral("se_p1"), QStringLiteral("gb_radio_1"), QStringLiteral("no_nrk_p1")};
  // A fresh store reads the file, showing the merge was written to disk and not only held in
  // memory.
  EXPECT_EQ(platform::FileUbiquitousKeyValueStore(cloudPath).stringArray(kKey), expected);
  EXPECT_EQ(local.stringArray(kKey), expected);
  EXPECT_EQ(updates, 2);
  // Nothing is left to report: not by a deferred report, nor by the watcher's reload.
  QCoreApplication::processEvents();
  cloud.reload();
  EXPECT_EQ(updates, 2);
  EXPECT_EQ(local.stringArray(kKey), expected);
}

}  // namespace
