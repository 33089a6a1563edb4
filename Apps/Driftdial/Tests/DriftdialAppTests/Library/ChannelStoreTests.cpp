/*
 * Checks how a ChannelStore picks its starting catalogue, either a cache file in a temporary
 * folder or the built-in table from embeddedChannels(). It also checks when a download from a
 * FakeHttpServer replaces that catalogue and the cache file. Each test gets a fresh folder, server
 * and HTTP client. The server's reply is set before refresh() or refreshFromServer() runs, and
 * QCoro::waitFor or waitUntil turns the event loop until the result arrives.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>

#include "Driftdial/Library/ChannelStore.hpp"
#include "DriftdialCore/Library/EmbeddedChannels.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/Testing/FakeHttpServer.hpp"
#include "Platform/Testing/ProcessMemory.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

using driftdial::ChannelStore;
using platform::testing::FakeHttpServer;
using platform::testing::waitUntil;

namespace {

// A valid one-channel document; the channel's name tells the versions apart.
QByteArray listJson(qint64 version, const QByteArray& name = "P1") {
  // The version goes in as a number, so zero and negatives give documents such as
  // {"version":-3,...}. The name goes in raw, so a name of maxListBytes characters gives valid
  // JSON that is larger than the cap.
  return R"({"version":)" + QByteArray::number(version) +
         R"(,"countries":[{"code":"SE","flag":"🇸🇪","broadcaster":"Sveriges Radio","channels":[)"
         R"({"id":"se_p1","name":")" +
         name +
         R"(","streamURL":"https://example.invalid/p1.m3u8",)"
         R"("category":"National","isHLS":true}]}]})";
}

class ChannelStoreTest : public ::testing::Test {
 protected:
  // Every path below is built from dir_, so a folder that failed to be created would make each
  // check meaningless.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  // The cache sits in a Driftdial subfolder, so writeCache must create that folder first; the
  // failed-write test puts a plain file there instead.
  QString cachePath() const { return dir_.filePath(QStringLiteral("Driftdial/channels.json")); }
  void writeCache(const QByteArray& bytes) const {
    QDir().mkpath(dir_.filePath(QStringLiteral("Driftdial")));
    QFile file(cachePath());
    // An ASSERT in a void helper returns only from the helper, so the calling test carries on
    // after a failed open.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  QByteArray cacheBytes() const {
    QFile file(cachePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
  }
  // Tests read countries() straight after construction, so the starting catalogue is chosen by the
  // time the constructor returns.
  std::unique_ptr<ChannelStore> makeStore() {
    return std::make_unique<ChannelStore>(cachePath(), server_.url(QStringLiteral("/channels.json")), http_);
  }
  // Returns "" when there is no country or the first country has no channels, so the comparison
  // fails instead of indexing past the end.
  static std::string firstName(const ChannelStore& store) {
    return store.countries().empty() || store.countries()[0].channels.empty() ? ""
                                                                              : store.countries()[0].channels[0].name;
  }

  // Members are built in declaration order, so the Qt application exists before the server and
  // client and is destroyed last.
  platform::testing::ApplicationGuard app_;
  QTemporaryDir dir_;
  FakeHttpServer server_;
  platform::HttpClient http_;
};

// A cached version of 0 is still used at startup, which shows the version only matters when a
// download is judged.
TEST_F(ChannelStoreTest, startsFromAUsableCacheWhateverItsVersionElseFromTheBuiltInTable) {
  struct Case {
    const char* label;
    std::optional<QByteArray> cache;
    bool builtIn;
  };
  const Case cases[] = {
      {"no cache", std::nullopt, true},
      {"corrupt cache", QByteArray(R"({"version":3,"countries":[)"), true},
      {"cache version 9", listJson(9, "Cached"), false},
      {"cache version 0", listJson(0, "Cached"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears the previous case's file so no case starts from another case's cache.
    QFile::remove(cachePath());
    if (c.cache) writeCache(*c.cache);
    auto store = makeStore();
    if (c.builtIn) {
      EXPECT_EQ(store->countries(), driftdial::embeddedChannels());
    } else {
      EXPECT_EQ(firstName(*store), "Cached");
    }
  }
}

TEST_F(ChannelStoreTest, oversizedCacheIsNotReadAndTheBuiltInTableServes) {
  // A usable list padded past the download's cap, then a sparse 1 GB file:
  // neither may be read into memory.
  QByteArray padded = listJson(9, "Cached");
  // Trailing spaces keep the JSON valid but push the file past the cap by the document's own
  // length.
  padded.append(QByteArray(ChannelStore::maxListBytes, ' '));
  writeCache(padded);
  EXPECT_EQ(makeStore()->countries(), driftdial::embeddedChannels());

  QFile::remove(cachePath());
  writeCache(listJson(9, "Cached"));
  QFile huge(cachePath());
  // Extending to 1 GiB (1,073,741,824 bytes) keeps the valid list at the front, so only a size
  // check can reject it.
  ASSERT_TRUE(huge.resize(qint64{1} << 30));
  const auto peakBefore = platform::testing::peakResidentBytes();
  auto store = makeStore();
  EXPECT_EQ(store->countries(), driftdial::embeddedChannels());
  const auto growth = platform::testing::peakResidentBytes() - peakBefore;
  RecordProperty("peakGrowthBytes", std::to_string(growth));
  // Reading the whole gigabyte would raise peak resident memory by far more than this 256 MiB
  // bound.
  EXPECT_LT(growth, 256 * 1024 * 1024);

  // Version 2 is accepted even though the rejected cache said 9, because the comparison is against
  // the catalogue actually in use.
  server_.setReply("/channels.json", 200, listJson(2, "Fresh"));
  EXPECT_TRUE(QCoro::waitFor(store->refresh())) << "a download replaces the oversized cache";
  EXPECT_EQ(cacheBytes(), listJson(2, "Fresh"));
}

// A cached list of some kilobytes costs about that much to read: the room for
// it is sized to the file, not to the cap. Untouched room never becomes
// resident, so the process's peak address space is what shows it.
TEST_F(ChannelStoreTest, aSmallCacheIsReadWithoutRoomForTheCap) {
  writeCache(listJson(9, "Cached"));
  const auto peakBefore = platform::testing::processMemoryFigure("VmPeak");
  // A figure of 0 means VmPeak could not be read, so the growth check below would prove nothing.
  ASSERT_GT(peakBefore, 0) << "needs /proc/self/status";
  auto store = makeStore();
  EXPECT_EQ(firstName(*store), "Cached");
  const auto growth = platform::testing::processMemoryFigure("VmPeak") - peakBefore;
  RecordProperty("peakAddressSpaceGrowthBytes", std::to_string(growth));
  // VmPeak counts reserved address space, so a buffer sized to the cap would add about
  // maxListBytes even if it stayed untouched.
  EXPECT_LT(growth, ChannelStore::maxListBytes / 4);
}

// With no usable cache a download needs version 1 or more; with a cache it needs a version
// strictly greater (5 to 6 is accepted, 5 to 5 is not). A corrupt cache counts as none, and a
// wrong status, a wrong shape, a missing field or an oversized body is refused.
TEST_F(ChannelStoreTest, versionRuleDecidesWhetherADownloadReplacesTheCatalogue) {
  struct Case {
    const char* label;
    std::optional<QByteArray> cache;
    int status;
    QByteArray body;
    bool accepted;
  };
  const Case cases[] = {
      {"no cache, remote 1", std::nullopt, 200, listJson(1, "New"), true},
      {"no cache, remote 0", std::nullopt, 200, listJson(0, "New"), false},
      {"no cache, remote -3", std::nullopt, 200, listJson(-3, "New"), false},
      {"cache 5, remote 5", listJson(5, "Cached"), 200, listJson(5, "New"), false},
      {"cache 5, remote 4", listJson(5, "Cached"), 200, listJson(4, "New"), false},
      {"cache 5, remote 6", listJson(5, "Cached"), 200, listJson(6, "New"), true},
      {"cache 9, remote 3", listJson(9, "Cached"), 200, listJson(3, "New"), false},
      {"corrupt cache, remote 1", QByteArray("garbage"), 200, listJson(1, "New"), true},
      {"status 304", std::nullopt, 304, QByteArray(), false},
      {"status 404", std::nullopt, 404, listJson(7, "New"), false},
      {"status 500", std::nullopt, 500, listJson(7, "New"), false},
      {"JSON array", std::nullopt, 200, QByteArray(R"([{"version":7}])"), false},
      {"newer list past the size cap", std::nullopt, 200, listJson(7, QByteArray(ChannelStore::maxListBytes, 'x')),
       false},
      {"channel without isHLS", std::nullopt, 200, QByteArray(listJson(7, "New")).replace(R"(,"isHLS":true)", ""),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    QFile::remove(cachePath());
    if (c.cache) writeCache(*c.cache);
    // Taken before the store exists, so a refused download must also leave a missing cache
    // missing.
    const QByteArray before = cacheBytes();
    server_.setReply("/channels.json", c.status, c.body);
    auto store = makeStore();
    const auto startCountries = store->countries();
    int updates = 0;
    // Installed before refresh() so that a refused download calling it would be seen.
    store->onUpdate = [&updates] { ++updates; };

    EXPECT_EQ(QCoro::waitFor(store->refresh()), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(firstName(*store), "New");
      EXPECT_EQ(cacheBytes(), c.body);  // the bytes as received, not re-encoded
      EXPECT_EQ(updates, 1);
    } else {
      EXPECT_EQ(store->countries(), startCountries);
      EXPECT_EQ(cacheBytes(), before);
      EXPECT_EQ(updates, 0);
    }
  }
}

// updates is still 0 straight after the call, which shows onUpdate is never run synchronously; the
// handler is read only when the result is delivered.
TEST_F(ChannelStoreTest, refreshDeliversOnUpdateInALaterTurnOfTheMainLoop) {
  server_.setReply("/channels.json", 200, listJson(2, "New"));
  auto store = makeStore();
  int updates = 0;
  store->refreshFromServer();
  store->onUpdate = [&] {  // installed after the start, in the same turn: still in time
    EXPECT_EQ(firstName(*store), "New");
    ++updates;
  };
  EXPECT_EQ(updates, 0);
  ASSERT_TRUE(waitUntil([&] { return updates == 1; }));
  // Exactly one GET proves a single refresh makes a single request.
  EXPECT_EQ(server_.requestCount("/channels.json"), 1);
  EXPECT_EQ(server_.requests()[0].method, "GET");
}

TEST_F(ChannelStoreTest, cacheIsReplacedWholeWithoutTemporaryFilesLeft) {
  writeCache(listJson(1, "Cached"));
  server_.setReply("/channels.json", 200, listJson(2, "New"));
  auto store = makeStore();
  ASSERT_TRUE(QCoro::waitFor(store->refresh()));
  // QDir::Hidden also lists dot files, so a leftover temporary file from the replacement would
  // appear next to channels.json.
  EXPECT_EQ(QDir(dir_.filePath(QStringLiteral("Driftdial"))).entryList(QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("channels.json")});
  // A second store on the same path stands in for the next launch.
  EXPECT_EQ(firstName(*makeStore()), "New");  // the next launch starts from it
}

TEST_F(ChannelStoreTest, failedCacheWriteStillUpdatesThisRun) {
  // A file where the application folder belongs (permissions do not stop root).
  QFile blocker(dir_.filePath(QStringLiteral("Driftdial")));
  // The blocker makes the cache folder impossible to create, yet refresh still reports true and
  // the in-memory catalogue changes.
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  server_.setReply("/channels.json", 200, listJson(4, "New"));
  auto store = makeStore();
  int updates = 0;
  store->onUpdate = [&updates] { ++updates; };
  EXPECT_TRUE(QCoro::waitFor(store->refresh()));
  EXPECT_EQ(firstName(*store), "New");
  EXPECT_EQ(updates, 1);
}

TEST_F(ChannelStoreTest, unreachableOrUnconfiguredEndpointChangesNothing) {
  // An empty QUrl and a path the server was given no reply for must both leave the built-in
  // catalogue and fire nothing.
  for (const QUrl& url : {QUrl(), server_.url(QStringLiteral("/missing.json"))}) {
    ChannelStore store(cachePath(), url, http_);
    int updates = 0;
    store.onUpdate = [&updates] { ++updates; };
    EXPECT_FALSE(QCoro::waitFor(store.refresh()));
    EXPECT_EQ(store.countries(), driftdial::embeddedChannels());
    EXPECT_EQ(updates, 0);
  }
}

}  // namespace
