/*
 * Tests a key-value store kept in a JSON file that other processes may rewrite. Each test uses
 * cloud.json in a fresh temporary folder, often writes it from a separate sh process, and watches
 * didChangeExternally through a QSignalSpy whose first argument is the reason and whose second is
 * the list of changed keys. The store's own writes raise no signal. Changes made by others are
 * reported from the event loop, as ServerChange, or as InitialSyncChange when the file first
 * appears, while reads see the rewritten file at once.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <boost/json/parse.hpp>

#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/UbiquitousKeyValueStore/FileUbiquitousKeyValueStore.hpp"

using platform::FileUbiquitousKeyValueStore;
using platform::UbiquitousKeyValueStore;
using Reason = UbiquitousKeyValueStore::ChangeReason;
using platform::testing::waitUntil;

namespace {

class FileUbiquitousKeyValueStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString path() const { return dir_.filePath(QStringLiteral("cloud.json")); }

  // Another program writing the file: atomically (temp + rename) or in place.
  void writeFromOtherProcess(const QByteArray& json, bool atomic = true) {
    QProcess process;
    // The JSON and the path go in as positional parameters $1 and $2 after a dummy $0, so the JSON
    // is never read as shell text. The atomic form writes a sibling .tmp file and renames it over
    // the target.
    const QString script = atomic ? QStringLiteral("printf '%s' \"$1\" > \"$2.tmp\" && mv \"$2.tmp\" \"$2\"")
                                  : QStringLiteral("printf '%s' \"$1\" > \"$2\"");
    process.start(QStringLiteral("sh"),
                  {QStringLiteral("-c"), script, QStringLiteral("sh"), QString::fromUtf8(json), path()});
    // Polling the state keeps the Qt event loop running while the child works.
    ASSERT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }));
    ASSERT_EQ(process.exitCode(), 0);
  }

  platform::testing::ApplicationGuard app_;
  QTemporaryDir dir_;
};

TEST_F(FileUbiquitousKeyValueStoreTest, valuesPersistAndOwnWritesRaiseNoChange) {
  FileUbiquitousKeyValueStore store(path());
  QSignalSpy spy(&store, &UbiquitousKeyValueStore::didChangeExternally);
  store.setStringArray(QStringLiteral("favorites"),
                       {QStringLiteral("se_p1"), QStringLiteral("gb_hereford_&_worcester")});
  // reload after an own write finds nothing new, so no signal follows, and a second store reading
  // the file shows the value reached the disk.
  store.reload();
  EXPECT_EQ(spy.count(), 0);
  EXPECT_EQ(FileUbiquitousKeyValueStore(path()).stringArray(QStringLiteral("favorites")),
            QStringList({QStringLiteral("se_p1"), QStringLiteral("gb_hereford_&_worcester")}));
}

TEST_F(FileUbiquitousKeyValueStoreTest, atomicRewriteByAnotherProcessIsAServerChangeOfTheChangedKeysOnly) {
  writeFromOtherProcess(R"({"favorites":["se_p1"],"other":1})");
  FileUbiquitousKeyValueStore store(path());
  QSignalSpy spy(&store, &UbiquitousKeyValueStore::didChangeExternally);

  writeFromOtherProcess(R"({"favorites":["se_p1","no_nrk_p1+"],"other":1,"added":true})");
  ASSERT_TRUE(waitUntil([&] { return spy.count() > 0; }));
  EXPECT_EQ(spy.first().at(0).value<Reason>(), Reason::ServerChange);
  QStringList keys = spy.first().at(1).toStringList();
  keys.sort();
  // Only keys whose values differ are reported: "other" is unchanged, "added" is new and
  // "favorites" grew. The list has no fixed order, so it is sorted first.
  EXPECT_EQ(keys, QStringList({QStringLiteral("added"), QStringLiteral("favorites")}));
  EXPECT_EQ(store.stringArray(QStringLiteral("favorites")),
            QStringList({QStringLiteral("se_p1"), QStringLiteral("no_nrk_p1+")}));

  // The watch survives the rename: a second rewrite is seen too, also in place.
  writeFromOtherProcess(R"({"favorites":[],"other":1,"added":true})", false);
  ASSERT_TRUE(waitUntil([&] { return store.stringArray(QStringLiteral("favorites")) == QStringList(); }));
}

TEST_F(FileUbiquitousKeyValueStoreTest, fileAppearingForTheFirstTimeIsTheInitialSync) {
  FileUbiquitousKeyValueStore store(path());
  QSignalSpy spy(&store, &UbiquitousKeyValueStore::didChangeExternally);
  writeFromOtherProcess(R"({"favorites":["dk_p1"]})");
  ASSERT_TRUE(waitUntil([&] { return spy.count() > 0; }));
  // No file existed when the store was built, so the first file seen is reported as
  // InitialSyncChange, with its keys.
  EXPECT_EQ(spy.first().at(0).value<Reason>(), Reason::InitialSyncChange);
  EXPECT_EQ(spy.first().at(1).toStringList(), QStringList{QStringLiteral("favorites")});
}

TEST_F(FileUbiquitousKeyValueStoreTest, corruptRewriteIsIgnoredAndKeptAsideOnNextWrite) {
  writeFromOtherProcess(R"({"favorites":["se_p1"]})");
  FileUbiquitousKeyValueStore store(path());
  QSignalSpy spy(&store, &UbiquitousKeyValueStore::didChangeExternally);
  // Cut-off JSON: reload keeps the last good values and raises nothing.
  writeFromOtherProcess(R"({"favorites":["se_p1", tru)");
  store.reload();
  EXPECT_EQ(spy.count(), 0);
  EXPECT_EQ(store.stringArray(QStringLiteral("favorites")), QStringList{QStringLiteral("se_p1")});

  store.setStringArray(QStringLiteral("favorites"), {QStringLiteral("se_p2")});
  EXPECT_EQ(FileUbiquitousKeyValueStore(path()).stringArray(QStringLiteral("favorites")),
            QStringList{QStringLiteral("se_p2")});
  // The next own write replaces the corrupt file with a good one and keeps exactly one copy of the
  // bad content under a cloud.json.corrupt- name.
  EXPECT_EQ(QDir(dir_.path()).entryList({QStringLiteral("cloud.json.corrupt-*")}, QDir::Files).size(), 1);
}

TEST_F(FileUbiquitousKeyValueStoreTest, ownWriteKeepsAChangeNotYetNoticedAndReportsItOnlyAfterwards) {
  writeFromOtherProcess(R"({"a":1,"mine":0})");
  FileUbiquitousKeyValueStore store(path());
  QSignalSpy spy(&store, &UbiquitousKeyValueStore::didChangeExternally);
  // Written directly, before the watcher's event is handled; "mine" is written over by us next.
  QFile file(path());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(R"({"a":1,"fromElsewhere":"x","mine":1})");
  file.close();
  // setValue merges with the file as it is now: "fromElsewhere" survives, and "mine" takes our 2,
  // not the file's 1.
  store.setValue(QStringLiteral("mine"), boost::json::value(2));
  // A listener writing back from inside our write would interleave two writes.
  EXPECT_EQ(spy.count(), 0) << "no report from inside the write";

  ASSERT_TRUE(waitUntil([&] { return spy.count() > 0; }));
  // Only the key changed by the other write is reported: "mine" was our own change, and "a" did
  // not change.
  EXPECT_EQ(spy.first().at(1).toStringList(), QStringList{QStringLiteral("fromElsewhere")});
  FileUbiquitousKeyValueStore reread(path());
  EXPECT_EQ(reread.value(QStringLiteral("fromElsewhere")), boost::json::value("x"));
  EXPECT_EQ(reread.value(QStringLiteral("mine")), boost::json::value(2));
}

TEST_F(FileUbiquitousKeyValueStoreTest, readsSeeARewriteAtOnceAndReportItFromTheEventLoop) {
  writeFromOtherProcess(R"({"favorites":["se_p1"]})");
  FileUbiquitousKeyValueStore store(path());
  QSignalSpy spy(&store, &UbiquitousKeyValueStore::didChangeExternally);
  // Written directly, so no event loop runs before the read.
  QFile file(path());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(R"({"favorites":["se_p1","dk_p1"]})");
  file.close();
  // The read returns the new list before any event is processed, yet the signal waits for the
  // event loop.
  EXPECT_EQ(store.stringArray(QStringLiteral("favorites")),
            QStringList({QStringLiteral("se_p1"), QStringLiteral("dk_p1")}));
  EXPECT_EQ(spy.count(), 0);
  ASSERT_TRUE(waitUntil([&] { return spy.count() > 0; }));
  EXPECT_EQ(spy.first().at(0).value<Reason>(), Reason::ServerChange);
  EXPECT_EQ(spy.first().at(1).toStringList(), QStringList{QStringLiteral("favorites")});
  QCoreApplication::processEvents();
  EXPECT_EQ(spy.count(), 1) << "the watcher's own reload finds nothing new";
}

// stringArray answers nullopt unless the value is an array made only of strings. An empty array is
// a valid empty list, and a missing key is nullopt too.
TEST_F(FileUbiquitousKeyValueStoreTest, stringArrayRejectsMixedArraysAndOtherTypes) {
  writeFromOtherProcess(R"({"mixed":["se_p1",3],"text":"se_p1","ok":[]})");
  FileUbiquitousKeyValueStore store(path());
  EXPECT_EQ(store.stringArray(QStringLiteral("mixed")), std::nullopt);
  EXPECT_EQ(store.stringArray(QStringLiteral("text")), std::nullopt);
  EXPECT_EQ(store.stringArray(QStringLiteral("ok")), QStringList());
  EXPECT_EQ(store.stringArray(QStringLiteral("absent")), std::nullopt);
}

}  // namespace
