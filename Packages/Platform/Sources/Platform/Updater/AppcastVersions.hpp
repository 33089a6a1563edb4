#pragma once

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::appcast {

// The byte-level reading of an update feed, kept free of Qt so it can be
// fuzzed on its own: an RSS "appcast" whose items name their version in a
// <sparkle:shortVersionString> or <sparkle:version> element, or in the same
// attributes of the item's <enclosure>. Pure functions over UTF-8 text (expat
// converts other declared encodings); no I/O, callable from any thread.

// The appcast's namespace (any prefix may be bound to it).
inline constexpr std::string_view kSparkleNamespace = "http://www.andymatuschak.org/xml-namespaces/sparkle";

inline std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Compares dotted versions numerically ("1.10" > "1.9", "2" == "2.0"); a part
// that is not a number (or does not fit 64 bits) counts as 0.
inline int compareVersions(std::string_view a, std::string_view b) {
  const auto nextPart = [](std::string_view& rest, bool& more) {
    const auto dot = rest.find('.');
    std::string_view part = trimmed(rest.substr(0, dot));
    more = dot != std::string_view::npos;
    rest = more ? rest.substr(dot + 1) : std::string_view{};
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    return ec == std::errc() && end == part.data() + part.size() ? value : 0;
  };
  bool moreA = true;
  bool moreB = true;
  while (moreA || moreB) {
    const std::uint64_t l = moreA ? nextPart(a, moreA) : 0;
    const std::uint64_t r = moreB ? nextPart(b, moreB) : 0;
    if (l != r) return l < r ? -1 : 1;
  }
  return 0;
}

namespace detail {

// Parser state and expat's C callbacks, all in one place.
struct FeedReader {
  enum class Collecting { nothing, shortVersion, version };

  XML_Parser parser = nullptr;
  std::optional<std::string> latest;
  std::string shortVersion;
  std::string version;
  std::string text;
  Collecting collecting = Collecting::nothing;
  bool inItem = false;
  bool failed = false;

  // Names arrive as "<namespace URI> <local name>", or the bare local name.
  static constexpr char kSeparator = ' ';
  static std::string_view localName(std::string_view name) {
    const auto at = name.rfind(kSeparator);
    return at == std::string_view::npos ? name : name.substr(at + 1);
  }
  static bool isSparkle(std::string_view name, std::string_view local) {
    return name.size() == kSparkleNamespace.size() + 1 + local.size() && name.starts_with(kSparkleNamespace) &&
           name[kSparkleNamespace.size()] == kSeparator && name.ends_with(local);
  }

  void fail() {
    failed = true;
    XML_StopParser(parser, XML_FALSE);
  }

  void finishItem() {
    const std::string& found = shortVersion.empty() ? version : shortVersion;
    if (!found.empty() && (!latest || compareVersions(found, *latest) > 0)) latest = found;
    shortVersion.clear();
    version.clear();
  }

  void start(std::string_view name, const XML_Char** attributes) {
    // A version element holds text only; markup inside it makes the feed unreadable.
    if (collecting != Collecting::nothing) return fail();
    if (localName(name) == "item") {
      inItem = true;
    } else if (inItem && isSparkle(name, "shortVersionString")) {
      collecting = Collecting::shortVersion;
      text.clear();
    } else if (inItem && isSparkle(name, "version")) {
      collecting = Collecting::version;
      text.clear();
    } else if (inItem && localName(name) == "enclosure") {
      for (std::size_t i = 0; attributes[i] && attributes[i + 1]; i += 2) {
        const std::string_view key = attributes[i];
        const std::string_view value = trimmed(attributes[i + 1]);
        if (shortVersion.empty() && isSparkle(key, "shortVersionString")) shortVersion = value;
        if (version.empty() && isSparkle(key, "version")) version = value;
      }
    }
  }

  void end(std::string_view name) {
    if (collecting != Collecting::nothing) {
      (collecting == Collecting::shortVersion ? shortVersion : version) = trimmed(text);
      collecting = Collecting::nothing;
      return;
    }
    if (localName(name) == "item") {
      inItem = false;
      finishItem();
    }
  }

  static void onStart(void* self, const XML_Char* name, const XML_Char** attributes) {
    static_cast<FeedReader*>(self)->start(name, attributes);
  }
  static void onEnd(void* self, const XML_Char* name) { static_cast<FeedReader*>(self)->end(name); }
  static void onText(void* self, const XML_Char* data, int length) {
    auto* reader = static_cast<FeedReader*>(self);
    if (reader->collecting != Collecting::nothing) reader->text.append(data, static_cast<std::size_t>(length));
  }
  // A feed has no use for its own entities; refusing them rules out expansion bombs.
  static void onEntity(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                       const XML_Char*, const XML_Char*) {
    static_cast<FeedReader*>(self)->fail();
  }
};

}  // namespace detail

// The highest version any item lists; nullopt when the document is not
// well-formed XML (undeclared prefixes included) or lists no version.
inline std::optional<std::string> latestVersion(std::string_view document) {
  const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
      XML_ParserCreateNS(nullptr, detail::FeedReader::kSeparator), &XML_ParserFree);
  if (!parser) return std::nullopt;
  detail::FeedReader reader;
  reader.parser = parser.get();
  XML_SetUserData(parser.get(), &reader);
  XML_SetElementHandler(parser.get(), &detail::FeedReader::onStart, &detail::FeedReader::onEnd);
  XML_SetCharacterDataHandler(parser.get(), &detail::FeedReader::onText);
  XML_SetEntityDeclHandler(parser.get(), &detail::FeedReader::onEntity);
  // Fed in pieces: XML_Parse takes an int length.
  constexpr std::size_t kChunk = 1 << 20;
  do {
    const std::size_t size = std::min(document.size(), kChunk);
    const bool last = size == document.size();
    if (XML_Parse(parser.get(), document.data(), static_cast<int>(size), last ? XML_TRUE : XML_FALSE) !=
            XML_STATUS_OK ||
        reader.failed) {
      return std::nullopt;
    }
    document.remove_prefix(size);
  } while (!document.empty());
  return reader.latest;
}

}  // namespace platform::appcast
