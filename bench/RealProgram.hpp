#pragma once
// The real program as a listener runs it, for the benchmarks that measure it
// whole: under the test sandbox (Xvfb, trayer, session bus) with the loopback
// channel list and a 128 kb/s stream sent at its own pace. Started and ended
// by process id; read through /proc, the X display (Xlib, XTest) and MPRIS.
// Its weight is its own and that of the processes it started (its picture
// decoder) together. One thread: the benchmark's own.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RealProgramPaths.hpp"

// Last: Xlib's macros (None, Bool, Status…) clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace realprogram {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline constexpr Clock::duration kDeadline = std::chrono::seconds(30);
inline const QString kMprisName = QStringLiteral("org.mpris.MediaPlayer2.driftdial");

// The benchmark's own Qt application, for its D-Bus calls.
inline QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "driftdial-bench";
  static char* argv[] = {name, nullptr};
  static auto* app = new QCoreApplication(argc, argv);
  return *app;
}

inline double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

inline bool waitFor(const std::function<bool()>& condition, Clock::duration deadline = kDeadline) {
  const auto until = Clock::now() + deadline;
  while (!condition()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Starts `args` with this environment plus `extraEnv`, its output to `stdoutFile`.
inline pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                   const std::string& stdoutFile = "/dev/null") {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // The real sound server, not the tests' fake sink.
    if (entry.rfind("DRIFTDIAL_AUDIO_SINK=", 0) == 0) continue;
    env.push_back(entry);
  }
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

inline void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  const auto until = Clock::now() + kDeadline;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The work folder of this run and the loopback radio server, started once.
struct Radio {
  fs::path work;
  pid_t server = -1;

  Radio() {
    const char* base = std::getenv("DRIFTDIAL_TEST_WORK");
    work = fs::path(base != nullptr ? base : "/tmp") / ("lightness." + std::to_string(::getpid()));
    fs::create_directories(work);
    server = spawn({"/usr/bin/python3", std::string(realprogram::kSourceDir) + "/scripts/lib/loopback-radio-server",
                    (work / "server").string()},
                   {"LOOPBACK_STREAM_REAL_TIME=1"});
    waitFor([this] { return fs::exists(work / "server/port") && fs::file_size(work / "server/port") > 0; });
  }
  ~Radio() { stop(server); }

  static Radio& shared() {
    static Radio radio;
    return radio;
  }
};

inline std::string homePath(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable)) return value;
  return std::string(std::getenv("HOME")) + fallback;
}

// The loopback channel list with a picture address for each channel:
// <logoBase>/<channel id>.png.
inline std::string channelsWithLogos(const std::string& channels, const std::string& logoBase) {
  QJsonObject table = QJsonDocument::fromJson(QByteArray::fromStdString(channels)).object();
  QJsonArray countries = table.value(QStringLiteral("countries")).toArray();
  for (auto country = countries.begin(); country != countries.end(); ++country) {
    QJsonObject countryObject = country->toObject();
    QJsonArray channelList = countryObject.value(QStringLiteral("channels")).toArray();
    for (auto channel = channelList.begin(); channel != channelList.end(); ++channel) {
      QJsonObject channelObject = channel->toObject();
      channelObject.insert(QStringLiteral("imageURL"), QString::fromStdString(logoBase) + u'/' +
                                                           channelObject.value(QStringLiteral("id")).toString() +
                                                           QStringLiteral(".png"));
      *channel = channelObject;
    }
    countryObject.insert(QStringLiteral("channels"), channelList);
    *country = countryObject;
  }
  table.insert(QStringLiteral("countries"), countries);
  return QJsonDocument(table).toJson(QJsonDocument::Compact).toStdString();
}

// One run of the program with the given stored defaults (a fresh user otherwise);
// with a logoBase, its cached channel list gives every channel a picture there.
// `extraEnv` ("NAME=value") is added to its environment.
struct Program {
  pid_t pid = -1;
  Clock::time_point started;

  explicit Program(const std::string& defaults, const std::string& logoBase = {},
                   const std::vector<std::string>& extraEnv = {}) {
    Radio& radio = Radio::shared();
    const fs::path config = fs::path(homePath("XDG_CONFIG_HOME", "/.config")) / "Driftdial";
    fs::remove_all(config);
    // A returning listener: the loopback channel list is cached, so the resumed channel is the loopback stream.
    const fs::path data = fs::path(homePath("XDG_DATA_HOME", "/.local/share")) / "Driftdial";
    fs::remove_all(data);
    fs::create_directories(data);
    const std::string channels = readFile(radio.work / "server/channels.json");
    std::ofstream(data / "channels.json") << (logoBase.empty() ? channels : channelsWithLogos(channels, logoBase));
    fs::create_directories(config);
    std::ofstream(config / "defaults.json") << defaults << "\n";
    started = Clock::now();
    // DRIFTDIAL_BINARY measures another build (an older one, to compare).
    const char* binary = std::getenv("DRIFTDIAL_BINARY");
    std::vector<std::string> env{"DRIFTDIAL_ENDPOINTS=" + (radio.work / "server/endpoints.json").string(),
                                 "LANG=C.UTF-8"};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    pid = spawn({binary != nullptr ? binary : realprogram::kDriftdialBinary}, env,
                (radio.work / "driftdial.log").string());
  }
  ~Program() { stop(pid); }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The program and the processes it started and still runs (its picture
  // decoder, while it has pictures to decode).
  std::vector<pid_t> processes() const {
    std::vector<pid_t> all{pid};
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
      std::istringstream children(readFile(task.path() / "children"));
      for (pid_t child = 0; children >> child;) all.push_back(child);
    }
    return all;
  }

