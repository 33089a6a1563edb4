/*
 * Checks that the web catalogue turns a base address, a search term and a limit into one search
 * request, and reads the reply into songs in the order the service lists them. Each test points
 * the catalogue at the root of a fake HTTP server, then inspects the requests that server
 * recorded, while QCoro::waitFor drives the search coroutine to its answer. A failed or malformed
 * reply answers std::nullopt, whereas an empty results list answers an empty vector. A catalogue
 * without an absolute base address sends nothing at all.
 */
#include <gtest/gtest.h>

#include "DriftdialTestPaths.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/MusicCatalog/WebMusicCatalog.hpp"
#include "Platform/Testing/FakeHttpServer.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

namespace {

using platform::MusicCatalogSong;
using platform::WebMusicCatalog;
using platform::testing::FakeHttpServer;

// The fixture is read from the test data tree and parses into two songs, the second of which has
// no web page address.
const QString kFixture = QString::fromUtf8(testpaths::kTestDataDir) +
                         QStringLiteral("/Tests/PlatformTests/Fixtures/MusicCatalog/search_songs.json");

class WebMusicCatalogTest : public ::testing::Test {
 protected:
  platform::testing::ApplicationGuard app;
  FakeHttpServer server;
  platform::HttpClient http;
  // Declared after server and http, so both already exist when it is built: members are
  // initialised in declaration order.
  WebMusicCatalog catalog{server.url(QStringLiteral("/")), http};
};

TEST_F(WebMusicCatalogTest, searchesTheWholeTermAsOneValueAndKeepsTheServiceOrder) {
  ASSERT_TRUE(server.setReplyFromFile("/search", kFixture));
  const auto songs = QCoro::waitFor(catalog.searchSongs(QStringLiteral("Hoppípolla & Co=1+1 Sigur Rós"), 5));

  ASSERT_EQ(server.requests().size(), 1);
  // The characters &, = and + are percent-escaped so the whole term stays one query value,
  // non-ASCII letters go out as escaped UTF-8 and spaces as %20, and the limit of 5 is passed
  // through as given.
  EXPECT_EQ(server.requests()[0].target,
            "/search?term=Hopp%C3%ADpolla%20%26%20Co%3D1%2B1%20Sigur%20R%C3%B3s&media=music&entity=song&limit=5");
  ASSERT_TRUE(songs);
  ASSERT_EQ(songs->size(), 2u);
  EXPECT_EQ((*songs)[0], (MusicCatalogSong{QStringLiteral("Hoppípolla"), QStringLiteral("Sigur Rós"),
                                           QUrl(QStringLiteral("https://music.apple.com/us/album/hopp%C3%ADpolla/"
                                                               "1440650428?i=1440650711&uo=4"))}));
  EXPECT_EQ((*songs)[1].url, std::nullopt) << "only a web address counts as a page";
}

TEST_F(WebMusicCatalogTest, answersAtMostTheLimit) {
  ASSERT_TRUE(server.setReplyFromFile("/search", kFixture));
  // With a limit of 1, the two-song fixture is cut down to its first song.
  const auto songs = QCoro::waitFor(catalog.searchSongs(QStringLiteral("x"), 1));
  ASSERT_TRUE(songs);
  EXPECT_EQ(songs->size(), 1u);
}

TEST_F(WebMusicCatalogTest, failedSearchesAnswerNothing) {
  struct Case {
    const char* label;
    int status;
    QByteArray body;
  };
  // Each reply here must answer nothing: a non-200 status even with a valid body, a missing or
  // non-list results member, a body that is not JSON, and arrays nested 100 deep.
  const Case cases[] = {
      {"service error", 503, R"({"results":[]})"},
      {"results missing", 200, R"({"resultCount":0})"},
      {"results not a list", 200, R"({"results":{}})"},
      {"not JSON", 200, "<html>"},
      {"nested past the depth limit", 200, QByteArray(100, '[') + QByteArray(100, ']')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each call replaces the reply for the path, so one server serves every case in turn.
    server.setReply("/search", c.status, c.body);
    EXPECT_EQ(QCoro::waitFor(catalog.searchSongs(QStringLiteral("x"), 1)), std::nullopt);
  }
  server.setReply("/search", 200, R"({"results":[]})");
  // An empty results list is a successful search with no songs, which is distinct from nullopt.
  EXPECT_EQ(QCoro::waitFor(catalog.searchSongs(QStringLiteral("x"), 1)), std::vector<MusicCatalogSong>{});

  // Counting requests before and after shows that the unconfigured catalogue answers nullopt
  // without reaching the server.
  const auto before = server.requests().size();
  WebMusicCatalog unconfigured{QUrl(), http};
  EXPECT_EQ(QCoro::waitFor(unconfigured.searchSongs(QStringLiteral("x"), 1)), std::nullopt);
  EXPECT_EQ(server.requests().size(), before);
}

// What counts as set up is what can be searched: the settings pane says the service is off otherwise.
TEST(WebMusicCatalogConfigurationTest, aCatalogueIsSetUpOnlyWithAnAbsoluteAddress) {
  platform::testing::ensureApplication();
  platform::HttpClient http;
  struct Case {
    const char* base;
    bool configured;
  };
  const Case cases[] = {
      {"", false},
      {"itunes.apple.com", false},
      {"/search", false},
      {"https://itunes.apple.com", true},
      {"http://127.0.0.1:8080", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    const WebMusicCatalog catalog{QUrl(QString::fromUtf8(c.base)), http};
    EXPECT_EQ(catalog.isConfigured(), c.configured);
    // searchURL is invalid exactly when isConfigured is false: a bare host name or a path alone
    // has no scheme, so neither is absolute.
    EXPECT_EQ(catalog.searchURL(QStringLiteral("x"), 1).isValid(), c.configured);
  }
}

}  // namespace
