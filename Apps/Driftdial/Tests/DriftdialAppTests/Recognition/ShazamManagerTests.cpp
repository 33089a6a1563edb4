/*
 * Tests ShazamManager's recognition loop. Each identification builds a fresh recognizer from the
 * factory and asks it for results until a match, an error or a deadline on an injected clock. It
 * reports an Outcome holding an optional ShazamResult and a recognizerUnavailable flag. The
 * fixture's clock moves only when a scripted step advances `now`, so deadlines are tested without
 * real waiting. Console lines and the shared Record of result and cancel calls are captured for
 * checks. runManagedSession is awaited through QCoro, and identify through its callback.
 */
#include <gtest/gtest.h>

#include "Driftdial/Recognition/ShazamManager.hpp"
#include "Platform/SongRecognizer/CommandSongRecognizer.hpp"
#include "Platform/SongRecognizer/Testing/ScriptedSongRecognizer.hpp"
#include "Platform/SongRecognizer/UnavailableSongRecognizer.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"

namespace {

namespace shazam_manager_tests {

using namespace std::chrono_literals;
using driftdial::ShazamManager;
using platform::SongMatchItem;
using platform::testing::ScriptedSongRecognizer;
using Result = platform::SongRecognitionResult;
using Step = ScriptedSongRecognizer::Step;

const QUrl kWebPlayer(QStringLiteral("https://open.spotify.test"));

class ShazamManagerTest : public ::testing::Test {
 protected:
  // Recognition answers through the event loop, so a Qt application must exist before any test
  // runs.
  void SetUp() override { platform::testing::ensureApplication(); }

  // A recognizer factory over the script; the clock moves only when a step says so.
  ShazamManager makeManager(std::deque<Step> script, std::chrono::milliseconds answerDelay = 0ms) {
    return ShazamManager(
        [this, script = std::move(script), answerDelay]() -> std::unique_ptr<platform::SongRecognizer> {
          ++recognizersMade;
          return std::make_unique<ScriptedSongRecognizer>(script, record, answerDelay);
        },
        kWebPlayer, [this] { return now; }, [this](const QString& line) { console << line; });
  }

  Step after(std::chrono::seconds wait, Result result) {
    // A step whose side effect advances the fake clock by `wait` when the step is taken.
    return {std::move(result), [this, wait] { now += wait; }};
  }

  ShazamManager::Outcome run(ShazamManager& manager) {
    std::optional<ShazamManager::Outcome> outcome;
    QObject context;
    // `context` ties the continuation's lifetime to this call.
    QCoro::connect(manager.runManagedSession(), &context, [&](const ShazamManager::Outcome& o) { outcome = o; });
    EXPECT_TRUE(platform::testing::waitUntil([&] { return outcome.has_value(); }));
    // On timeout the EXPECT above has already failed; a default Outcome keeps the caller going.
    return outcome.value_or(ShazamManager::Outcome{});
  }

