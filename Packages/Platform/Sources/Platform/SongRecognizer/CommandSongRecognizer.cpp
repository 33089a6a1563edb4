/*
 * Turns one listening turn into a result by recording a clip into a temporary folder, running the
 * configured command on it and decoding the first line the command prints. result() checks the
 * token and the command, records through AudioClipRecorder, then hands the clip path to
 * runCommand(). runCommand() starts the process in a group of its own, reads its standard output
 * up to kMaxReplyBytes and waits for it within commandTimeout. Both steps share one cancel token,
 * so cancel() and the destructor end whichever step is under way. parseReply() is a pure decoder
 * that runs no process.
 */
#include "Platform/SongRecognizer/CommandSongRecognizer.hpp"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QCoroProcess>

#include <signal.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/parse_options.hpp>

#include "Platform/Concurrency/CancelToken.hpp"

namespace platform {

namespace {

using Result = SongRecognitionResult;

// Longest wait for the process to start; past it the command counts as not started.
constexpr std::chrono::milliseconds kStartTimeout{5000};

Result failed(QString description) { return Result::error(Result::ErrorCode::Failed, std::move(description)); }

// Absent when missing or null; false for any other type than a string.
bool readString(const boost::json::object& object, const char* key, std::optional<QString>& out) {
  // A missing key and an explicit null both leave out untouched and count as success, so "title":
  // null reads the same as no title.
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

// Ends a recording or command still under way; the recorder holds the same token, so it sees the
// cancel too.
CommandSongRecognizer::~CommandSongRecognizer() { token_->cancel(); }

void CommandSongRecognizer::cancel() { token_->cancel(); }

std::optional<SongRecognitionResult> CommandSongRecognizer::parseReply(QByteArrayView line) {
  boost::json::parse_options limits;
  // A flat object of scalars needs little depth; deeper input fails to parse and gives nullopt.
  limits.max_depth = 4;
  boost::system::error_code error;
  const auto value =
      boost::json::parse(boost::json::string_view(line.data(), std::size_t(line.size())), error, {}, limits);
  if (error || !value.is_object()) return std::nullopt;
  const auto& object = value.get_object();

  // With "match" missing or null the reply is a match, so {} answers one item whose fields are all
  // absent.
  bool matched = true;
  if (const auto* match = object.if_contains("match"); match && !match->is_null()) {
    if (!match->is_bool()) return std::nullopt;
    matched = match->get_bool();
  }
  SongMatchItem item;
  // Every field is checked even when match is false, so {"match": false, "title": 3} is rejected
  // instead of being read as no-match.
  if (!readString(object, "title", item.title) || !readString(object, "artist", item.artist) ||
      !readURL(object, "artworkURL", item.artworkURL) || !readURL(object, "appleMusicURL", item.appleMusicURL)) {
    return std::nullopt;
  }
  if (!matched) return Result::noMatch();
  return Result::match({std::move(item)});
}

QCoro::Task<SongRecognitionResult> CommandSongRecognizer::result() {
  // A recognizer already cancelled answers at once, without recording.
  if (token_->isCancelled()) co_return failed(QStringLiteral("cancelled"));
  if (options_.command.isEmpty() || options_.command.first().isEmpty()) {
    co_return failed(QStringLiteral("no recognition command"));
  }
  // The coroutine frame keeps the folder alive across both awaits; it and the clip are removed
  // when it goes out of scope, after the command is done.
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
  // The clip path always comes last, after the command's own arguments.
  process.setArguments(options_.command.mid(1) << clipPath);
  process.setProcessChannelMode(QProcess::SeparateChannels);
  // Only standard output is read; error output is discarded.
  process.setStandardErrorFile(QProcess::nullDevice());
  // Its own process group, so that ending the command also ends whatever a wrapper script started.
  process.setChildProcessModifier([] { ::setpgid(0, 0); });
  const auto endGroup = [&process] {
    // The group bears the command's process id; while the command is unreaped the id cannot be reused.
    if (const qint64 pid = process.processId(); pid > 0) ::kill(-static_cast<pid_t>(pid), SIGKILL);
    process.kill();
  };
  // Cancelling ends the command; the wait below then ends at once.
  const auto cancelling = QObject::connect(token_.get(), &CancelToken::cancelled, &process, endGroup);
  // Read as it comes, never past the limit: a command that keeps printing is ended there.
  QByteArray output;
  bool overflowed = false;
  // Asks for at most the bytes still allowed plus one: with 65,530 bytes held it reads up to 7,
  // and reaching 65,537 proves the overflow without reading further.
  const auto readOutput = [&] {
    if (overflowed) return;
    output += process.read(kMaxReplyBytes + 1 - output.size());
    if (output.size() > kMaxReplyBytes) {
      overflowed = true;
      endGroup();
    }
  };
  // The process is the context object, so this connection goes away with it.
  const auto reading = QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, readOutput);
  // Called before every answer, so no signal arriving later runs the lambdas, which refer to
  // locals of this frame.
  const auto stopWatching = [&] {
    QObject::disconnect(cancelling);
    QObject::disconnect(reading);
  };

  auto starting = qCoro(process).start(QIODevice::ReadOnly, kStartTimeout);
  const bool started = co_await starting;
  if (!started) {
    stopWatching();
    co_return failed(QStringLiteral("the recognition command did not start"));
  }
  // A cancel that came while the start was awaited may have found no process id to signal, so the
  // group is ended again now that the command runs.
  if (token_->isCancelled()) endGroup();
  auto finishing = qCoro(process).waitForFinished(options_.commandTimeout);
  const bool finished = co_await finishing;
  // A last read picks up output that arrived without a readyRead being handled before the exit.
  if (finished) readOutput();
  stopWatching();
  if (!finished) {
    // On time-out the group is killed and the command waited for briefly, so it is reaped before
    // the QProcess goes away.
    endGroup();
    process.waitForFinished(1000);
  }
  // Cancel and overflow are tested before the exit status, because both kill the command and would
  // otherwise be reported as a plain failed exit.
  if (token_->isCancelled()) co_return failed(QStringLiteral("cancelled"));
  if (overflowed) co_return failed(QStringLiteral("the recognition command printed more than one short answer"));
  if (!finished) co_return failed(QStringLiteral("the recognition command timed out"));
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    co_return failed(QStringLiteral("the recognition command failed with exit code %1").arg(process.exitCode()));
  }
  // Only the first line counts: "{…}\nlog" reads the object, and output with no newline is taken
  // whole; trimming also drops a trailing '\r'.
  const qsizetype end = output.indexOf('\n');
  const QByteArray line = end < 0 ? output : output.left(end);
  auto parsed = parseReply(line.trimmed());
  if (!parsed) co_return failed(QStringLiteral("the recognition command printed no valid answer"));
  co_return std::move(*parsed);
}

}  // namespace platform
