#include "Driftdial/Recognition/ShazamManager.hpp"

#include <iostream>

#include "Driftdial/Support/EndpointSettings.hpp"
#include "Driftdial/Recognition/RecognitionKeys.hpp"
#include "Platform/Concurrency/CancelToken.hpp"
#include "Platform/SongRecognizer/CommandSongRecognizer.hpp"
#include "Platform/SongRecognizer/UnavailableSongRecognizer.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"

namespace driftdial {

namespace {

using Result = platform::SongRecognitionResult;

// Apple's URL-query-allowed set beyond the unreserved characters: "&" and "/" stay as they are.
const QByteArray kQueryAllowed = QByteArrayLiteral("!$&'()*+,-./:;=?@_~");

void writeToConsole(const QString& line) { std::cerr << line.toStdString() << '\n'; }

std::unique_ptr<platform::SongRecognizer> makeConfiguredRecognizer(platform::UserDefaults& defaults) {
  const QStringList command = defaults.stringArray(RecognitionKeys::songRecognizerCommand).value_or(QStringList());
  if (command.isEmpty() || command.first().isEmpty()) return std::make_unique<platform::UnavailableSongRecognizer>();
  platform::CommandSongRecognizer::Options options;
  options.command = command;
  const auto seconds = defaults.integer(RecognitionKeys::songRecognizerClipSeconds);
  if (seconds > 0 && seconds <= 30) options.recording.duration = std::chrono::seconds(seconds);
  return std::make_unique<platform::CommandSongRecognizer>(std::move(options));
}

}  // namespace

ShazamManager::ShazamManager(platform::SongRecognizerFactory makeRecognizer, QUrl spotifyWebPlayer, Clock now,
                             LogSink log, QObject* parent)
    : QObject(parent),
      makeRecognizer_(std::move(makeRecognizer)),
      spotifyWebPlayer_(std::move(spotifyWebPlayer)),
      now_(std::move(now)),
      log_(log ? std::move(log) : LogSink(&writeToConsole)),
      token_(platform::CancelToken::make()) {}

ShazamManager::~ShazamManager() { cancel(); }

ShazamManager& ShazamManager::shared() {
  static auto* manager = new ShazamManager(configuredRecognizers(platform::UserDefaults::shared()),
                                           EndpointSettings::shared().url(EndpointSettingsKeys::spotifyWebBaseURL));
  return *manager;
}

platform::SongRecognizerFactory ShazamManager::configuredRecognizers(platform::UserDefaults& defaults) {
  return [&defaults] { return makeConfiguredRecognizer(defaults); };
}

void ShazamManager::identify(Completion completion) {
  if (isIdentifying) {
    completion(Outcome{});
    return;
  }
  isIdentifying = true;
  QCoro::connect(runAndFinish(), this,
                 [completion = std::move(completion)](const Outcome& outcome) { completion(outcome); });
}

QCoro::Task<ShazamManager::Outcome> ShazamManager::runAndFinish() {
  auto session = runManagedSession();
  Outcome outcome = co_await session;
  isIdentifying = false;
  co_return outcome;
}

void ShazamManager::cancel() {
  token_->cancel();
  if (running_) running_->cancel();
}

QCoro::Task<ShazamManager::Outcome> ShazamManager::runManagedSession() {
  // A fresh token per session: a cancel ends only the recognition running at that time.
  token_ = platform::CancelToken::make();
  const auto token = token_;
  std::unique_ptr<platform::SongRecognizer> recognizer = makeRecognizer_();
  running_ = recognizer.get();
  const auto deadline = now_() + kDeadline;
  Outcome outcome;
  while (true) {
    if (now_() >= deadline) {
      log_(QStringLiteral("[Shazam] gave up after 12 s"));
      break;
    }
    if (token->isCancelled()) break;
    auto next = recognizer->result();
    const Result result = co_await next;
    if (result.kind == Result::Kind::NoMatch) continue;
    if (result.kind == Result::Kind::Error) {
      log_(QStringLiteral("[Shazam] error: ") + result.errorDescription);
      outcome.recognizerUnavailable = result.errorCode == Result::ErrorCode::NotConfigured;
      break;
    }
    if (result.items.empty()) break;
    outcome.result = makeResult(result.items.front(), spotifyWebPlayer_);
    log_(QStringLiteral("[Shazam] match: ") + outcome.result->artist + QStringLiteral(" \u2014 ") +
         outcome.result->title);
    break;
  }
  recognizer->cancel();
  if (running_ == recognizer.get()) running_ = nullptr;
  co_return outcome;
}

ShazamManager::ShazamResult ShazamManager::makeResult(const platform::SongMatchItem& item, const QUrl& webPlayer) {
  ShazamResult result;
  // One line each: a tab or line break would reach the alert, the wishlist and the search.
  result.title = item.title ? item.title->simplified() : QStringLiteral("Unknown");
  result.artist = item.artist ? item.artist->simplified() : QStringLiteral("Unknown");
  result.artworkURL = item.artworkURL;
  result.appleMusicURL = item.appleMusicURL;
  result.spotifySearchURL = spotifySearchURL(webPlayer, result.artist, result.title);
  return result;
}

QUrl ShazamManager::spotifySearchURL(const QUrl& webPlayer, const QString& artist, const QString& title) {
  const QByteArray query = QUrl::toPercentEncoding(artist + QLatin1Char(' ') + title, kQueryAllowed);
  QByteArray base = webPlayer.toEncoded(QUrl::StripTrailingSlash);
  return QUrl::fromEncoded(base + "/search/" + query, QUrl::StrictMode);
}

}  // namespace driftdial