  std::chrono::steady_clock::time_point now{1000s};
  QStringList console;
  int recognizersMade = 0;
  // Shared with every recognizer the factory makes, so the test reads their call counts here.
  std::shared_ptr<ScriptedSongRecognizer::Record> record = std::make_shared<ScriptedSongRecognizer::Record>();
};

const SongMatchItem kAbba{QStringLiteral("Dancing Queen"), QStringLiteral("ABBA"), QUrl("https://img.test/abba.jpg"),
                          QUrl("https://music.test/abba")};

TEST_F(ShazamManagerTest, asksForResultsUntilAMatchAnErrorOrTheDeadline) {
  struct Case {
    const char* name;
    std::deque<Step> script;
    bool matched;
    QStringList console;
    int resultCalls;
  };
  const QString matchLine = QStringLiteral("[Shazam] match: ABBA \u2014 Dancing Queen");
  // Three steps of 4 s each bring the clock to 12 s. The deadline has passed by then, so the
  // fourth step, a match, is never asked for and resultCalls is 3.
  const QString gaveUp = QStringLiteral("[Shazam] gave up after 12 s");
  std::vector<Case> cases;
  cases.push_back({"match on the first result", {{Result::match({kAbba}), {}}}, true, {matchLine}, 1});
  cases.push_back(
      {"no match, then a match", {{Result::noMatch(), {}}, {Result::match({kAbba}), {}}}, true, {matchLine}, 2});
  cases.push_back({"three misses, then the deadline",
                   {after(4s, Result::noMatch()),
                    after(4s, Result::noMatch()),
                    after(4s, Result::noMatch()),
                    {Result::match({kAbba}), {}}},
                   false,
                   {gaveUp},
                   3});
  // The clock jumps 30 s during the only request, yet its match still counts; one request, one
  // match.
  cases.push_back({"a wait under way is not cut short", {after(30s, Result::match({kAbba}))}, true, {matchLine}, 1});
  cases.push_back({"an error",
                   {{Result::error(Result::ErrorCode::Failed, QStringLiteral("microphone denied %s %n")), {}}},
                   false,
                   {QStringLiteral("[Shazam] error: microphone denied %s %n")},
                   1});
  // A match with no items gives no result and logs nothing.
  cases.push_back({"a match without items", {{Result::match({}), {}}}, false, {}, 1});

  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    console.clear();
    *record = {};
    ShazamManager manager = makeManager(std::move(c.script));
    const ShazamManager::Outcome outcome = run(manager);
    EXPECT_EQ(outcome.result.has_value(), c.matched);
    EXPECT_FALSE(outcome.recognizerUnavailable);
    EXPECT_EQ(console, c.console);
    EXPECT_EQ(record->resultCalls, c.resultCalls);
    EXPECT_EQ(record->cancelCalls, 1) << "the recognizer is cancelled on every finish";
  }
}

TEST_F(ShazamManagerTest, aMatchCarriesTheItemsFieldsAndASpotifySearch) {
  // With two items, the first one supplies the result.
  ShazamManager manager = makeManager({{Result::match({kAbba, SongMatchItem{}}), {}}});
  const auto outcome = run(manager);
  ASSERT_TRUE(outcome.result);
  EXPECT_EQ(*outcome.result,
            (ShazamManager::ShazamResult{QStringLiteral("Dancing Queen"), QStringLiteral("ABBA"), kAbba.artworkURL,
                                         kAbba.appleMusicURL,
                                         QUrl("https://open.spotify.test/search/ABBA%20Dancing%20Queen")}));

  // An empty item falls back to "Unknown" for title and artist, and the search is built from those
  // words.
  ShazamManager bare = makeManager({{Result::match({SongMatchItem{}}), {}}});
  const auto unknown = run(bare);
  ASSERT_TRUE(unknown.result);
  EXPECT_EQ(unknown.result->title, QStringLiteral("Unknown"));
  EXPECT_EQ(unknown.result->artist, QStringLiteral("Unknown"));
  EXPECT_FALSE(unknown.result->artworkURL);
  EXPECT_FALSE(unknown.result->appleMusicURL);
  EXPECT_EQ(unknown.result->spotifySearchURL.toString(QUrl::FullyEncoded),
            QStringLiteral("https://open.spotify.test/search/Unknown%20Unknown"));
}

// A recognizer's title or artist with tabs and line breaks: one line each, in
// the alert, the wishlist and the search alike.
TEST_F(ShazamManagerTest, aMatchedTitleAndArtistAreReadAsOneLine) {
  // Tabs, CRLF, U+2028 and a no-break space all collapse to single spaces, and the ends are
  // trimmed.
  const SongMatchItem spaced{QStringLiteral("\tDancing\r\nQueen  "), QStringLiteral(" ABBA\u2028feat.\u00A0X\n"),
                             std::nullopt, std::nullopt};
  ShazamManager manager = makeManager({{Result::match({spaced}), {}}});
  const auto outcome = run(manager);
  ASSERT_TRUE(outcome.result);
  EXPECT_EQ(outcome.result->title.toStdString(), "Dancing Queen");
  EXPECT_EQ(outcome.result->artist.toStdString(), "ABBA feat. X");
  EXPECT_EQ(outcome.result->spotifySearchURL.toString(QUrl::FullyEncoded).toStdString(),
            "https://open.spotify.test/search/ABBA%20feat.%20X%20Dancing%20Queen");
  // Joining with '|' makes any extra console line show up in the comparison.
  EXPECT_EQ(console.join(u'|').toStdString(), "[Shazam] match: ABBA feat. X \u2014 Dancing Queen");
}

TEST_F(ShazamManagerTest, theSpotifySearchTextIsEncodedAsAQuery) {
  struct Case {
    const char* artist;
    const char* title;
    const char* path;
  };
  // A space becomes %20, % becomes %25, # becomes %23 and non-ASCII becomes UTF-8 escapes. &, /
  // and ? stay as they are.
  const Case cases[] = {
      {"Simon & Garfunkel", "The Boxer", "/search/Simon%20&%20Garfunkel%20The%20Boxer"},
      {"Björk", "Jóga", "/search/Bj%C3%B6rk%20J%C3%B3ga"},
      {"AC/DC", "T.N.T.", "/search/AC/DC%20T.N.T."},
      {"100%", "#1 Hit?", "/search/100%25%20%231%20Hit?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.artist);
    const QUrl url =
        ShazamManager::spotifySearchURL(kWebPlayer, QString::fromUtf8(c.artist), QString::fromUtf8(c.title));
    // FullyEncoded compares the escaped form rather than the decoded text.
    EXPECT_EQ(url.toString(QUrl::FullyEncoded), QStringLiteral("https://open.spotify.test") + c.path);
  }
}

TEST_F(ShazamManagerTest, withoutARecognizerTheOutcomeSaysSo) {
  ShazamManager manager([] { return std::make_unique<platform::UnavailableSongRecognizer>(); }, kWebPlayer,
                        [this] { return now; }, [this](const QString& line) { console << line; });
  const auto outcome = run(manager);
  EXPECT_FALSE(outcome.result);
  EXPECT_TRUE(outcome.recognizerUnavailable);
  EXPECT_EQ(console, QStringList{QStringLiteral("[Shazam] error: no song recognizer is configured")});
}

TEST_F(ShazamManagerTest, theSettingsNameTheRecognizer) {
  platform::UserDefaults defaults{QString()};
  // The factory reads the settings each time it is called, so later changes to `defaults` change
  // what make() builds.
  const auto make = ShazamManager::configuredRecognizers(defaults);
  EXPECT_NE(dynamic_cast<platform::UnavailableSongRecognizer*>(make().get()), nullptr);
  // A command array holding only an empty string still counts as unconfigured.
  defaults.setStringArray(QStringLiteral("songRecognizerCommand"), {QString()});
  EXPECT_NE(dynamic_cast<platform::UnavailableSongRecognizer*>(make().get()), nullptr);
  // A program path with its arguments yields a CommandSongRecognizer.
  defaults.setStringArray(QStringLiteral("songRecognizerCommand"),
                          {QStringLiteral("/usr/local/bin/recognise"), QStringLiteral("--json")});
  EXPECT_NE(dynamic_cast<platform::CommandSongRecognizer*>(make().get()), nullptr);
}

TEST_F(ShazamManagerTest, aSecondIdentifyWhileOneRunsAnswersEmptyAtOnce) {
  ShazamManager manager = makeManager({{Result::match({kAbba}), {}}}, 50ms);
  std::vector<ShazamManager::Outcome> outcomes;
  manager.identify([&](const ShazamManager::Outcome& o) { outcomes.push_back(o); });
  // isIdentifying is set synchronously by identify.
  EXPECT_TRUE(manager.isIdentifying);
  // While one run is active, a second call answers at once with an empty outcome and starts
  // nothing.
  manager.identify([&](const ShazamManager::Outcome& o) { outcomes.push_back(o); });
  ASSERT_EQ(outcomes.size(), 1u) << "the second press is answered at once";
  EXPECT_FALSE(outcomes[0].result);

  ASSERT_TRUE(platform::testing::waitUntil([&] { return outcomes.size() == 2; }));
  EXPECT_TRUE(outcomes[1].result);
  EXPECT_FALSE(manager.isIdentifying);
  // Only the first press built a recognizer.
  EXPECT_EQ(recognizersMade, 1);

  manager.identify([&](const ShazamManager::Outcome& o) { outcomes.push_back(o); });
  EXPECT_TRUE(platform::testing::waitUntil([&] { return outcomes.size() == 3; }));
  EXPECT_EQ(recognizersMade, 2) << "each recognition gets a fresh recognizer";
}

TEST_F(ShazamManagerTest, cancelEndsTheRecognitionAtItsNextStep) {
  // The 20 ms delay leaves time for cancel() before the first step answers.
  ShazamManager manager = makeManager({{Result::noMatch(), {}}, {Result::match({kAbba}), {}}}, 20ms);
  std::optional<ShazamManager::Outcome> outcome;
  manager.identify([&](const ShazamManager::Outcome& o) { outcome = o; });
  manager.cancel();
  ASSERT_TRUE(platform::testing::waitUntil([&] { return outcome.has_value(); }));
  EXPECT_FALSE(outcome->result);
  EXPECT_FALSE(manager.isIdentifying);
  // cancel() calls the recognizer once, and the finish calls it again.
  EXPECT_EQ(record->cancelCalls, 2) << "once by cancel(), once at the finish";
}

}  // namespace shazam_manager_tests
}  // namespace
