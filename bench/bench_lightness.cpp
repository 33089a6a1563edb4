// The weight of the real program in the tray, under the test sandbox (Xvfb,
// trayer, session bus) with the loopback channel list and a 128 kb/s stream
// sent at its own pace:
//   DRIFTDIAL_SOUND_SERVER=1 scripts/test --exec bench/bench_lightness (a path in the build tree)
// (a) StartUp: exec → the tray icon docked in the tray host and painted (the
//     reported time) and exec → the MPRIS name on the session bus (counter
//     mpris_s); 10 starts, read the medians.
// (b) Memory: resident memory idle, and after the panel was opened once by a
//     click on the tray icon (XTest) and closed again; wake-ups (context
//     switches of every thread) a second while idle, before and after.
// (c) Playing: the last channel resumed at launch, played through the real
//     sound server (PulseAudio null sink): CPU of one core and wake-ups a
//     second over 60 s, resident memory after them, and how many sound-server
//     streams the play made.
// DRIFTDIAL_BINARY=<path> measures another build of the program.
// Targets: exec → tray ≤ 0.13 s, idle ≤ 40 MiB, playing ≤ 56 MiB, CPU ≤ 1.5 %.
// The per-thread wake-ups and the resident memory by mapping of (b) and (c)
// go to stderr. The machine's load
// average at each run is the counter load1: compare figures of one load only.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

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

#include "LightnessBenchPaths.hpp"

// Last: Xlib's macros (None, Bool, Status…) clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kDeadline = 30s;
const QString kMprisName = QStringLiteral("org.mpris.MediaPlayer2.driftdial");

QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "bench_lightness";
  static char* argv[] = {name, nullptr};
  static auto* app = new QCoreApplication(argc, argv);
  return *app;
}

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

bool waitFor(const std::function<bool()>& condition, Clock::duration deadline = kDeadline) {
  const auto until = Clock::now() + deadline;
  while (!condition()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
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

void stop(pid_t pid) {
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
    std::this_thread::sleep_for(10ms);
  }
}

std::string readFile(const fs::path& path) {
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
    server = spawn({"/usr/bin/python3", std::string(lightness::kSourceDir) + "/scripts/lib/loopback-radio-server",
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

std::string homePath(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable)) return value;
  return std::string(std::getenv("HOME")) + fallback;
}

// One run of the program with the given stored defaults (a fresh user otherwise).
struct Program {
  pid_t pid = -1;
  Clock::time_point started;

  explicit Program(const std::string& defaults) {
    Radio& radio = Radio::shared();
    const fs::path config = fs::path(homePath("XDG_CONFIG_HOME", "/.config")) / "Driftdial";
    fs::remove_all(config);
    // A returning listener: the loopback channel list is cached, so the resumed channel is the loopback stream.
    const fs::path data = fs::path(homePath("XDG_DATA_HOME", "/.local/share")) / "Driftdial";
    fs::remove_all(data);
    fs::create_directories(data);
    fs::copy_file(radio.work / "server/channels.json", data / "channels.json");
    fs::create_directories(config);
    std::ofstream(config / "defaults.json") << defaults << "\n";
    started = Clock::now();
    // DRIFTDIAL_BINARY measures another build (an older one, to compare).
    const char* binary = std::getenv("DRIFTDIAL_BINARY");
    pid = spawn({binary != nullptr ? binary : lightness::kDriftdialBinary},
                {"DRIFTDIAL_ENDPOINTS=" + (radio.work / "server/endpoints.json").string(), "LANG=C.UTF-8"},
                (radio.work / "driftdial.log").string());
  }
  ~Program() { stop(pid); }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  double residentMiB() const {
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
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
  }

  // CPU ticks of the whole process (user + system).
  long cpuTicks() const {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    for (int i = 3; fields >> field; ++i) {
      if (i == 14) utime = std::stol(field);
      if (i == 15) {
        stime = std::stol(field);
        break;
      }
    }
    return utime + stime;
  }

  // Context switches of each thread, by "tid name".
  std::map<std::string, long> switchesByThread() const {
    std::map<std::string, long> out;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
      std::istringstream status(readFile(task.path() / "status"));
      std::string name;
      long switches = 0;
      for (std::string line; std::getline(status, line);) {
        if (line.rfind("Name:", 0) == 0) name = line.substr(line.find_first_not_of(" \t", 5));
        if (line.find("ctxt_switches:") != std::string::npos) switches += std::stol(line.substr(line.find(':') + 1));
      }
      out[task.path().filename().string() + " " + name] = switches;
    }
    return out;
  }
};

// Wake-ups a second over `window`, per thread to stderr; and the CPU share of one core.
struct Activity {
  double wakeupsPerSecond = 0;
  double cpuPercent = 0;
};

Activity measureActivity(const Program& program, Clock::duration window, const char* label) {
  const auto before = program.switchesByThread();
  const long ticksBefore = program.cpuTicks();
  const auto start = Clock::now();
  std::this_thread::sleep_for(window);
  const double elapsed = seconds(Clock::now() - start);
  const long ticks = program.cpuTicks() - ticksBefore;
  const auto after = program.switchesByThread();
  Activity activity;
  std::cerr << label << ": wake-ups a second by thread\n";
  for (const auto& [thread, count] : after) {
    const auto earlier = before.find(thread);
    const long delta = count - (earlier != before.end() ? earlier->second : 0);
    activity.wakeupsPerSecond += static_cast<double>(delta) / elapsed;
    if (delta > 0) std::cerr << "  " << thread << ": " << static_cast<double>(delta) / elapsed << "\n";
  }
  activity.cpuPercent = 100.0 * static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / elapsed;
  return activity;
}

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
};

