/*
 * Composes the tray title and the bar's two lines from a channel, its country and the latest
 * now-playing record. statusTitle and songLine both ignore a record with an empty title, while
 * barTitle and failedTitle never look at a record. songLine also requires the record's channelId
 * to equal the channel's id.
 */
#include "DriftdialCore/Panel/NowPlayingText.hpp"

namespace driftdial {

namespace {
constexpr const char* kDash = " \u2014 ";
constexpr const char* kPlaying = "\u25B6";
constexpr const char* kPaused = "\u23F8";
constexpr const char* kFailed = "\u26A0";

// An absent optional and an empty string both count as no text.
bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }
}  // namespace

std::string NowPlayingText::shortName(const std::string& name) {
  // "P4 Göteborg" becomes "Göteborg"; "P4 Plus" and a bare "P4" with no trailing space stay whole.
  // rfind at position 0 acts as a prefix test.
  if (name.rfind("P4 ", 0) == 0 && name != "P4 Plus") return name.substr(3);
  return name;
}

std::string NowPlayingText::statusTitle(const Channel& channel, const Country& country, bool playing,
                                        const std::optional<NowPlayingInfo>& record) {
  std::string title = " " + country.flag + " " + shortName(channel.name);
  // The mark goes before the leading space, giving "⏸ <flag> <name>" with no song.
  if (!playing) return kPaused + title;
  if (record && !record->title.empty()) {
    title += kDash;
    // With an artist this gives " <flag> <name> — <artist> — <title>"; without one, the artist
    // part is left out.
    if (hasText(record->artist)) title += *record->artist + kDash;
    title += record->title;
  }
  return title;
}

std::string NowPlayingText::barTitle(const Channel& channel, const Country& country, bool playing) {
  return std::string(playing ? kPlaying : kPaused) + " " + country.flag + " " + channel.name;
}

std::string NowPlayingText::failedTitle(const Channel& channel, const Country& country) {
  return std::string(kFailed) + " " + country.flag + " " + channel.name;
}

std::optional<NowPlayingText::SongLine> NowPlayingText::songLine(const Channel& channel,
                                                                 const std::optional<NowPlayingInfo>& record) {
  if (!record || record->channelId != channel.id || record->title.empty()) return std::nullopt;
  if (hasText(record->artist)) return SongLine{*record->artist + kDash + record->title, true};
  // The programme prefix is skipped when it equals the title, so a programme "News" with the title
  // "News" shows once rather than as "News: News". Neither this line nor a bare title sets
  // hasArtist.
  if (hasText(record->programName) && *record->programName != record->title) {
    return SongLine{*record->programName + ": " + record->title, false};
  }
  return SongLine{record->title, false};
}

}  // namespace driftdial
