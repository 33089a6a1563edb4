#include "WrenlightCore/PictureDecoderProcess.hpp"

#include "Platform/Lifecycle/ProcessStatus.hpp"
#include "WrenlightCore/PictureDecoderWire.hpp"

#include <QtGlobal>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wrenlight {
namespace {

using Clock = std::chrono::steady_clock;

PictureDecoder::Result noPicture(PictureDecoder::Outcome outcome) { return {outcome, {}}; }

// The decoder's environment: where Qt finds its libraries and its image
// readers (a Qt of the user's own, say), when the program was given them, and
// nothing else of the program's (its session bus, its home, its keys). The
// decoder reads no locale: Qt takes text as UTF-8 without one.
std::vector<std::string> decoderEnvironment() {
  std::vector<std::string> environment;
  for (const char* name : {"LD_LIBRARY_PATH", "QT_PLUGIN_PATH"}) {
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + '=' + value);
  }
  return environment;
}

}  // namespace

PictureDecoderProcess::PictureDecoderProcess(std::string program, std::chrono::milliseconds deadline,
                                             std::chrono::milliseconds patience, int wakeFd,
                                             std::function<void(const PictureDecoderProcess&)> changed)
    : program_(std::move(program)),
      deadline_(deadline),
      patience_(patience),
      wakeFd_(wakeFd),
      changed_(std::move(changed)),
      environment_(decoderEnvironment()),
      log_([](const std::string& line) { qWarning("%s", line.c_str()); }) {}

PictureDecoderProcess::~PictureDecoderProcess() { end(); }

bool PictureDecoderProcess::start() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  int errors[2];
  if (::pipe2(errors, O_CLOEXEC) != 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return false;
  }
  // Read here between the decoder's steps: never waited on.
  ::fcntl(errors[0], F_SETFL, O_NONBLOCK);
  // The decoder's end becomes its standard input, and the pipe its error
  // output; nothing else of ours is open in it, its output goes nowhere, and
  // in a session of its own it has no terminal.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  // It checks that its parent is still this process before it serves.
  const std::string parent = std::to_string(::getpid());
  char* const argv[] = {const_cast<char*>(program_.c_str()), const_cast<char*>(parent.c_str()), nullptr};
  std::vector<char*> envp;
  for (const std::string& variable : environment_) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, program_.c_str(), &actions, &attributes, argv, envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  ::close(errors[1]);
  if (error != 0) {
    ::close(ends[0]);
    ::close(errors[0]);
    if (!std::exchange(reportedNoStart_, true)) {
      qWarning("The picture decoder %s cannot start (%s): pictures are not shown", program_.c_str(),
               std::strerror(error));
    }
    return false;
  }
  pid_ = pid;
  socket_ = ends[0];
  errors_ = errors[0];
  ready_ = false;
  ++started_;
  changed_(*this);
  return true;
}

void PictureDecoderProcess::end() {
  if (pid_ <= 0) return;
  notePeak();
  // Our own child, not yet reaped: the id is still its own.
  ::kill(pid_, SIGKILL);
  reap(0);
}

void PictureDecoderProcess::notePeak() {
  // From its own status, while it is our child not yet reaped: the peak the
  // kernel reports with its exit starts from ours, whose memory it shared
  // until its exec (posix_spawn).
  peakBytes_ = std::max(peakBytes_, platform::processStatusBytes(pid_, "VmHWM"));
}

bool PictureDecoderProcess::reap(int options) {
  int status = 0;
  pid_t reaped = -1;
  do {
    reaped = ::waitpid(pid_, &status, options);
  } while (reaped < 0 && errno == EINTR);
  if (reaped == 0) return false;  // still running
  ::close(socket_);
  socket_ = -1;
  // What it wrote before it ended is all in the pipe by now.
  readErrors();
  if (errors_ >= 0) ::close(errors_);
  errors_ = -1;
  log_.decoderEnded();
  pid_ = 0;
  changed_(*this);
  return true;
}