bool mprisNameOwned() { return QDBusConnection::sessionBus().interface()->isServiceRegistered(kMprisName).value(); }

QString playbackStatus() {
  QDBusMessage get =
      QDBusMessage::createMethodCall(kMprisName, QStringLiteral("/org/mpris/MediaPlayer2"),
                                     QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("PlaybackStatus");
  const QDBusMessage reply = QDBusConnection::sessionBus().call(get);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  return reply.arguments().front().value<QDBusVariant>().variant().toString();
}

double loadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : 0.0;
}

const std::string kFreshUser = R"({"homeCountry": "SE"})";
const std::string kResumingUser =
    R"({"homeCountry": "SE", "resumeLastChannel": true, "lastChannelId": "se_p1", "lastCountryCode": "SE"})";

void BM_StartUp(benchmark::State& state) {
  application();
  Display display;
  if (display.x == nullptr) return state.SkipWithError("no X display: run it through scripts/test --exec");
  for (auto _ : state) {
    Program program(kFreshUser);
    std::optional<double> tray;
    std::optional<double> mpris;
    const bool both = waitFor([&] {
      if (!tray && display.trayIcon(program.pid)) tray = seconds(Clock::now() - program.started);
      if (!mpris && mprisNameOwned()) mpris = seconds(Clock::now() - program.started);
      return tray && mpris;
    });
    if (!both) return state.SkipWithError("no tray icon or MPRIS name within 30 s");
    state.SetIterationTime(*tray);
    state.counters["mpris_s"] = *mpris;
    state.counters["load1"] = loadAverage();
  }
}
BENCHMARK(BM_StartUp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(10);

void BM_Memory(benchmark::State& state) {
  application();
  Display display;
  if (display.x == nullptr) return state.SkipWithError("no X display: run it through scripts/test --exec");
  for (auto _ : state) {
    Program program(kFreshUser);
    std::optional<Window> icon;
    if (!waitFor([&] { return (icon = display.trayIcon(program.pid)).has_value() && mprisNameOwned(); }))
      return state.SkipWithError("no tray icon within 30 s");
    std::this_thread::sleep_for(5s);  // what the desktop holds once it settled
    state.counters["rss_idle_MiB"] = program.residentMiB();
    program.printResidentByMapping("idle");
    state.counters["wakeups_idle_per_s"] = measureActivity(program, 10s, "idle").wakeupsPerSecond;

    display.click(*icon);
    if (!waitFor([&] { return display.panel(program.pid).has_value(); }))
      return state.SkipWithError("the panel did not open on a click");
    std::this_thread::sleep_for(1s);
    display.clickAt(10, 700);  // elsewhere: the popup closes
    if (!waitFor([&] { return !display.panel(program.pid).has_value(); }))
      return state.SkipWithError("the panel did not close");
    std::this_thread::sleep_for(3s);
    state.counters["rss_panel_MiB"] = program.residentMiB();
    program.printResidentByMapping("after the panel");
    const Activity after = measureActivity(program, 10s, "idle after the panel");
    state.counters["wakeups_after_panel_per_s"] = after.wakeupsPerSecond;
    state.counters["load1"] = loadAverage();
  }
}
BENCHMARK(BM_Memory)->Unit(benchmark::kSecond)->Iterations(1);

void BM_Playing(benchmark::State& state) {
  application();
  if (std::getenv("PULSE_SERVER") == nullptr)
    return state.SkipWithError("no sound server: run it with DRIFTDIAL_SOUND_SERVER=1");
  for (auto _ : state) {
    // Every stream the sound server is asked to make, while the program runs.
    const std::string events = (Radio::shared().work / "pulse-events.log").string();
    const pid_t subscribe = spawn({"/usr/bin/stdbuf", "-oL", "/usr/bin/pactl", "subscribe"}, {}, events);
    std::this_thread::sleep_for(500ms);
    {
      Program program(kResumingUser);
      const auto streamsMade = [&events] {
        std::istringstream log(readFile(events));
        int streams = 0;
        for (std::string line; std::getline(log, line);) {
          if (line.find("'new' on sink-input") != std::string::npos) ++streams;
        }
        return streams;
      };
      if (!waitFor([&] { return playbackStatus() == QStringLiteral("Playing") && streamsMade() > 0; })) {
        std::cerr << readFile(Radio::shared().work / "driftdial.log");
        stop(subscribe);
        return state.SkipWithError("the resumed channel never reached the sound server");
      }
      std::this_thread::sleep_for(5s);
      const Activity playing = measureActivity(program, 60s, "playing");
      state.counters["cpu_percent"] = playing.cpuPercent;
      state.counters["wakeups_per_s"] = playing.wakeupsPerSecond;
      state.counters["rss_playing_MiB"] = program.residentMiB();
      program.printResidentByMapping("playing");
      state.counters["sound_streams_made"] = streamsMade();
    }
    stop(subscribe);
    state.counters["load1"] = loadAverage();
  }
}
BENCHMARK(BM_Playing)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
