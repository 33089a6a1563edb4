/*
 * Keeps one process-wide sink behind one mutex, so installing a sink and writing a line never
 * interleave. With no sink installed, only warnings and errors reach stderr.
 */
#include "Beamwright/Internal/Support/CastLog.hpp"

#include <iostream>
#include <mutex>
#include <string>

namespace beamwright {

namespace {

// A function-local static is built on first use, so a logger called from another static
// initialiser finds it ready.
std::mutex& sinkMutex() {
  static std::mutex mutex;
  return mutex;
}

CastLogSink& installedSink() {
  static CastLogSink sink;
  return sink;
}

std::string_view levelName(CastLogLevel level) {
  switch (level) {
    case CastLogLevel::debug:
      return "debug";
    case CastLogLevel::info:
      return "info";
    case CastLogLevel::warning:
      return "warning";
    case CastLogLevel::error:
      return "error";
  }
  // Reached only for a value outside the enum's four named levels.
  return "error";
}

}  // namespace

CastLogSink setCastLogSink(CastLogSink sink) {
  std::lock_guard lock(sinkMutex());
  // The swap leaves the old sink in the parameter, which is then returned.
  std::swap(installedSink(), sink);
  return sink;
}

void castLog(CastLogLevel level, std::string_view area, std::string_view message) {
  std::lock_guard lock(sinkMutex());
  if (const auto& sink = installedSink()) {
    sink(level, area, message);
    return;
  }
  // On stderr only what someone must act on; a host's sink sees every line.
  if (level == CastLogLevel::debug || level == CastLogLevel::info) return;
  std::cerr << "Beamwright " << area << ' ' << levelName(level) << ": " << message << '\n';
}

void castLogFailure(std::string_view area, std::string_view what, std::exception_ptr error, CastLogLevel level) {
  std::string line(what);
  try {
    // A null error skips both catch clauses, so the line is just what.
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& exception) {
    line += ": ";
    line += exception.what();
  } catch (...) {
    line += ": unknown error";
  }
  castLog(level, area, line);
}

}  // namespace beamwright