  static double statusMiB(pid_t process, const char* field) {
    std::istringstream status(readFile("/proc/" + std::to_string(process) + "/status"));
    for (std::string line; std::getline(status, line);) {
      if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size())) / 1024.0;
    }
    return 0;
  }

  // Resident memory of the program and its decoder together.
  double residentMiB() const {
    double total = 0;
    for (const pid_t process : processes()) total += statusMiB(process, "VmRSS:");
    return total;
  }

  // Anonymous memory (heap, arenas, thread stacks), the part a leak grows.
  double anonymousMiB() const {
    std::istringstream rollup(readFile("/proc/" + std::to_string(pid) + "/smaps_rollup"));
    for (std::string line; std::getline(rollup, line);) {
      if (line.rfind("Anonymous:", 0) == 0) return std::stod(line.substr(10)) / 1024.0;
    }
    return 0;
  }

  // Resident memory by mapping (file, [heap], [anon]…), the largest first, to stderr.
  void printResidentByMapping(const char* label, std::size_t count = 12) const {
    std::map<std::string, long> kib;
    std::istringstream smaps(readFile("/proc/" + std::to_string(pid) + "/smaps"));
    std::string mapping;
    for (std::string line; std::getline(smaps, line);) {
      if (line.rfind("Rss:", 0) == 0) {
        kib[mapping] += std::stol(line.substr(4));
      } else if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
                 line.find('-') < line.find(' ')) {
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 5; ++i) fields >> field;
        std::getline(fields >> std::ws, mapping);
        if (mapping.empty()) mapping = "[anon]";
        mapping = fs::path(mapping).filename().string();
      }
    }
    std::vector<std::pair<long, std::string>> sorted;
    for (const auto& [name, size] : kib) sorted.emplace_back(size, name);
    std::sort(sorted.rbegin(), sorted.rend());
    std::cerr << label << ": resident KiB by mapping\n";
    for (std::size_t i = 0; i < sorted.size() && i < count; ++i)
      std::cerr << "  " << sorted[i].second << ": " << sorted[i].first << "\n";
    const auto all = processes();
    for (std::size_t i = 1; i < all.size(); ++i) {
      std::cerr << "  process " << all[i] << " (" << statusComm(all[i]) << "): " << statusMiB(all[i], "VmRSS:") * 1024
                << "\n";
    }
  }

  static std::string statusComm(pid_t process) {
    std::string comm = readFile("/proc/" + std::to_string(process) + "/comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    return comm;
  }

  // CPU ticks (user + system) of the whole program: its own, those of the
  // processes it started and reaped (its ended decoders), and those of the
  // ones it runs now.
  long cpuTicks() const {
    const auto ticks = [](pid_t process, bool reapedToo) {
      const std::string stat = readFile("/proc/" + std::to_string(process) + "/stat");
      if (stat.empty()) return 0L;
      std::istringstream fields(stat.substr(stat.rfind(')') + 2));
      std::string field;
      long sum = 0;
      for (int i = 3; fields >> field && i <= 17; ++i) {
        if (i == 14 || i == 15 || (reapedToo && (i == 16 || i == 17))) sum += std::stol(field);
      }
      return sum;
    };
    long total = ticks(pid, true);
    const auto all = processes();
    for (std::size_t i = 1; i < all.size(); ++i) total += ticks(all[i], false);
    return total;
  }

  // Context switches of each thread of the program and its decoder, by "tid name".
  std::map<std::string, long> switchesByThread() const {
    std::map<std::string, long> out;
    for (const pid_t process : processes()) {
      std::error_code error;
      for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(process) + "/task", error)) {
        std::istringstream status(readFile(task.path() / "status"));
        std::string name;
        long switches = 0;
        for (std::string line; std::getline(status, line);) {
          if (line.rfind("Name:", 0) == 0) name = line.substr(line.find_first_not_of(" \t", 5));
          if (line.find("ctxt_switches:") != std::string::npos) switches += std::stol(line.substr(line.find(':') + 1));
        }
        out[task.path().filename().string() + " " + name] = switches;
      }
    }
    return out;
  }
};

