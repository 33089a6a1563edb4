#include "Platform/SongRecognizer/CommandSongRecognizer.hpp"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QCoroProcess>

#include <boost/json/parse.hpp>
#include <boost/json/parse_options.hpp>

#include "Platform/Concurrency/CancelToken.hpp"

namespace platform {

namespace {

using Result = SongRecognitionResult;

constexpr std::chrono::milliseconds kStartTimeout{5000};

Result failed(QString description) { return Result::error(Result::ErrorCode::Failed, std::move(description)); }

// Absent when missing or null; false for any other type than a string.
bool readString(const boost::json::object& object, const char* key, std::optional<QString>& out) {
  const auto* value = object.if_contains(key);
  if (!value || value->is_null()) return true;
  if (!value->is_string()) return false;
  const auto& text = value->get_string();
  out = QString::fromUtf8(text.data(), qsizetype(text.size()));
  return true;
}

bool readURL(const boost::json::object& object, const char* key, std::optional<QUrl>& out) {
  std::optional<QString> text;
  if (!readString(object, key, text)) return false;
  if (!text) return true;
  QUrl url(*text, QUrl::StrictMode);
  if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) &&
      !url.host().isEmpty()) {
    out = url;
  }
  return true;
}

}  // namespace

CommandSongRecognizer::CommandSongRecognizer(Options options)
    : options_(std::move(options)), token_(CancelToken::make()) {}

CommandSongRecognizer::~CommandSongRecognizer() { token_->cancel(); }

void CommandSongRecognizer::cancel() { token_->cancel(); }

std::optional<SongRecognitionResult> CommandSongRecognizer::parseReply(QByteArrayView line) {
  boost::json::parse_options limits;
  limits.max_depth = 4;
  boost::system::error_code error;
  const auto value =
      boost::json::parse(boost::json::string_view(line.data(), std::size_t(line.size())), error, {}, limits);
  if (error || !value.is_object()) return std::nullopt;
  const auto& object = value.get_object();

  bool matched = true;
  if (const auto* match = object.if_contains("match"); match && !match->is_null()) {
    if (!match->is_bool()) return std::nullopt;
    matched = match->get_bool();
  }
  SongMatchItem item;
  if (!readString(object, "title", item.title) || !readString(object, "artist", item.artist) ||
      !readURL(object, "artworkURL", item.artworkURL) || !readURL(object, "appleMusicURL", item.appleMusicURL)) {
    return std::nullopt;
  }
  if (!matched) return Result::noMatch();
  return Result::match({std::move(item)});
}

QCoro::Task<SongRecognitionResult> CommandSongRecognizer::result() {
  if (token_->isCancelled()) co_return failed(QStringLiteral("cancelled"));
  if (options_.command.isEmpty() || options_.command.first().isEmpty()) {
    co_return failed(QStringLiteral("no recognition command"));
  }
  QTemporaryDir folder;
  if (!folder.isValid()) co_return failed(QStringLiteral("no temporary folder for the clip"));
  const QString clipPath = folder.filePath(QStringLiteral("clip.wav"));

  auto recording = AudioClipRecorder::record(clipPath, options_.recording, token_);
  const std::optional<QString> recordError = co_await recording;
  if (recordError) co_return failed(QStringLiteral("recording failed: ") + *recordError);
  auto running = runCommand(clipPath);
  co_return co_await running;
}

QCoro::Task<SongRecognitionResult> CommandSongRecognizer::runCommand(const QString& clipPath) {
  // QProcess reports a program that cannot start only when its start wait times out: look first.
  const QString program = QStandardPaths::findExecutable(options_.command.first());
  if (program.isEmpty()) co_return failed(QStringLiteral("the recognition command was not found"));
  QProcess process;
  process.setProgram(program);
  process.setArguments(options_.command.mid(1) << clipPath);
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.setStandardErrorFile(QProcess::nullDevice());
  // Cancelling kills the command; the wait below then ends at once.
  const auto connection = QObject::connect(token_.get(), &CancelToken::cancelled, &process, &QProcess::kill);

  auto starting = qCoro(process).start(QIODevice::ReadOnly, kStartTimeout);
  const bool started = co_await starting;
  if (!started) {
    QObject::disconnect(connection);
    co_return failed(QStringLiteral("the recognition command did not start"));
  }
  auto finishing = qCoro(process).waitForFinished(options_.commandTimeout);
  const bool finished = co_await finishing;
  QObject::disconnect(connection);
  if (!finished) {
    process.kill();
    process.waitForFinished(1000);
    co_return failed(token_->isCancelled() ? QStringLiteral("cancelled")
                                           : QStringLiteral("the recognition command timed out"));
  }
  if (token_->isCancelled()) co_return failed(QStringLiteral("cancelled"));
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    co_return failed(QStringLiteral("the recognition command failed with exit code %1").arg(process.exitCode()));
  }
  const QByteArray output = process.read(kMaxReplyBytes);
  const qsizetype end = output.indexOf('\n');
  const QByteArray line = end < 0 ? output : output.left(end);
  auto parsed = parseReply(line.trimmed());
  if (!parsed) co_return failed(QStringLiteral("the recognition command printed no valid answer"));
  co_return std::move(*parsed);
}

}  // namespace platform
