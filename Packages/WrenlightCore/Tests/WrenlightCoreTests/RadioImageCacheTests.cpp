#include "WrenlightCore/RadioImageCache.hpp"

#include "Platform/Http/HttpClient.hpp"
#include "Platform/Testing/FakeHttpServer.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "WrenlightCore/Testing/PictureFiles.hpp"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace wrenlight {
namespace {

using platform::testing::FakeHttpServer;
using platform::testing::waitUntil;

QByteArray pngBytes(QSize size, QColor color) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Cheap at any size: one bit a pixel, a few kilobytes as PNG.
QByteArray monoPng(QSize size) {
  QImage mono(size, QImage::Format_Mono);
  mono.fill(0);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  mono.save(&buffer, "PNG");
  return bytes;
}

// Records one request's answers and whether they came inside the call.
struct Answer {
  int calls = 0;
  bool synchronous = false;
  std::optional<QImage> image;
};

class RadioImageCacheTest : public ::testing::Test {
 protected:
  RadioImageCacheTest() {
    platform::testing::ensureApplication();
    server = std::make_unique<FakeHttpServer>();
    server->setReply("/p1.png", 200, pngBytes({40, 30}, Qt::red), "image/png");
    server->setReply("/error.png", 404, "<html><body>Not Found</body></html>", "text/html");
  }

  std::unique_ptr<RadioImageCache> makeCache() {
    return std::make_unique<RadioImageCache>(http, folder.filePath(QStringLiteral("ChannelImages")));
  }

  // Issues a request; `answer` must outlive its completion.
  static void request(RadioImageCache& cache, const QString& id, std::optional<QUrl> url, Answer& answer) {
    // Shared, not a local reference: a later answer runs after this frame is gone.
    auto inCall = std::make_shared<bool>(true);
    cache.image(id, url, [&answer, inCall](std::optional<QImage> image) {
      ++answer.calls;
      answer.synchronous = *inCall;
      answer.image = std::move(image);
    });
    *inCall = false;
  }

  QStringList filesOnDisk() const {
    return QDir(folder.filePath(QStringLiteral("ChannelImages"))).entryList(QDir::Files | QDir::Hidden);
  }