// The sandbox's X display, read through Xlib.
struct Display {
  ::Display* x = XOpenDisplay(nullptr);
  Atom pidAtom = x != nullptr ? XInternAtom(x, "_NET_WM_PID", False) : 0;

  // Windows come and go while they are walked: their errors are expected, not fatal.
  Display() {
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  }

  ~Display() {
    if (x != nullptr) XCloseDisplay(x);
  }

  std::optional<long> windowPid(Window window) const {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::optional<long> pid;
    if (XGetWindowProperty(x, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining, &data) ==
            Success &&
        data != nullptr && count == 1 && format == 32) {
      pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data != nullptr) XFree(data);
    return pid;
  }

  // A viewable window of `pid` for which `accept(window, parent, attributes)` holds.
  std::optional<Window> find(pid_t pid, const std::function<bool(Window, const XWindowAttributes&)>& accept) {
    std::optional<Window> found;
    std::function<void(Window, Window)> walk = [&](Window window, Window parent) {
      if (found) return;
      if (parent != 0) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(x, window, &attributes) && attributes.map_state == IsViewable &&
            windowPid(window) == pid && accept(parent, attributes)) {
          found = window;
          return;
        }
      }
      Window root = 0;
      Window up = 0;
      Window* children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(x, window, &root, &up, &children, &count)) return;
      for (unsigned int i = 0; i < count && !found; ++i) walk(children[i], window);
      if (children != nullptr) XFree(children);
    };
    walk(DefaultRootWindow(x), 0);
    return found;
  }

  // The tray icon: a window of the program that the tray host took in (not a
  // child of the root) and that shows the icon (more than one colour).
  std::optional<Window> trayIcon(pid_t pid) {
    const Window root = DefaultRootWindow(x);
    const auto icon = find(pid, [root](Window parent, const XWindowAttributes&) { return parent != root; });
    return icon && painted(*icon) ? icon : std::nullopt;
  }

  bool painted(Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x, window, &attributes) || attributes.width <= 0 || attributes.height <= 0) return false;
    XImage* image = XGetImage(x, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    const unsigned long first = XGetPixel(image, 0, 0);
    bool varied = false;
    for (int row = 0; row < attributes.height && !varied; ++row) {
      for (int column = 0; column < attributes.width && !varied; ++column)
        varied = XGetPixel(image, column, row) != first;
    }
    XDestroyImage(image);
    return varied;
  }

  // The panel: the program's 320 × 380 popup.
  std::optional<Window> panel(pid_t pid) {
    return find(pid, [](Window, const XWindowAttributes& attributes) {
      return attributes.width == 320 && attributes.height == 380;
    });
  }

  void clickAt(int x0, int y0) {
    XTestFakeMotionEvent(x, -1, x0, y0, CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XFlush(x);
  }

  void click(Window window) {
    XWindowAttributes attributes;
    XGetWindowAttributes(x, window, &attributes);
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    XTranslateCoordinates(x, window, DefaultRootWindow(x), attributes.width / 2, attributes.height / 2, &rootX, &rootY,
                          &child);
    clickAt(rootX, rootY);
  }

  // Presses the keys in order and lets them go in reverse, as a hand does a combination.
  void pressCombination(const std::vector<KeySym>& keys) {
    for (const KeySym key : keys) XTestFakeKeyEvent(x, XKeysymToKeycode(x, key), True, CurrentTime);
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
      XTestFakeKeyEvent(x, XKeysymToKeycode(x, *key), False, CurrentTime);
    XFlush(x);
  }
};

inline bool mprisNameOwned() {
  return QDBusConnection::sessionBus().interface()->isServiceRegistered(kMprisName).value();
}

// The program's tray icon, once both it and the MPRIS name are up; none after the deadline.
inline std::optional<Window> waitForTrayIcon(Display& display, const Program& program) {
  std::optional<Window> icon;
  if (!waitFor([&] { return (icon = display.trayIcon(program.pid)).has_value() && mprisNameOwned(); })) return {};
  return icon;
}

// A property of the program's MPRIS player; invalid when it does not answer.
inline QVariant playerProperty(const QString& name) {
  QDBusMessage get =
      QDBusMessage::createMethodCall(kMprisName, QStringLiteral("/org/mpris/MediaPlayer2"),
                                     QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << QStringLiteral("org.mpris.MediaPlayer2.Player") << name;
  const QDBusMessage reply = QDBusConnection::sessionBus().call(get);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  return reply.arguments().front().value<QDBusVariant>().variant();
}

inline QString playbackStatus() { return playerProperty(QStringLiteral("PlaybackStatus")).toString(); }

// The playing channel's name, as the desktop's media controls show it.
inline QString playingTitle() {
  const QVariant metadata = playerProperty(QStringLiteral("Metadata"));
  const QVariantMap map = qdbus_cast<QVariantMap>(metadata.value<QDBusArgument>());
  return map.value(QStringLiteral("xesam:title")).toString();
}

inline double loadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : 0.0;
}

}  // namespace realprogram
