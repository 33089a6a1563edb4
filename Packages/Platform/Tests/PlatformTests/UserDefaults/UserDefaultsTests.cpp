/*
 * Tests UserDefaults, a key-value store kept in memory and saved as JSON at the path given to its
 * constructor. Setters write through to the file, and a fresh instance on the same path reloads
 * it, which is how most tests check what reached disk. Reads convert only between compatible
 * types, and absent keys read as nullopt, false or zero. A corrupt file is kept aside on the first
 * write rather than overwritten. Failing writes are logged once and reported through
 * writeSucceededChanged. valueChanged fires only on real changes, and an empty path keeps
 * everything in memory.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <boost/json/parse.hpp>

#include "Platform/Testing/CapturedLog.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"

using platform::UserDefaults;

namespace {

class UserDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::ensureApplication();
    ASSERT_TRUE(dir_.isValid());
  }
  // The Driftdial subfolder does not exist until something writes, so the first write must create
  // it.
  QString path() const { return dir_.filePath(QStringLiteral("Driftdial/defaults.json")); }
  QByteArray fileBytes() const {
    QFile file(path());
    // A missing or unreadable file reads as empty bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  void writeFile(const QByteArray& bytes) const {
    // writeFile creates the folder and plants raw contents before a UserDefaults constructor reads
    // them.
    QDir().mkpath(QFileInfo(path()).absolutePath());
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  QTemporaryDir dir_;
};

TEST_F(UserDefaultsTest, everyTypeSurvivesAReload) {
  // The length is given explicitly because the bytes begin with a NUL, which would otherwise end
  // the array.
  const QByteArray bytes("\x00\xff\x10 wishlist", 13);
  // 2^62 + 1 needs 63 significant bits, but a double keeps 53, so a trip through double would drop
  // the final 1.
  const qint64 big = (qint64(1) << 62) + 1;  // beyond double precision
  {
    UserDefaults defaults(path());
    defaults.setString(QStringLiteral("homeCountry"), QStringLiteral("SE"));
    defaults.setBool(QStringLiteral("resumeLastChannel"), true);
    defaults.setInteger(QStringLiteral("big"), big);
    defaults.setDouble(QStringLiteral("spotify_token_expires_at"), 1765550000.25);
    // The empty QString in the middle must come back as an empty element, not be dropped.
    defaults.setStringArray(QStringLiteral("hotkeyChannels"),
                            {QStringLiteral("at_ö1"), QString(), QStringLiteral("no_nrk_p1+")});
    defaults.setData(QStringLiteral("wishlist"), bytes);
    defaults.setJson(QStringLiteral("doc"), boost::json::parse(R"({"a":[1,2,{"b":null}]})"));
    EXPECT_TRUE(defaults.lastWriteSucceeded());
  }
  UserDefaults reloaded(path());
  EXPECT_EQ(reloaded.string(QStringLiteral("homeCountry")), QStringLiteral("SE"));
  EXPECT_TRUE(reloaded.boolean(QStringLiteral("resumeLastChannel")));
  EXPECT_EQ(reloaded.integer(QStringLiteral("big")), big);
  EXPECT_DOUBLE_EQ(reloaded.doubleValue(QStringLiteral("spotify_token_expires_at")), 1765550000.25);
  EXPECT_EQ(reloaded.stringArray(QStringLiteral("hotkeyChannels")),
            QStringList({QStringLiteral("at_ö1"), QString(), QStringLiteral("no_nrk_p1+")}));
  EXPECT_EQ(reloaded.data(QStringLiteral("wishlist")), bytes);
  EXPECT_EQ(reloaded.json(QStringLiteral("doc")), boost::json::parse(R"({"a":[1,2,{"b":null}]})"));
  // The file is plain JSON a person can read.
  EXPECT_TRUE(fileBytes().contains("\"homeCountry\":\"SE\""));
}

TEST_F(UserDefaultsTest, absentKeysReadAsNothingFalseAndZero) {
  UserDefaults defaults(path());
  const QString key = QStringLiteral("missing");
  // Optional readers answer nullopt for an absent key, and boolean, integer and doubleValue answer
  // false or zero.
  EXPECT_FALSE(defaults.contains(key));
  EXPECT_EQ(defaults.string(key), std::nullopt);
  EXPECT_FALSE(defaults.boolean(key));
  EXPECT_EQ(defaults.integer(key), 0);
  EXPECT_EQ(defaults.doubleValue(key), 0.0);
  EXPECT_EQ(defaults.stringArray(key), std::nullopt);
  EXPECT_EQ(defaults.data(key), std::nullopt);
  EXPECT_EQ(defaults.json(key), std::nullopt);
  EXPECT_FALSE(QFile::exists(path()));  // reading never creates the file
}

TEST_F(UserDefaultsTest, readsConvertBetweenCompatibleTypesOnly) {
  // Numbers and true read as true, 1 and 1.0 across the numeric readers. -2.9 truncates to -2. The
  // text "5" gives no number. 1e300 gives integer 0, not an out-of-range cast. An array with a
  // number in it is no string array, but an empty array is one.
  writeFile(R"({"t":true,"i":7,"d":-2.9,"s":"5","mixed":["a",1],"empty":[],"huge":1e300,
               "badData":{"$data":"!!!"}})");
  UserDefaults defaults(path());
  struct Case {
    const char* key;
    bool b;
    std::int64_t i;
    double d;
    bool hasString;
    bool hasArray;
  };
  const Case cases[] = {
      {"t", true, 1, 1.0, false, false},      {"i", true, 7, 7.0, false, false},
      {"d", true, -2, -2.9, false, false},    {"s", false, 0, 0.0, true, false},
      {"mixed", false, 0, 0.0, false, false},  // one non-text element: not a string array
      {"empty", false, 0, 0.0, false, true},  {"huge", true, 0, 1e300, false, false},  // no undefined cast to int64
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const QString key = QString::fromUtf8(c.key);
    EXPECT_EQ(defaults.boolean(key), c.b);
    EXPECT_EQ(defaults.integer(key), c.i);
    EXPECT_DOUBLE_EQ(defaults.doubleValue(key), c.d);
    EXPECT_EQ(defaults.string(key).has_value(), c.hasString);
    EXPECT_EQ(defaults.stringArray(key).has_value(), c.hasArray);
    EXPECT_EQ(defaults.data(key), std::nullopt);
  }
  // badData has the {"$data": ...} shape used for binary values, but its text does not decode, so
  // data() answers nothing.
  EXPECT_EQ(defaults.data(QStringLiteral("badData")), std::nullopt);
}

TEST_F(UserDefaultsTest, corruptFileIsKeptAsideOnFirstWriteNotOverwritten) {
  // The JSON breaks off after the first member, so the file does not parse.
  const QByteArray corrupt = R"({"favorites":["se_p1"], truncated)";
  writeFile(corrupt);
  UserDefaults defaults(path());
  EXPECT_FALSE(defaults.contains(QStringLiteral("favorites")));
  // Loading never touches the file, so a corrupt file survives as long as nothing is set.
  EXPECT_EQ(fileBytes(), corrupt);  // loading alone changes nothing

  // The first write moves the corrupt bytes to a defaults.json.corrupt-* file and then writes a
  // fresh file holding only what is in memory.
  defaults.setBool(QStringLiteral("hasSeenWelcome"), true);
  ASSERT_TRUE(defaults.lastWriteSucceeded());
  EXPECT_TRUE(UserDefaults(path()).boolean(QStringLiteral("hasSeenWelcome")));

  const QStringList aside =
      QDir(QFileInfo(path()).absolutePath()).entryList({QStringLiteral("defaults.json.corrupt-*")}, QDir::Files);
  ASSERT_EQ(aside.size(), 1);
  QFile kept(QFileInfo(path()).absolutePath() + QLatin1Char('/') + aside.first());
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), corrupt);
}

TEST_F(UserDefaultsTest, topLevelArrayCountsAsCorrupt) {
  // A top-level array parses as JSON but is no object, so the first write keeps it aside like any
  // corrupt file.
  writeFile("[1,2,3]");
  UserDefaults defaults(path());
  defaults.setInteger(QStringLiteral("bufferSizeMinutes"), 30);
  EXPECT_EQ(
      QDir(QFileInfo(path()).absolutePath()).entryList({QStringLiteral("defaults.json.corrupt-*")}, QDir::Files).size(),
      1);
}

TEST_F(UserDefaultsTest, writesLeaveNoTemporaryFilesBehind) {
  UserDefaults defaults(path());
  // Twenty writes in a row. Listing hidden files too would reveal any temporary file left behind.
  for (int i = 0; i < 20; ++i) defaults.setInteger(QStringLiteral("n"), i);
  EXPECT_EQ(QDir(QFileInfo(path()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("defaults.json")});
  EXPECT_EQ(UserDefaults(path()).integer(QStringLiteral("n")), 19);
}

// Five calls give three emissions: the first set, the change to se_p1, and the remove. Setting the
// same value and removing an absent key emit nothing.
TEST_F(UserDefaultsTest, changeSignalFiresOnlyForRealChanges) {
  UserDefaults defaults(path());
  QSignalSpy spy(&defaults, &UserDefaults::valueChanged);
  defaults.setString(QStringLiteral("lastChannelId"), QStringLiteral("se_p3"));
  defaults.setString(QStringLiteral("lastChannelId"), QStringLiteral("se_p3"));  // same value
  defaults.remove(QStringLiteral("absent"));                                     // nothing to remove
  defaults.setString(QStringLiteral("lastChannelId"), QStringLiteral("se_p1"));
  defaults.remove(QStringLiteral("lastChannelId"));
  ASSERT_EQ(spy.count(), 3);
  for (const auto& args : spy) EXPECT_EQ(args.at(0).toString(), QStringLiteral("lastChannelId"));
  EXPECT_FALSE(defaults.contains(QStringLiteral("lastChannelId")));
}

TEST_F(UserDefaultsTest, unwritableLocationKeepsValuesInMemoryAndReportsIt) {
  // A file where the folder should be (permissions do not stop root).
  QFile blocker(dir_.filePath(QStringLiteral("Driftdial")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  UserDefaults defaults(path());
  defaults.setString(QStringLiteral("homeCountry"), QStringLiteral("NO"));
  EXPECT_FALSE(defaults.lastWriteSucceeded());
  // The value is still readable from memory, even though the write failed.
  EXPECT_EQ(defaults.string(QStringLiteral("homeCountry")), QStringLiteral("NO"));
}

TEST_F(UserDefaultsTest, failingWritesAreSaidOnceAndTheirEndIsSignalled) {
  // The settings file replaced by a folder: every write fails until it goes.
  ASSERT_TRUE(QDir().mkpath(path()));
  UserDefaults defaults(path());
  QSignalSpy turns(&defaults, &UserDefaults::writeSucceededChanged);
  {
    platform::testing::CapturedLog log("driftdial.platform.storage");
    defaults.setString(QStringLiteral("homeCountry"), QStringLiteral("NO"));
    defaults.setBool(QStringLiteral("showNotifications"), true);
    defaults.setInteger(QStringLiteral("volume"), 3);
    EXPECT_FALSE(defaults.lastWriteSucceeded());
    const QStringList failures = log.lines().filter(QStringLiteral("Cannot write"));
    // Three failing writes produce a single "Cannot write" log line, which names the path.
    ASSERT_EQ(failures.size(), 1) << "said once, not at every change";
    EXPECT_TRUE(failures.first().contains(path()));
  }
  ASSERT_EQ(turns.size(), 1);
  // writeSucceededChanged fires false once, on the first failure, and then true at the first
  // success.
  EXPECT_EQ(turns[0][0].toBool(), false);
  EXPECT_TRUE(QFileInfo(path()).isDir()) << "the folder is never moved or removed";

  ASSERT_TRUE(QDir(path()).removeRecursively());
  defaults.setInteger(QStringLiteral("volume"), 4);
  EXPECT_TRUE(defaults.lastWriteSucceeded());
  ASSERT_EQ(turns.size(), 2);
  EXPECT_EQ(turns[1][0].toBool(), true);
  // homeCountry was set only while writes failed, yet it reaches the file with the next successful
  // write.
  EXPECT_EQ(UserDefaults(path()).string(QStringLiteral("homeCountry")), QStringLiteral("NO"))
      << "the next write carries every change kept in memory";
}

TEST_F(UserDefaultsTest, nonFiniteDoubleIsNotWrittenAsInvalidJson) {
  UserDefaults defaults(path());
  defaults.setDouble(QStringLiteral("x"), 1.5);
  // Setting NaN removes the key instead of storing it, so 1.5 does not stay behind either.
  defaults.setDouble(QStringLiteral("x"), std::numeric_limits<double>::quiet_NaN());
  EXPECT_FALSE(defaults.contains(QStringLiteral("x")));
  EXPECT_NO_THROW(boost::json::parse(fileBytes().toStdString()));
}

TEST_F(UserDefaultsTest, numberBeyondDoubleRangeInTheFileCostsOnlyItself) {
  // Read naively it is infinity, written back as "-Infinity": the next start would find the file corrupt.
  writeFile(R"({"volume":-1e400,"list":[1e999],"homeCountry":"NO"})");
  {
    UserDefaults defaults(path());
    // The out-of-range value reads as 0.0.
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("volume")), 0.0);
    defaults.setBool(QStringLiteral("notificationsEnabled"), true);
  }
  EXPECT_NO_THROW(boost::json::parse(fileBytes().toStdString())) << fileBytes().toStdString();
  UserDefaults reread(path());
  EXPECT_EQ(reread.string(QStringLiteral("homeCountry")), QStringLiteral("NO"));
  EXPECT_TRUE(reread.boolean(QStringLiteral("notificationsEnabled")));
  // The reread file is whole, so no corrupt-* copy is made and the other keys survive.
  EXPECT_EQ(QDir(dir_.filePath(QStringLiteral("Driftdial"))).entryList({QStringLiteral("*.corrupt-*")}).size(), 0);
}

TEST_F(UserDefaultsTest, emptyPathKeepsEverythingInMemory) {
  // An empty path means nothing is ever written. Writes still report success, and the temporary
  // folder stays empty.
  UserDefaults defaults{QString()};
  defaults.setBool(QStringLiteral("notificationsEnabled"), true);
  EXPECT_TRUE(defaults.boolean(QStringLiteral("notificationsEnabled")));
  EXPECT_TRUE(defaults.lastWriteSucceeded());
  EXPECT_TRUE(QDir(dir_.path()).isEmpty());
}

TEST_F(UserDefaultsTest, sharedInstanceUsesTheXdgConfigFolder) {
  // XDG_CONFIG_HOME points at the temporary folder, so the shared path must be
  // Driftdial/defaults.json inside it, the same as path().
  qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
  EXPECT_EQ(UserDefaults::defaultFilePath(), path());
}

}  // namespace
