// Update feed reader: any document is refused or read without a crash.
// Invariants: a found version is non-empty, trimmed and equal to itself;
// version comparison is antisymmetric on any two texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Platform/Updater/AppcastVersions.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace appcast = platform::appcast;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const auto latest = appcast::latestVersion(input)) {
    if (latest->empty() || appcast::trimmed(*latest) != *latest) std::abort();
    if (appcast::compareVersions(*latest, *latest) != 0) std::abort();
  }
  // The same bytes as two version texts, cut at the first newline.
  const auto cut = input.find('\n');
  const std::string_view a = input.substr(0, cut);
  const std::string_view b = cut == std::string_view::npos ? std::string_view{} : input.substr(cut + 1);
  if (appcast::compareVersions(a, b) != -appcast::compareVersions(b, a)) std::abort();
  return 0;
}
