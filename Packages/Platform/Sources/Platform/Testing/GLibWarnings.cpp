#include "Platform/Testing/GLibWarnings.hpp"

#include <glib.h>

#include <cstring>
#include <mutex>

namespace platform::testing {

namespace {

std::mutex mutex;
bool recording = false;
std::vector<std::string> recorded;

const char* levelName(GLogLevelFlags level) {
  if ((level & G_LOG_LEVEL_ERROR) != 0) return "ERROR";
  if ((level & G_LOG_LEVEL_CRITICAL) != 0) return "CRITICAL";
  return "WARNING";
}

GLogWriterOutput write(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
  if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0) {
    std::string domain = "default";
    std::string message;
    for (gsize i = 0; i < count; ++i) {
      // A length of -1 marks a nul-terminated string.
      const auto text = [&] {
        const auto* value = static_cast<const char*>(fields[i].value);
        return fields[i].length < 0 ? std::string(value)
                                    : std::string(value, static_cast<std::size_t>(fields[i].length));
      };
      if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = text();
      if (std::strcmp(fields[i].key, "MESSAGE") == 0) message = text();
    }
    std::lock_guard lock(mutex);
    if (recording) recorded.push_back(domain + "-" + levelName(level) + ": " + message);
  }
  return g_log_writer_default(level, fields, count, data);
}

}  // namespace

GLibWarnings::GLibWarnings() {
  static std::once_flag installed;
  std::call_once(installed, [] { g_log_set_writer_func(write, nullptr, nullptr); });
  std::lock_guard lock(mutex);
  recorded.clear();
  recording = true;
}

GLibWarnings::~GLibWarnings() {
  std::lock_guard lock(mutex);
  recording = false;
}

std::vector<std::string> GLibWarnings::lines() const {
  std::lock_guard lock(mutex);
  return recorded;
}

}  // namespace platform::testing
