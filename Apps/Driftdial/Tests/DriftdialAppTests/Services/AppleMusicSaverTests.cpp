/*
 * Table-driven test of AppleMusicSaver::save over a fake catalog and a recording URL opener. Each
 * case sets the catalog's answer, then checks three things: the returned flag, the search terms
 * and limit the catalog received, and which page, if any, was opened. An empty artist or title
 * must skip the search. No results, a first song without a page, or a failed search must return
 * false and open nothing.
 */
#include <gtest/gtest.h>

#include "Driftdial/Services/AppleMusicSaver.hpp"
#include "Platform/Desktop/Testing/RecordingUrlOpener.hpp"
#include "Platform/MusicCatalog/Testing/FakeMusicCatalog.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

namespace {

using driftdial::AppleMusicSaver;
using platform::MusicCatalogSong;

const QUrl kPage(QStringLiteral("https://music.apple.com/se/album/hopp%C3%ADpolla/1?i=2"));

TEST(AppleMusicSaverTest, opensTheFirstSongsPageAndFailsQuietlyOtherwise) {
  platform::testing::ensureApplication();
  struct Case {
    const char* label;
    QString artist;
    QString title;
    // nullopt stands for a failed search, while an empty vector stands for a search that found
    // nothing.
    std::optional<std::vector<MusicCatalogSong>> answer;
    bool searches;
    std::optional<QUrl> opened;
  };
  const MusicCatalogSong found{QStringLiteral("Hoppípolla"), QStringLiteral("Sigur Rós"), kPage};
  const MusicCatalogSong noPage{QStringLiteral("Hoppípolla"), QStringLiteral("Sigur Rós"), std::nullopt};
  const MusicCatalogSong other{QStringLiteral("Other"), QStringLiteral("Other"),
                               QUrl(QStringLiteral("https://music.apple.com/other"))};
  const Case cases[] = {
      {"found", "Sigur Rós", "Hoppípolla", std::vector{found, other}, true, kPage},
      {"empty artist", "", "Hoppípolla", std::vector{found}, false, std::nullopt},
      {"empty title", "Sigur Rós", "", std::vector{found}, false, std::nullopt},
      {"no results", "Sigur Rós", "Hoppípolla", std::vector<MusicCatalogSong>{}, true, std::nullopt},
      {"first song has no page", "Sigur Rós", "Hoppípolla", std::vector{noPage, other}, true, std::nullopt},
      {"search failed", "Sigur Rós", "Hoppípolla", std::nullopt, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    platform::testing::FakeMusicCatalog catalog;
    platform::testing::RecordingUrlOpener opener;
    catalog.answer = c.answer;
    AppleMusicSaver saver(catalog, opener);

    // save is expected to return true exactly when a page opens, so the expected flag comes from
    // the opened column.
    EXPECT_EQ(QCoro::waitFor(saver.save(c.artist, c.title)), c.opened.has_value());

    if (c.searches) {
      ASSERT_EQ(catalog.terms, QStringList{QStringLiteral("Hoppípolla Sigur Rós")}) << "title, one space, artist";
      EXPECT_EQ(catalog.limits, QList<int>{1});
    } else {
      EXPECT_TRUE(catalog.terms.isEmpty());
    }
    // Only the first song's page may open, even when a second song with a page follows it.
    EXPECT_EQ(opener.opened, c.opened ? QList<QUrl>{*c.opened} : QList<QUrl>{});
  }
}

}  // namespace