  QTemporaryDir folder;
  platform::HttpClient http;
  std::unique_ptr<FakeHttpServer> server;
};

TEST_F(RadioImageCacheTest, manyRequestsDuringADownloadShareIt) {
  auto cache = makeCache();
  server->setSlowReplies(true);
  const QString id = QStringLiteral("gb_hereford_&_worcester");
  Answer answers[3];
  for (auto& answer : answers) request(*cache, id, server->url(QStringLiteral("/p1.png")), answer);
  ASSERT_TRUE(waitUntil([&] { return server->requestCount("/p1.png") == 1; }));
  EXPECT_EQ(answers[0].calls, 0);

  server->setSlowReplies(false);
  ASSERT_TRUE(waitUntil([&] { return answers[2].calls == 1; }));
  for (const auto& answer : answers) {
    EXPECT_EQ(answer.calls, 1);
    EXPECT_FALSE(answer.synchronous);
    ASSERT_TRUE(answer.image);
    EXPECT_EQ(answer.image->size(), QSize(18, 18));
  }
  EXPECT_EQ(server->requestCount("/p1.png"), 1);

  // The disk keeps the picture at the size shown; memory answers the next request at once.
  EXPECT_EQ(filesOnDisk(), QStringList{id + QStringLiteral(".png")});
  EXPECT_EQ(QImage(cache->cacheDirectory() + u'/' + id + QStringLiteral(".png")).size(), QSize(36, 27));
  Answer again;
  request(*cache, id, std::nullopt, again);
  EXPECT_TRUE(again.synchronous && again.image);
}

// A rebuild asks for every row's icon at once: a few download at a time, no
// more than two from one host, and every one is answered.
TEST_F(RadioImageCacheTest, iconsOfAWholeListDownloadAFewAtATimeAndAFewAHost) {
  auto cache = makeCache();
  std::vector<std::unique_ptr<FakeHttpServer>> hosts;
  for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
    hosts.push_back(std::make_unique<FakeHttpServer>(QHostAddress(QString::fromLatin1(address))));
    hosts.back()->setReply("/p1.png", 200, pngBytes({40, 30}, Qt::red), "image/png");
    hosts.back()->setSlowReplies(true);
  }
  constexpr int kEach = 4;
  Answer answers[4 * kEach];
  for (int i = 0; i < 4 * kEach; ++i) {
    const FakeHttpServer& host = *hosts[std::size_t(i / kEach)];
    request(*cache, QStringLiteral("se_%1").arg(i), host.url(QStringLiteral("/p1.png?%1").arg(i)), answers[i]);
  }
  const auto requested = [&] {
    qsizetype count = 0;
    for (const auto& host : hosts) count += host->requests().size();
    return count;
  };
  ASSERT_TRUE(waitUntil([&] { return requested() == RadioImageCache::maxLoads; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(requested(), RadioImageCache::maxLoads);
  for (const auto& host : hosts) EXPECT_LE(host->requests().size(), RadioImageCache::maxLoadsPerHost);

  for (const auto& host : hosts) host->setSlowReplies(false);
  ASSERT_TRUE(waitUntil([&] {
    return std::all_of(std::begin(answers), std::end(answers), [](const Answer& a) { return a.calls == 1; });
  }));
  for (const auto& answer : answers) EXPECT_TRUE(answer.image);
  EXPECT_EQ(requested(), 4 * kEach);
}

// One picture host stalls: half its addresses never answer, half send a
// picture's first bytes and never the rest. Ahead of another host's logos in
// the list, it holds its share of the loads until the picture time-out (20 s),
// and the logos come through the others meanwhile, not after its rounds. The
// host is an address's host, whatever its port: two servers on one address.
TEST_F(RadioImageCacheTest, aHostThatStallsLeavesTheOtherHostsIconsComing) {
  const QHostAddress stallingHost(QStringLiteral("127.0.0.2"));
  FakeHttpServer silent(stallingHost);
  silent.setSlowReplies(true);
  FakeHttpServer trickling(stallingHost);
  const QByteArray picture = testing::encoded(testing::noise({300, 300}), "jpeg");
  trickling.setReply("/p.jpg",
                     {200,
                      {{"Content-Type", "image/jpeg"}, {"Content-Length", QByteArray::number(picture.size())}},
                      picture.left(4096),
                      true});
  auto cache = makeCache();
  constexpr int kEach = 6;
  Answer stalled[2 * kEach];
  for (int i = 0; i < 2 * kEach; ++i) {
    const FakeHttpServer& host = i % 2 == 0 ? silent : trickling;
    request(*cache, QStringLiteral("se_stalled%1").arg(i), host.url(QStringLiteral("/p.jpg?%1").arg(i)), stalled[i]);
  }
  Answer logos[8];
  for (int i = 0; i < 8; ++i) {
    request(*cache, QStringLiteral("se_%1").arg(i), server->url(QStringLiteral("/p1.png?%1").arg(i)), logos[i]);
  }
  QElapsedTimer clock;
  clock.start();
  // Generous: waiting for the stalled loads' rounds takes two time-outs here.
  ASSERT_TRUE(waitUntil(
      [&] { return std::all_of(std::begin(logos), std::end(logos), [](const Answer& a) { return a.calls == 1; }); },
      std::chrono::seconds(90)));
  const auto stalledAnswered =
      std::count_if(std::begin(stalled), std::end(stalled), [](const Answer& a) { return a.calls == 1; });
  EXPECT_LT(stalledAnswered, RadioImageCache::maxLoads)
      << "the logos waited for the stalling host's loads to time out: logos after " << clock.elapsed() << " ms";
  for (const auto& logo : logos) EXPECT_TRUE(logo.image);
  EXPECT_LE(silent.requests().size() + trickling.requests().size(), stalledAnswered + RadioImageCache::maxLoadsPerHost)
      << "the stalling host held no more than its share";

  const auto unanswered = [&] {
    return std::count_if(std::begin(stalled), std::end(stalled), [](const Answer& a) { return a.calls == 0; });
  };
  const auto before = unanswered();
  cache.reset();
  EXPECT_EQ(unanswered(), before) << "a cache gone mid-download drops its completions uncalled";
}

// One host serves many pictures that each stay under the decoder's patience
// (a JPEG of 10,000 empty comments: a tenth or two of a second of the
// decoder's CPU), all downloaded at once: its pictures take turns with another
// host's logos at the decoder, which wait behind a few of them, not behind all.
TEST_F(RadioImageCacheTest, oneHostsSlowPicturesTakeTurnsWithAnotherHostsLogos) {
  FakeHttpServer slowHost(QHostAddress(QStringLiteral("127.0.0.2")));
  slowHost.setReply("/markers.jpg", 200, testing::jpegWithEmptyMarkers({64, 64}, 10'000, true), "image/jpeg");
  auto cache = makeCache();
  constexpr int kSlow = 40;
  Answer slow[kSlow];
  for (int i = 0; i < kSlow; ++i) {
    request(*cache, QStringLiteral("se_slow%1").arg(i), slowHost.url(QStringLiteral("/markers.jpg?%1").arg(i)),
            slow[i]);
  }
  Answer logos[5];
  for (int i = 0; i < 5; ++i) {
    request(*cache, QStringLiteral("se_%1").arg(i), server->url(QStringLiteral("/p1.png?%1").arg(i)), logos[i]);
  }
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(waitUntil(
      [&] { return std::all_of(std::begin(logos), std::end(logos), [](const Answer& a) { return a.calls == 1; }); },
      std::chrono::seconds(120)));
  const auto slowAnswered = std::count_if(std::begin(slow), std::end(slow), [](const Answer& a) { return a.calls; });
  // In turns: about one slow picture before each logo.
  EXPECT_LE(slowAnswered, kSlow / 2) << "the logos waited behind the other host's pictures: logos after "
                                     << clock.elapsed() << " ms";
  for (const auto& logo : logos) EXPECT_TRUE(logo.image);
}

// Picture hosts whose files pass every header rule but take the decoder
// minutes: each costs its decoder a few seconds at most, no icon, and no
// second download, while the logos of the list keep coming.
TEST_F(RadioImageCacheTest, picturesPastTheDecodersLimitsLeaveTheOtherIconsComing) {
  server->setReply("/markers.jpg", 200, testing::jpegWithEmptyMarkers({64, 64}, 150'000, true), "image/jpeg");
  server->setReply("/refinements.jpg", 200, testing::jpegWithRepeatedRefinementScans({256, 256}, 32'000), "image/jpeg");
  auto cache = makeCache();
  Answer hostile[2];
  request(*cache, QStringLiteral("se_markers"), server->url(QStringLiteral("/markers.jpg")), hostile[0]);
  request(*cache, QStringLiteral("se_refinements"), server->url(QStringLiteral("/refinements.jpg")), hostile[1]);
  Answer logos[10];
  for (int i = 0; i < 10; ++i) {
    request(*cache, QStringLiteral("se_%1").arg(i), server->url(QStringLiteral("/p1.png?%1").arg(i)), logos[i]);
  }
  // Two pictures' deadlines, and time to spare: they held the worker for minutes.
  ASSERT_TRUE(waitUntil(
      [&] { return std::all_of(std::begin(logos), std::end(logos), [](const Answer& a) { return a.calls == 1; }); },
      std::chrono::seconds(20)));
  for (const auto& logo : logos) EXPECT_TRUE(logo.image);
  ASSERT_TRUE(waitUntil([&] { return hostile[0].calls == 1 && hostile[1].calls == 1; }));
  for (const auto& answer : hostile) EXPECT_FALSE(answer.image);
  Answer again;
  request(*cache, QStringLiteral("se_markers"), server->url(QStringLiteral("/markers.jpg")), again);
  EXPECT_TRUE(again.synchronous && !again.image) << "not fetched again";
  EXPECT_EQ(server->requestCount("/markers.jpg"), 1);
}

// A decode that stalls (a decoder that never reads, until its deadline ends
// it) while the downloads go on: the bodies waiting for the decoder stay
// within the body allowance (16 MiB) and the loads' places, however many
// icons the list asks for; then the icons come.
TEST_F(RadioImageCacheTest, bodiesWaitingBehindAStalledDecodeStayBounded) {
  // Logos just under the size a download is read without room for.
  const QByteArray logo = testing::encoded(testing::noise({400, 300}), "jpeg", 100);
  ASSERT_GT(logo.size(), 200 * 1024);
  ASSERT_LE(logo.size(), 256 * 1024);
  server->setReply("/logo.jpg", 200, logo, "image/jpeg");
  // The first decoder never reads its picture; those after it are real.
  const QString stalled = folder.filePath(QStringLiteral("stalled"));
  const QString script = folder.filePath(QStringLiteral("decoder"));
  QFile file(script);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("#!/bin/sh\n/bin/mkdir '" + stalled.toUtf8() + "' 2>/dev/null && exec /bin/sleep 60\nexec '" +
             QByteArray::fromStdString(PictureWorker::decoderProgram()) + "' \"$@\"\n");
  file.close();
  file.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
  PictureWorker::Options pictures;
  pictures.program = script.toStdString();
  RadioImageCache cache(http, folder.filePath(QStringLiteral("ChannelImages")), pictures);

  constexpr int kIcons = 150;
  std::vector<Answer> answers(kIcons);
  for (int i = 0; i < kIcons; ++i) {
    request(cache, QStringLiteral("se_%1").arg(i), server->url(QStringLiteral("/logo.jpg?%1").arg(i)), answers[i]);
  }
  const auto answered = [&](int count) {
    return std::count_if(answers.begin(), answers.end(), [](const Answer& a) { return a.calls == 1; }) >= count;
  };
  // The stalled picture's answer comes first, at its deadline.
  ASSERT_TRUE(waitUntil([&] { return answered(1); }, std::chrono::seconds(30)));
  const qsizetype downloaded = server->requests().size();
  EXPECT_GT(downloaded, RadioImageCache::maxLoads) << "the downloads went on behind the stalled decode";
  // What fits in the allowance, the loads that keep their places, and a few
  // that started as the stall ended.
  EXPECT_LE(downloaded, (16 << 20) / logo.size() + 2 * RadioImageCache::maxLoads + 1);
  ASSERT_TRUE(waitUntil([&] { return answered(kIcons); }, std::chrono::seconds(60)));
  EXPECT_EQ(std::count_if(answers.begin(), answers.end(), [](const Answer& a) { return a.image.has_value(); }),
            kIcons - 1);
}

TEST_F(RadioImageCacheTest, diskCopyIsUsedAfterARestart) {
  {
    auto cache = makeCache();
    Answer first;
    request(*cache, QStringLiteral("at_ö1"), server->url(QStringLiteral("/p1.png")), first);
    ASSERT_TRUE(waitUntil([&] { return first.calls == 1; }));
    ASSERT_TRUE(first.image);
  }
  auto restarted = makeCache();
  Answer fromDisk;
  request(*restarted, QStringLiteral("at_ö1"), server->url(QStringLiteral("/p1.png")), fromDisk);
  EXPECT_TRUE(fromDisk.synchronous);
  ASSERT_TRUE(fromDisk.image);
  EXPECT_EQ(fromDisk.image->size(), QSize(18, 18));
  EXPECT_EQ(server->requestCount("/p1.png"), 1);

  Answer nothing;
  request(*restarted, QStringLiteral("se_p2"), std::nullopt, nothing);
  EXPECT_TRUE(nothing.synchronous);
  EXPECT_FALSE(nothing.image);
}

TEST_F(RadioImageCacheTest, bodyThatIsNoPictureLeavesNoFileAndIsRetriedLater) {
  auto cache = makeCache();
  Answer answer;
  request(*cache, QStringLiteral("se_p3"), server->url(QStringLiteral("/error.png")), answer);
  ASSERT_TRUE(waitUntil([&] { return answer.calls == 1; }));
  EXPECT_FALSE(answer.image);
  EXPECT_TRUE(filesOnDisk().isEmpty());

  Answer retry;
  request(*cache, QStringLiteral("se_p3"), server->url(QStringLiteral("/p1.png")), retry);
  ASSERT_TRUE(waitUntil([&] { return retry.calls == 1; }));
  EXPECT_TRUE(retry.image);
}

TEST_F(RadioImageCacheTest, idsThatWouldLeaveTheFolderAreRefused) {
  auto cache = makeCache();
  const QString ids[] = {
      QString(),
      QStringLiteral("."),
      QStringLiteral(".."),
      QStringLiteral("../escaped"),
      QStringLiteral("a/b"),
      QStringLiteral("/tmp/x"),
      QString::fromUtf16(u"se\0p1", 5),
  };
  for (const QString& id : ids) {
    Answer answer;
    request(*cache, id, server->url(QStringLiteral("/p1.png")), answer);
    EXPECT_TRUE(answer.synchronous) << id.toStdString();
    EXPECT_FALSE(answer.image) << id.toStdString();
  }
  EXPECT_TRUE(server->requests().isEmpty());
  EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("escaped.png"))));
}

TEST_F(RadioImageCacheTest, unreadableDiskCopyFallsThroughToTheDownload) {
  auto cache = makeCache();
  QFile broken(cache->cacheDirectory() + QStringLiteral("/se_p4.png"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not a png");
  broken.close();
  Answer answer;
  request(*cache, QStringLiteral("se_p4"), server->url(QStringLiteral("/p1.png")), answer);
  ASSERT_TRUE(waitUntil([&] { return answer.calls == 1; }));
  EXPECT_TRUE(answer.image);
  EXPECT_EQ(QImage(broken.fileName()).size(), QSize(36, 27));
}

TEST_F(RadioImageCacheTest, diskCopyThatIsNoRegularFileIsPassedOverWithoutBlocking) {
  auto cache = makeCache();
  // A FIFO nobody writes to would block an ordinary open() for good; a folder
  // and an oversized file are no icon either.
  const QString fifo = cache->cacheDirectory() + QStringLiteral("/se_fifo.png");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  ASSERT_TRUE(QDir().mkpath(cache->cacheDirectory() + QStringLiteral("/se_folder.png")));
  QFile huge(cache->cacheDirectory() + QStringLiteral("/se_huge.png"));
  ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
  ASSERT_TRUE(huge.write(pngBytes({40, 30}, Qt::blue)) > 0);
  ASSERT_TRUE(huge.resize(64 * 1024 * 1024)) << "sparse: a PNG with a long tail";
  huge.close();

  for (const char* id : {"se_fifo", "se_folder", "se_huge"}) {
    SCOPED_TRACE(id);
    Answer answer;
    request(*cache, QString::fromLatin1(id), std::nullopt, answer);
    EXPECT_TRUE(answer.synchronous);
    EXPECT_FALSE(answer.image);
  }
  Answer downloaded;
  request(*cache, QStringLiteral("se_fifo"), server->url(QStringLiteral("/p1.png")), downloaded);
  ASSERT_TRUE(waitUntil([&] { return downloaded.calls == 1; }));
  ASSERT_TRUE(downloaded.image) << "the download still answers";
  EXPECT_EQ(QImage(fifo).size(), QSize(36, 27)) << "and its copy replaces the FIFO";
}

TEST_F(RadioImageCacheTest, cameraSizedPictureIsKeptAtTheSizeShownAndReadSmallAfterARestart) {
  server->setReply("/camera.png", 200, pngBytes({1600, 1200}, Qt::green), "image/png");
  {
    auto cache = makeCache();
    Answer answer;
    request(*cache, QStringLiteral("se_p1"), server->url(QStringLiteral("/camera.png")), answer);
    ASSERT_TRUE(waitUntil([&] { return answer.calls == 1; }));
    ASSERT_TRUE(answer.image);
    EXPECT_EQ(answer.image->size(), QSize(18, 18));
    EXPECT_EQ(answer.image->pixelColor(9, 9), QColor(Qt::green));
    EXPECT_EQ(QImage(cache->cacheDirectory() + QStringLiteral("/se_p1.png")).size(), QSize(36, 27));
  }
  auto restarted = makeCache();
  Answer fromDisk;
  request(*restarted, QStringLiteral("se_p1"), std::nullopt, fromDisk);
  EXPECT_TRUE(fromDisk.synchronous && fromDisk.image);
}

// An older version saved pictures as downloaded: such a copy is decoded off the
// main thread once and replaced by a small one.
TEST_F(RadioImageCacheTest, fullSizeDiskCopyIsReplacedByOneAtTheSizeShown) {
  auto cache = makeCache();
  const QString path = cache->cacheDirectory() + QStringLiteral("/se_p2.png");
  QFile old(path);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write(pngBytes({1600, 1200}, Qt::blue));
  old.close();

  Answer answer;
  request(*cache, QStringLiteral("se_p2"), std::nullopt, answer);
  ASSERT_TRUE(waitUntil([&] { return answer.calls == 1; }));
  EXPECT_FALSE(answer.synchronous);
  ASSERT_TRUE(answer.image);
  EXPECT_EQ(answer.image->pixelColor(9, 9), QColor(Qt::blue));
  EXPECT_EQ(QImage(path).size(), QSize(36, 27));
  EXPECT_TRUE(server->requests().isEmpty());
}

// A small copy that is no PNG was not saved by this program (an older version
// kept downloads as they came): it is decoded in the decoder, not here, and
// replaced by a PNG.
TEST_F(RadioImageCacheTest, smallCopyThisProgramDidNotSaveIsDecodedOutsideAndReplaced) {
  auto cache = makeCache();
  const QString path = cache->cacheDirectory() + QStringLiteral("/se_p5.png");
  QFile old(path);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write(testing::encoded(testing::noise({30, 30}), "jpeg"));
  old.close();

  Answer answer;
  request(*cache, QStringLiteral("se_p5"), std::nullopt, answer);
  EXPECT_FALSE(answer.synchronous);
  ASSERT_TRUE(waitUntil([&] { return answer.calls == 1; }));
  ASSERT_TRUE(answer.image);
  EXPECT_TRUE(PictureDecoder::readFile(path, 1 << 20).startsWith("\x89PNG"));
}

TEST_F(RadioImageCacheTest, pictureTooLargeToDecodeGetsNoIconAndIsNotFetchedAgain) {
  // One column past the decoder's bound; the file itself is small.
  server->setReply("/huge.png", 200, monoPng({2049, 2048}), "image/png");

  auto cache = makeCache();
  Answer answer;
  request(*cache, QStringLiteral("se_p3"), server->url(QStringLiteral("/huge.png")), answer);
  ASSERT_TRUE(waitUntil([&] { return answer.calls == 1; }));
  EXPECT_FALSE(answer.image);
  EXPECT_TRUE(filesOnDisk().isEmpty());

  Answer again;
  request(*cache, QStringLiteral("se_p3"), server->url(QStringLiteral("/huge.png")), again);
  EXPECT_TRUE(again.synchronous);
  EXPECT_FALSE(again.image);
  EXPECT_EQ(server->requestCount("/huge.png"), 1);
}

// Picture hosts whose files lie in their header: each body's first bytes are
// sent with a length of megabytes declared, and the rest never comes. The
// header alone refuses the file: the download stops there (no waiting for a
// body that would only be refused), and a file too large to decode is not
// fetched again, while one that is no picture is.
TEST_F(RadioImageCacheTest, bodyRefusedByItsFirstBytesIsNotReadOn) {
  const QByteArray oneScanPerChannel = testing::jpegOneScanPerChannel({2000, 1500}, true);
  struct Row {
    const char* name;
    QByteArray start;
    bool tooLarge;
  };
  const Row rows[] = {
      {"16-bit PNG of 2048 x 2048", testing::png16({2048, 2048}).left(64), true},
      {"JPEG with one scan per channel", oneScanPerChannel.left(oneScanPerChannel.indexOf("\xFF\xDA") + 16), true},
      {"compressed SVG", testing::svgz({16, 16}, 1 << 20).left(64), false},
      {"ICO", testing::icoHolding(monoPng({2100, 2100})).left(64), false},
  };
  auto cache = makeCache();
  Answer answers[std::size(rows)];
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const QByteArray path = "/lying" + QByteArray::number(qulonglong(i));
    server->setReply(path, {200, {{"Content-Length", QByteArray::number(6 * 1024 * 1024)}}, rows[i].start, true});
    request(*cache, QStringLiteral("se_l%1").arg(i), server->url(QString::fromLatin1(path)), answers[i]);
  }
  // Well inside the picture time-out, which would end a download waiting for the rest.
  ASSERT_TRUE(waitUntil(
      [&] { return std::all_of(std::begin(answers), std::end(answers), [](const Answer& a) { return a.calls == 1; }); },
      std::chrono::seconds(15)));
  ASSERT_TRUE(waitUntil([&] { return server->openHeldReplies() == 0; })) << "the client closed every download";
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_FALSE(answers[i].image);
    Answer again;
    request(*cache, QStringLiteral("se_l%1").arg(i), server->url(QStringLiteral("/lying%1").arg(i)), again);
    EXPECT_EQ(again.synchronous, rows[i].tooLarge)
        << "a file too large is not fetched again; one that is no picture is";
    ASSERT_TRUE(waitUntil([&] { return again.calls == 1; }, std::chrono::seconds(15)));
  }
  EXPECT_TRUE(filesOnDisk().isEmpty());
}

// An older version's full-size copy that is too large to decode would be
// refused at every start: it is deleted, and the picture downloaded once as if
// never saved; with no address the row keeps its placeholder for this run.
TEST_F(RadioImageCacheTest, fullSizeDiskCopyTooLargeToDecodeIsDeleted) {
  auto cache = makeCache();
  const QByteArray refused = monoPng({2049, 2048});
  for (const char* id : {"se_p1", "se_p2"}) {
    QFile old(cache->cacheDirectory() + u'/' + QString::fromLatin1(id) + QStringLiteral(".png"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(refused);
  }

  Answer downloaded;
  request(*cache, QStringLiteral("se_p1"), server->url(QStringLiteral("/p1.png")), downloaded);
  Answer placeholder;
  request(*cache, QStringLiteral("se_p2"), std::nullopt, placeholder);
  ASSERT_TRUE(waitUntil([&] { return downloaded.calls == 1 && placeholder.calls == 1; }));
  ASSERT_TRUE(downloaded.image);
  EXPECT_EQ(QImage(cache->cacheDirectory() + QStringLiteral("/se_p1.png")).size(), QSize(36, 27));
  EXPECT_EQ(server->requestCount("/p1.png"), 1);
  EXPECT_FALSE(placeholder.image);
  EXPECT_EQ(filesOnDisk(), QStringList{QStringLiteral("se_p1.png")});

  Answer again;
  request(*cache, QStringLiteral("se_p2"), std::nullopt, again);
  EXPECT_TRUE(again.synchronous);
  EXPECT_FALSE(again.image);
}

TEST(RadioImageCacheDrawing, iconIsTheSourceClippedToACircle) {
  QImage source(64, 32, QImage::Format_ARGB32);
  source.fill(Qt::blue);
  const QImage icon = RadioImageCache::roundedAndScaled(source, RadioImageCache::iconSize);
  EXPECT_EQ(icon.size(), QSize(18, 18));
  EXPECT_EQ(icon.pixelColor(9, 9), QColor(Qt::blue));
  for (const QPoint corner : {QPoint(0, 0), QPoint(17, 0), QPoint(0, 17), QPoint(17, 17)}) {
    EXPECT_EQ(icon.pixelColor(corner).alpha(), 0) << corner.x() << "," << corner.y();
  }
}

TEST(RadioImageCacheFolder, folderIsNamedAfterTheBundleIdentifier) {
  platform::testing::ensureApplication();
  const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  const QString domain = QCoreApplication::organizationDomain();
  const QString name = QCoreApplication::applicationName();

  QCoreApplication::setOrganizationDomain(QStringLiteral("se.vyk"));
  QCoreApplication::setApplicationName(QStringLiteral("Driftdial"));
  EXPECT_EQ(RadioImageCache::defaultCacheDirectory(), dataHome + QStringLiteral("/se.vyk.Driftdial/ChannelImages"));
  QCoreApplication::setOrganizationDomain(QString());
  EXPECT_EQ(RadioImageCache::defaultCacheDirectory(), dataHome + QStringLiteral("/Wrenlight/ChannelImages"));

  QCoreApplication::setOrganizationDomain(domain);
  QCoreApplication::setApplicationName(name);
}

}  // namespace
}  // namespace wrenlight
