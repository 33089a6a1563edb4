/*
 * Decodes the Swedish radio open API replies and merges them into a now-playing answer.
 * decodeChannelsResponse reads one page of the channel list, while decodePlaylistResponse and
 * decodeScheduleResponse each read the current song or episode. nowPlaying combines a song and an
 * episode, preferring the song. The two current-item decoders return a nested optional: an empty
 * outer value rejects the document, and an engaged outer with an empty inner means the reply has
 * no such item.
 */
#include "DriftdialCore/NowPlaying/SRResponses.hpp"

#include <boost/json.hpp>

#include "DriftdialCore/Support/JsonFields.hpp"
#include "DriftdialCore/NowPlaying/MetadataURLs.hpp"
#include "DriftdialCore/Support/UnicodeText.hpp"

namespace driftdial::sr {
namespace {

namespace json = boost::json;
namespace jf = json_fields;

// A missing or null member is absent (engaged outer, empty inner); a member
// of another type than an object fails the document (empty outer).
std::optional<const json::object*> optionalObject(const json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  // The nullptr is wrapped in an engaged optional, so callers test the outer optional for failure
  // and the pointer for presence.
  if (!value || value->is_null()) return static_cast<const json::object*>(nullptr);
  if (!value->is_object()) return std::nullopt;
  return &value->get_object();
}

std::optional<APIChannel> decodeChannel(const json::value& value) {
  if (!value.is_object()) return std::nullopt;
  const auto& o = value.get_object();
  auto id = jf::requiredInt64(o, "id");
  auto name = jf::requiredString(o, "name");
  auto image = jf::optionalString(o, "image");
  auto live = optionalObject(o, "liveaudio");
  // Any failed lookup rejects the channel; image and liveaudio fail only when their type is wrong.
  if (!id || !name || !image || !live) return std::nullopt;
  APIChannel channel{*id, std::move(*name), std::move(*image), std::nullopt};
  if (*live) {
    // A present liveaudio object must carry a url string; liveaudio stays absent when the member
    // is missing or null.
    auto url = jf::requiredString(**live, "url");
    if (!url) return std::nullopt;
    channel.liveaudio = LiveAudio{std::move(*url)};
  }
  return channel;
}

}  // namespace

std::optional<ChannelsResponse> decodeChannelsResponse(std::string_view body) {
  auto document = jf::parse(body);
  if (!document || !document->is_object()) return std::nullopt;
  const auto& root = document->get_object();
  const auto* channels = jf::requiredArray(root, "channels");
  const auto* pagination = root.if_contains("pagination");
  // pagination must be an object holding totalpages, and it is checked before any channel is
  // decoded.
  if (!channels || !pagination || !pagination->is_object()) return std::nullopt;
  auto totalpages = jf::requiredInt64(pagination->get_object(), "totalpages");
  if (!totalpages) return std::nullopt;
  // A nullopt from decodeAll rejects the whole page.
  auto decoded = jf::decodeAll(*channels, decodeChannel);
  if (!decoded) return std::nullopt;
  return ChannelsResponse{std::move(*decoded), *totalpages};
}

std::optional<std::optional<PlaylistSong>> decodePlaylistResponse(std::string_view body) {
  auto document = jf::parse(body);
  if (!document || !document->is_object()) return std::nullopt;
  auto playlist = optionalObject(document->get_object(), "playlist");
  if (!playlist) return std::nullopt;
  // A missing or null playlist gives "no song" rather than a failure, and the same holds one level
  // down for song.
  if (!*playlist) return std::optional<PlaylistSong>();
  auto songObject = optionalObject(**playlist, "song");
  if (!songObject) return std::nullopt;
  if (!*songObject) return std::optional<PlaylistSong>();
  auto title = jf::optionalString(**songObject, "title");
  auto artist = jf::optionalString(**songObject, "artist");
  auto stop = jf::optionalString(**songObject, "stoptimeutc");
  // title, artist and stoptimeutc may each be absent, and only a wrong type fails. The song is
  // returned even without a title or artist, and nowPlaying decides whether it is usable.
  if (!title || !artist || !stop) return std::nullopt;
  return std::optional<PlaylistSong>(PlaylistSong{std::move(*title), std::move(*artist), std::move(*stop)});
}

std::optional<std::optional<ScheduleEpisode>> decodeScheduleResponse(std::string_view body) {
  auto document = jf::parse(body);
  if (!document || !document->is_object()) return std::nullopt;
  auto channel = optionalObject(document->get_object(), "channel");
  if (!channel) return std::nullopt;
  if (!*channel) return std::optional<ScheduleEpisode>();
  auto episodeObject = optionalObject(**channel, "currentscheduledepisode");
  if (!episodeObject) return std::nullopt;
  if (!*episodeObject) return std::optional<ScheduleEpisode>();
  // Unlike the song, an episode requires its title; its end time and program are optional.
  auto title = jf::requiredString(**episodeObject, "title");
  auto stop = jf::optionalString(**episodeObject, "stoptimeutc");
  auto programObject = optionalObject(**episodeObject, "program");
  if (!title || !stop || !programObject) return std::nullopt;
  ScheduleEpisode episode{std::move(*title), std::move(*stop), std::nullopt};
  if (*programObject) {
    auto name = jf::requiredString(**programObject, "name");
    if (!name) return std::nullopt;
    episode.program = ScheduleProgram{std::move(*name)};
  }
  return std::optional<ScheduleEpisode>(std::move(episode));
}

std::optional<NowPlayingInfo> nowPlaying(const std::optional<PlaylistSong>& song,
                                         const std::optional<ScheduleEpisode>& episode, const std::string& channelId) {
  std::optional<std::string> programName;
  // When the episode has a program, its name is attached to the song answer and to the episode
  // answer alike.
  if (episode && episode->program) programName = unicode_text::singleSpaced(episode->program->name);

  // A song is used only when both fields are present and neither is empty after singleSpaced;
  // otherwise the episode, if any, answers. Its endsAt is the parsed stop time, and an unparseable
  // stop time leaves endsAt absent without rejecting the answer.
  if (song && song->artist && song->title) {
    std::string artist = unicode_text::singleSpaced(*song->artist);
    std::string title = unicode_text::singleSpaced(*song->title);
    if (!artist.empty() && !title.empty())
      return NowPlayingInfo{std::move(title), std::move(artist), programName, channelId,
                            MetadataURLs::parseSRDate(song->stoptimeutc)};
  }
  // The episode title goes through singleSpaced but is not tested for emptiness, so an episode
  // always yields an answer here.
  if (episode)
    return NowPlayingInfo{unicode_text::singleSpaced(episode->title), std::nullopt, programName, channelId,
                          MetadataURLs::parseSRDate(episode->stoptimeutc)};
  // Neither a usable song nor an episode gives nullopt.
  return std::nullopt;
}

}  // namespace driftdial::sr