void PictureDecoderProcess::readErrors() {
  char buffer[4096];
  while (errors_ >= 0) {
    const ssize_t got = ::read(errors_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return;  // nothing more for now
    if (got == 0) {
      ::close(errors_);
      errors_ = -1;
      return;
    }
    log_.take(std::string_view(buffer, std::size_t(got)));
  }
}

bool PictureDecoderProcess::awaitReady(Clock::time_point deadline) {
  std::uint32_t word = 0;
  ready_ = receiveAll(&word, sizeof word, deadline) && word == PictureDecoderWire::kReady;
  return ready_;
}

std::chrono::milliseconds PictureDecoderProcess::decoderCpu() const {
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t nameEnd = text.rfind(')');
  if (nameEnd == std::string::npos) return {};
  std::istringstream fields(text.substr(nameEnd + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; fields >> field && i <= 15; ++i) {
    if (i >= 14) ticks += std::stol(field);  // user and system time
  }
  return std::chrono::milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
}

bool PictureDecoderProcess::waitFor(short events, Clock::time_point deadline) {
  // Every tenth of a second, also while its error output keeps it busy: the
  // decoder's peak, and whether this picture gives way.
  constexpr auto kLook = std::chrono::milliseconds(100);
  auto nextLook = Clock::now() + kLook;
  while (true) {
    const auto now = Clock::now();
    if (now >= nextLook) {
      nextLook = now + kLook;
      notePeak();
      if (othersWait_ && (*othersWait_)() && decoderCpu() - cpuAtRequest_ >= patience_) {
        gaveWay_ = true;
        return false;
      }
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(std::min(deadline, nextLook) - now);
    if (deadline <= now) return false;
    pollfd fds[] = {{socket_, events, 0}, {wakeFd_, POLLIN, 0}, {errors_, POLLIN, 0}};
    const int ready = ::poll(fds, 3, int(std::max<std::int64_t>(left.count(), 0)));
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    if ((fds[1].revents & POLLIN) != 0) {
      woken_ = true;
      return false;
    }
    // Its end of file too: the pipe is then closed, and no longer polled.
    if (fds[2].revents != 0) readErrors();
    if ((fds[0].revents & events) != 0) return true;
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return false;
  }
}

bool PictureDecoderProcess::sendAll(const void* data, std::size_t size, Clock::time_point deadline) {
  const auto* at = static_cast<const char*>(data);
  while (size > 0) {
    if (!waitFor(POLLOUT, deadline)) return false;
    // A decoder gone closes its end: an error here, never SIGPIPE.
    const ssize_t sent = ::send(socket_, at, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (sent <= 0) return false;
    at += sent;
    size -= std::size_t(sent);
  }
  return true;
}

bool PictureDecoderProcess::receiveAll(void* data, std::size_t size, Clock::time_point deadline) {
  auto* at = static_cast<char*>(data);
  while (size > 0) {
    if (!waitFor(POLLIN, deadline)) return false;
    const ssize_t got = ::recv(socket_, at, size, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return false;  // the decoder ended
    at += got;
    size -= std::size_t(got);
  }
  return true;
}

std::optional<PictureDecoder::Result> PictureDecoderProcess::decode(const QByteArray& bytes, QSize bound, QSize size,
                                                                    const std::function<bool()>& othersWait) {
  namespace wire = PictureDecoderWire;
  const auto deadline = Clock::now() + deadline_;
  if (bytes.size() > qsizetype(wire::kMaxByteCount) || size.isEmpty()) {
    return noPicture(PictureDecoder::Outcome::notAPicture);
  }
  // A negative side turns into one far past the largest.
  const wire::Request request{quint32(bound.width()), quint32(bound.height()), quint32(bytes.size())};
  if (!wire::wellFormed(request)) return noPicture(PictureDecoder::Outcome::notAPicture);
  // One that ended while it waited (killed from outside) costs no picture.
  if (pid_ > 0) reap(WNOHANG);
  if (pid_ <= 0 && !start()) return noPicture(PictureDecoder::Outcome::notAPicture);
  // Whatever goes wrong from here costs the decoder, and this picture.
  const auto failed = [this]() -> std::optional<PictureDecoder::Result> {
    end();
    if (std::exchange(gaveWay_, false)) return std::nullopt;
    return noPicture(std::exchange(woken_, false) ? PictureDecoder::Outcome::notAPicture
                                                  : PictureDecoder::Outcome::tooLarge);
  };
  wire::Reply reply;
  if (!ready_ && !awaitReady(deadline)) return failed();
  if (!sendAll(&request, sizeof request, deadline)) {
    // It ended between pictures (killed from outside) and read nothing of
    // this one: a fresh decoder takes it.
    end();
    if (std::exchange(woken_, false) || !start()) return noPicture(PictureDecoder::Outcome::notAPicture);
    if (!awaitReady(deadline) || !sendAll(&request, sizeof request, deadline)) return failed();
  }
  if (!sendAll(bytes.constData(), std::size_t(bytes.size()), deadline)) return failed();
  // The decoder decodes until its reply comes.
  cpuAtRequest_ = othersWait ? decoderCpu() : std::chrono::milliseconds(0);
  othersWait_ = othersWait ? &othersWait : nullptr;
  const bool replied = receiveAll(&reply, sizeof reply, deadline);
  othersWait_ = nullptr;
  if (!replied) return failed();
  PictureDecoder::Result result;
  switch (reply.outcome) {
    case quint32(PictureDecoder::Outcome::notAPicture):
    case quint32(PictureDecoder::Outcome::tooLarge):
      result.outcome = PictureDecoder::Outcome(reply.outcome);
      break;
    case quint32(PictureDecoder::Outcome::decoded): {
      // Only the size asked for, read no further than its pixels.
      if (reply.width != quint32(size.width()) || reply.height != quint32(size.height())) return failed();
      QImage image(size, QImage::Format_ARGB32_Premultiplied);
      if (image.isNull()) return failed();
      for (int y = 0; y < size.height(); ++y) {
        if (!receiveAll(image.scanLine(y), std::size_t(size.width()) * 4, deadline)) return failed();
      }
      result = {PictureDecoder::Outcome::decoded, std::move(image)};
      break;
    }
    default:
      return failed();
  }
  // Its warnings about this picture came before its reply.
  readErrors();
  log_.pictureEnded();
  // Its peak with this picture, for those who ask while it runs.
  notePeak();
  changed_(*this);
  if (reply.leaving != 0) end();
  return result;
}

}  // namespace wrenlight
