#include "Platform/MediaPlayer/GstMediaPlayer.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <malloc.h>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include "Platform/MediaPlayer/AudioOutputDevices.hpp"
#include "Platform/MediaPlayer/GStreamerStartup.hpp"
#include "Platform/MediaPlayer/GrowingFileFeeder.hpp"
#include "Platform/MediaPlayer/MediaLog.hpp"
#include "Platform/MediaPlayer/RecordingIndex.hpp"

namespace platform {

namespace {

constexpr double kNanosPerSecond = 1e9;
// A position reported this far behind the last one, with no seek between, is
// a sink's lagging clock, not where the sound is.
constexpr double kBehindIsNoPosition = 0.05;
// playbin's GstPlayFlags: audio and software volume only, no video or text.
constexpr guint kPlayFlagAudio = 0x02;
constexpr guint kPlayFlagSoftVolume = 0x10;
constexpr const char* kGrowingFileUri = "appsrc://";

std::string chooseSink(std::string requested) {
  if (!requested.empty()) return requested;
  if (const char* fromEnv = std::getenv("DRIFTDIAL_AUDIO_SINK"); fromEnv != nullptr && *fromEnv != '\0') return fromEnv;
  return "autoaudiosink";
}

// Described as audioOutputDevices() does; the default itself has nothing to fall back to.
bool namesDevice(const std::string& sink) {
  return sink.find(" device=") != std::string::npos && sink != chooseSink({});
}

std::string toUri(const std::string& url) {
  if (!url.empty() && url.front() == '/') {
    gchar* uri = gst_filename_to_uri(url.c_str(), nullptr);
    std::string result = uri != nullptr ? uri : url;
    g_free(uri);
    return result;
  }
  return url;
}

std::string localPath(const std::string& url) {
  if (gst_uri_has_protocol(url.c_str(), "file")) {
    gchar* path = gst_uri_get_location(url.c_str());
    std::string result = path != nullptr ? path : "";
    g_free(path);
    return result;
  }
  return url;
}

gint64 toNanos(double seconds) { return static_cast<gint64>(seconds * kNanosPerSecond); }

// A string property of a GObject ("" when unset).
std::string stringProperty(GObject* object, const char* name) {
  gchar* value = nullptr;
  g_object_get(object, name, &value, nullptr);
  std::string result = value != nullptr ? value : "";
  g_free(value);
  return result;
}

bool hasProperty(GObject* object, const char* name, GType type) {
  GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(object), name);
  return spec != nullptr && G_PARAM_SPEC_VALUE_TYPE(spec) == type;
}

bool madeBy(GstElement* element, const char* factoryName) {
  GstElementFactory* factory = gst_element_get_factory(element);
  return factory != nullptr && g_strcmp0(GST_OBJECT_NAME(factory), factoryName) == 0;
}

// `made` stands in for `from`: it carries its sequence number on, where it has
// one (an event numbered GST_SEQNUM_INVALID cannot hand it on: GStreamer
// refuses it with a CRITICAL).
void carrySeqnum(GstEvent* from, GstEvent* made) {
  if (const guint32 seqnum = gst_event_get_seqnum(from); seqnum != GST_SEQNUM_INVALID)
    gst_event_set_seqnum(made, seqnum);
}

}  // namespace

// Carries work from streaming threads to the main thread. `target` is cleared
// under the mutex before the pipeline goes away, so nothing posts afterwards.
struct GstMediaPlayer::Relay {
  std::mutex mutex;
  QObject* target = nullptr;
  GstMediaPlayer* player = nullptr;
  std::uint64_t generation = 0;
  bool firstAudioSeen = false;
  std::string playingOn;                     // the output the sound server plays to, as the menu describes it
  std::atomic<std::uint64_t> asyncDones{0};  // ASYNC_DONE messages posted so far

  void post(std::function<void(GstMediaPlayer&, std::uint64_t)> work) {
    std::lock_guard lock(mutex);
    if (target == nullptr) return;
    QMetaObject::invokeMethod(
        target, [player = player, generation = generation, work = std::move(work)] { work(*player, generation); },
        Qt::QueuedConnection);
  }
};

// How far the sound handed to the audio sink reaches, in stream time: the end
// of the newest buffer it was given, through the segment it came in.
struct HandedToSink {
  GstSegment segment{};               // streaming thread only
  bool hasSegment = false;            // streaming thread only
  std::atomic<std::int64_t> end{-1};  // nanoseconds; -1 until known (and after a flush)
};

struct GstMediaPlayer::Pipeline {
  GstElement* playbin = nullptr;
  std::shared_ptr<HandedToSink> handed = std::make_shared<HandedToSink>();
  GstPad* sinkPad = nullptr;  // the audio sink's input
  gulong holdProbe = 0;       // holds the audio back from the sink until the first play
  std::shared_ptr<Relay> relay;
  std::unique_ptr<GrowingFileFeeder> feeder;
};

// Every C callback GStreamer makes into the player, in one place.
struct Trampolines {
  static void deleteRelay(gpointer data) { delete static_cast<std::shared_ptr<GstMediaPlayer::Relay>*>(data); }

  // The device a sink was made for ("" for the server's default), and where
  // to tell where it plays.
  struct DeviceWatch {
    std::shared_ptr<GstMediaPlayer::Relay> relay;
    std::string asked;
    std::string factory;
  };
  static void deleteDeviceWatch(gpointer data, GClosure*) { delete static_cast<DeviceWatch*>(data); }

  // A sound server's sink reports the device it plays to as current-device
  // (PulseAudio's sink, from its own thread), also when the server moves the
  // stream. Another one than a named device it was made for means the stream
  // was moved; the sink then rewrites its own device property too, so the one
  // asked for is kept apart.
  static void currentDeviceChanged(GObject* element, GParamSpec*, gpointer data) {
    const auto& watch = *static_cast<DeviceWatch*>(data);
    const std::string current = stringProperty(element, "current-device");
    if (current.empty()) return;
    {
      std::lock_guard lock(watch.relay->mutex);
      watch.relay->playingOn = describeOutput(watch.factory, current);
    }
    if (watch.asked.empty() || current == watch.asked) return;
    watch.relay->post([](GstMediaPlayer& player, std::uint64_t generation) { player.handleOutputMoved(generation); });
  }

  static void watchDevice(GstElement* element, const std::shared_ptr<GstMediaPlayer::Relay>& relay) {
    if (!hasProperty(G_OBJECT(element), "device", G_TYPE_STRING) ||
        !hasProperty(G_OBJECT(element), "current-device", G_TYPE_STRING))
      return;
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory == nullptr) return;
    g_signal_connect_data(element, "notify::current-device", G_CALLBACK(currentDeviceChanged),
                          new DeviceWatch{relay, stringProperty(G_OBJECT(element), "device"), GST_OBJECT_NAME(factory)},
                          deleteDeviceWatch, GConnectFlags{});
  }

  // The sink an automatic sink picks joins its bin when the pipeline starts.
  static void deviceSinkAdded(GstBin*, GstBin*, GstElement* element, gpointer data) {
    watchDevice(element, *static_cast<std::shared_ptr<GstMediaPlayer::Relay>*>(data));
  }

  static GstBusSyncReply busSync(GstBus*, GstMessage* message, gpointer data) {
    auto& relay = *static_cast<std::shared_ptr<GstMediaPlayer::Relay>*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_STATE_CHANGED:
      case GST_MESSAGE_ASYNC_DONE:
      case GST_MESSAGE_ERROR:
      case GST_MESSAGE_EOS: {
        const std::uint64_t asyncDoneIndex =
            GST_MESSAGE_TYPE(message) == GST_MESSAGE_ASYNC_DONE ? ++relay->asyncDones : relay->asyncDones.load();
        // The queued call's own reference: released also when it is never posted
        // (teardown under way) or never run (the player went away with the call still queued).
        std::shared_ptr<GstMessage> held(gst_message_ref(message), [](GstMessage* m) { gst_message_unref(m); });
        relay->post([held, asyncDoneIndex](GstMediaPlayer& player, std::uint64_t generation) {
          player.handleMessage(generation, held.get(), asyncDoneIndex);
        });
        break;
      }
      default:
        break;
    }
    // A sync handler that drops a message owns it and must release it.
    gst_message_unref(message);
    return GST_BUS_DROP;
  }

  // Everything waits here, the stream's format included: a sink that learns
  // its format opens its ring buffer, and the clock it starts then would place
  // the first sample as late as the pause lasted.
  static GstPadProbeReturn hold(GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_OK; }

  static GstPadProbeReturn firstBuffer(GstPad*, GstPadProbeInfo*, gpointer data) {
    auto& relay = *static_cast<std::shared_ptr<GstMediaPlayer::Relay>*>(data);
    const auto at = std::chrono::steady_clock::now();
    {
      std::lock_guard lock(relay->mutex);
      if (relay->firstAudioSeen) return GST_PAD_PROBE_REMOVE;
      relay->firstAudioSeen = true;
    }
    relay->post([at](GstMediaPlayer& player, std::uint64_t generation) { player.handleFirstAudio(generation, at); });
    return GST_PAD_PROBE_REMOVE;
  }

  static void sourceSetup(GstElement*, GstElement* source, gpointer data) {
    auto* feeder = static_cast<GrowingFileFeeder*>(data);
    if (feeder == nullptr || !GST_IS_APP_SRC(source)) return;
    auto* appsrc = GST_APP_SRC(source);
    if (feeder->feedsBytes()) {
      // An Ogg recording is never sought in (a jump starts a new pipeline),
      // and its demuxer numbers its own segments after a segment in bytes
      // (given one in TIME it leaves them unnumbered, with a CRITICAL).
      gst_app_src_set_stream_type(appsrc, GST_APP_STREAM_TYPE_STREAM);
      g_object_set(appsrc, "format", GST_FORMAT_BYTES, "max-bytes", guint64{256 * 1024}, nullptr);
    } else {
      // Seekable in TIME only: a seek reaches the feeder as a stream time, and
      // the parser, finding no byte-seekable source, keeps no seek index.
      gst_app_src_set_stream_type(appsrc, GST_APP_STREAM_TYPE_SEEKABLE);
      g_object_set(appsrc, "format", GST_FORMAT_TIME, "max-bytes", guint64{256 * 1024}, nullptr);
    }
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = needData;
    callbacks.enough_data = enoughData;
    callbacks.seek_data = seekData;
    gst_app_src_set_callbacks(appsrc, &callbacks, feeder, nullptr);
    if (GstPad* pad = gst_element_get_static_pad(source, "src")) {
      gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, segmentStart, feeder, nullptr);
      gst_object_unref(pad);
    }
    feeder->attach(appsrc);
  }

  // The source's segment starts where the seek asked; when the feeder's data
  // starts later (that time was cut off, or not recorded yet) the segment
  // starts there instead, so the sink does not wait out the difference.
  static GstPadProbeReturn segmentStart(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT) return GST_PAD_PROBE_OK;
    const auto start = static_cast<GrowingFileFeeder*>(data)->takeSegmentStart();
    if (!start) return GST_PAD_PROBE_OK;
    const GstSegment* original = nullptr;
    gst_event_parse_segment(event, &original);
    GstSegment segment;
    gst_segment_copy_into(original, &segment);
    segment.start = segment.time = segment.position = *start;
    GstEvent* moved = gst_event_new_segment(&segment);
    carrySeqnum(event, moved);
    gst_event_unref(event);
    GST_PAD_PROBE_INFO_DATA(info) = moved;
    return GST_PAD_PROBE_OK;
  }

  // An Ogg demuxer times the pages from where the feeder started it: each
  // segment it sends is moved onto the index's time (GrowingFileFeeder::
  // TimelineShift), and the first one starts where the start was asked, so
  // the sink drops what comes before and plays the rest at once. A later
  // segment (the next stream of a chain) keeps its place after the first.
  struct OggSegmentShift {
    GrowingFileFeeder* feeder;
    bool firstSeen = false;  // touched only by the streaming thread that sends the sink its events
  };
  static void deleteOggSegmentShift(gpointer data) { delete static_cast<OggSegmentShift*>(data); }

  static GstPadProbeReturn shiftOggSegment(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT) return GST_PAD_PROBE_OK;
    auto& state = *static_cast<OggSegmentShift*>(data);
    const auto shift = state.feeder->timelineShift();
    if (!shift) return GST_PAD_PROBE_OK;
    const GstSegment* original = nullptr;
    gst_event_parse_segment(event, &original);
    if (original->format != GST_FORMAT_TIME) return GST_PAD_PROBE_OK;
    GstSegment segment;
    gst_segment_copy_into(original, &segment);
    const auto origin = static_cast<guint64>(shift->origin * kNanosPerSecond);
    const auto clip = static_cast<guint64>(shift->clip * kNanosPerSecond);
    if (!state.firstSeen) {
      state.firstSeen = true;
      segment.start += clip;
      segment.position = std::max(segment.position, segment.start);
      segment.time += origin + clip;
    } else {
      segment.time += origin;
      segment.base -= std::min(segment.base, clip);
    }
    GstEvent* shifted = gst_event_new_segment(&segment);
    carrySeqnum(event, shifted);
    gst_event_unref(event);
    GST_PAD_PROBE_INFO_DATA(info) = shifted;
    return GST_PAD_PROBE_OK;
  }

  // An Ogg demuxer numbers the events it makes (a stream's segment as its
  // sound starts, the end of a stream as it goes) after the first segment in
  // bytes it was given; never given one, it numbers them GST_SEQNUM_INVALID,
  // a GStreamer-CRITICAL each time. A feeder in TIME (a recording whose
  // format was not known yet when its pipeline was made, an Ogg stream of a
  // codec the index does not time) gives it a segment in time, which it
  // ignores: that first segment reaches it as one in bytes from the start
  // instead, under the same number. (A segment in bytes tells it where a seek
  // in bytes landed, and it is never sought in bytes here.)
  static void demuxerSetup(GstElement*, GstElement* element, gpointer) {
    if (!madeBy(element, "oggdemux")) return;
    if (GstPad* pad = gst_element_get_static_pad(element, "sink")) {
      gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, segmentInBytes, nullptr, nullptr);
      gst_object_unref(pad);
    }
  }

  static GstPadProbeReturn segmentInBytes(GstPad*, GstPadProbeInfo* info, gpointer) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT) return GST_PAD_PROBE_OK;
    const GstSegment* original = nullptr;
    gst_event_parse_segment(event, &original);
    if (original->format == GST_FORMAT_TIME) {
      GstSegment segment;
      gst_segment_init(&segment, GST_FORMAT_BYTES);
      GstEvent* inBytes = gst_event_new_segment(&segment);
      carrySeqnum(event, inBytes);
      gst_event_unref(event);
      GST_PAD_PROBE_INFO_DATA(info) = inBytes;
    }
    return GST_PAD_PROBE_REMOVE;  // the first segment only
  }

  static void deleteHanded(gpointer data) { delete static_cast<std::shared_ptr<HandedToSink>*>(data); }

  static GstPadProbeReturn noteHanded(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto& handed = **static_cast<std::shared_ptr<HandedToSink>*>(data);
    if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) != 0) {
      const GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
      if (!handed.hasSegment || !GST_BUFFER_PTS_IS_VALID(buffer)) return GST_PAD_PROBE_OK;
      const guint64 end =
          GST_BUFFER_PTS(buffer) + (GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0);
      const guint64 stream = gst_segment_to_stream_time(&handed.segment, GST_FORMAT_TIME, end);
      if (stream != GST_CLOCK_TIME_NONE) handed.end = static_cast<std::int64_t>(stream);
      return GST_PAD_PROBE_OK;
    }
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
      const GstSegment* segment = nullptr;
      gst_event_parse_segment(event, &segment);
      handed.hasSegment = segment->format == GST_FORMAT_TIME;
      if (handed.hasSegment) gst_segment_copy_into(segment, &handed.segment);
      handed.end = -1;
    } else if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) {
      handed.end = -1;
    }
    return GST_PAD_PROBE_OK;
  }

  // A PulseAudio sink asked for its formats before it plays makes a probe
  // stream on the sound server, dropped again a moment later when the real
  // one opens. The server takes any PCM format and converts it, so the sink's
  // own PCM formats are the answer, and only one stream is made per item.
  static GstPadProbeReturn answerFormatQuery(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    auto* pcm = static_cast<GstCaps*>(data);
    switch (GST_QUERY_TYPE(query)) {
      case GST_QUERY_CAPS: {
        GstCaps* filter = nullptr;
        gst_query_parse_caps(query, &filter);
        GstCaps* caps =
            filter != nullptr ? gst_caps_intersect_full(filter, pcm, GST_CAPS_INTERSECT_FIRST) : gst_caps_ref(pcm);
        gst_query_set_caps_result(query, caps);
        gst_caps_unref(caps);
        return GST_PAD_PROBE_HANDLED;
      }
      case GST_QUERY_ACCEPT_CAPS: {
        GstCaps* caps = nullptr;
        gst_query_parse_accept_caps(query, &caps);
        gst_query_set_accept_caps_result(query, caps != nullptr && gst_caps_is_subset(caps, pcm));
        return GST_PAD_PROBE_HANDLED;
      }
      default:
        return GST_PAD_PROBE_OK;
    }
  }

  static void releaseCaps(gpointer data) { gst_caps_unref(static_cast<GstCaps*>(data)); }

  static void answerPulseFormats(GstElement* element) {
    if (!madeBy(element, "pulsesink")) return;
    GstPad* pad = gst_element_get_static_pad(element, "sink");
    if (pad == nullptr) return;
    GstCaps* pcm = gst_caps_new_empty();
    GstCaps* all = gst_pad_get_pad_template_caps(pad);
    for (guint i = 0; i < gst_caps_get_size(all); ++i) {
      if (gst_structure_has_name(gst_caps_get_structure(all, i), "audio/x-raw"))
        gst_caps_append_structure(pcm, gst_structure_copy(gst_caps_get_structure(all, i)));
    }
    gst_caps_unref(all);
    gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM | GST_PAD_PROBE_TYPE_PUSH),
                      answerFormatQuery, pcm, releaseCaps);
    gst_object_unref(pad);
  }

  // The sink an automatic sink picks joins its bin when the pipeline starts.
  static void sinkElementAdded(GstBin*, GstBin*, GstElement* element, gpointer) { answerPulseFormats(element); }

  static void needData(GstAppSrc*, guint, gpointer data) { static_cast<GrowingFileFeeder*>(data)->needData(); }
  static void enoughData(GstAppSrc*, gpointer data) { static_cast<GrowingFileFeeder*>(data)->enoughData(); }
  static gboolean seekData(GstAppSrc*, guint64 nanos, gpointer data) {
    return static_cast<GrowingFileFeeder*>(data)->seek(nanos) ? TRUE : FALSE;
  }
};

namespace {

// The audio sink itself, or when it is a bin every element inside it, however deep.
template <typename Visit>
void forEachSinkElement(GstElement* sink, Visit visit) {
  if (!GST_IS_BIN(sink)) {
    visit(sink);
    return;
  }
  GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(sink));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
    visit(GST_ELEMENT(g_value_get_object(&item)));
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(elements);
}

// Every PulseAudio sink in the audio sink's bin, those there now and those an
// automatic sink adds when it picks one.
void answerPulseFormatsWithin(GstElement* sink) {
  forEachSinkElement(sink, Trampolines::answerPulseFormats);
  g_signal_connect(sink, "deep-element-added", G_CALLBACK(Trampolines::sinkElementAdded), nullptr);
}

// Watches every element of the audio sink that tells which device it plays
// to, those there now and those an automatic sink adds when it picks one.
void watchDeviceMoves(GstElement* sink, const std::shared_ptr<GstMediaPlayer::Relay>& relay) {
  forEachSinkElement(sink, [&](GstElement* element) { Trampolines::watchDevice(element, relay); });
  if (GST_IS_BIN(sink))
    g_signal_connect_data(
        sink, "deep-element-added", G_CALLBACK(Trampolines::deviceSinkAdded),
        new std::shared_ptr<GstMediaPlayer::Relay>(relay),
        [](gpointer data, GClosure*) { Trampolines::deleteRelay(data); }, GConnectFlags{});
}

bool hasVolume(GstElement* element) { return hasProperty(G_OBJECT(element), "volume", G_TYPE_DOUBLE); }

// Whether the sink, or an element inside it, has a volume of its own (a sound
// server's stream volume), and whether it holds a bin that picks its elements
// later (an automatic sink, on READY).
struct SinkVolume {
  bool own = false;
  bool innerBin = false;
};

SinkVolume sinkVolume(GstElement* sink) {
  SinkVolume found{hasVolume(sink), false};
  if (found.own || !GST_IS_BIN(sink)) return found;
  forEachSinkElement(sink, [&](GstElement* element) {
    found.own = found.own || hasVolume(element);
    found.innerBin = found.innerBin || GST_IS_BIN(element);
  });
  return found;
}

// Whether a sink description's sink has a volume of its own, once it was
// known. An automatic sink is only known after it opened, so it opens once
// more for that, but once a description, not once a channel.
std::optional<bool> knownOwnVolume(const std::string& description, std::optional<bool> found = std::nullopt) {
  static std::mutex mutex;
  static std::map<std::string, bool> known;
  std::lock_guard lock(mutex);
  if (found) known[description] = *found;
  const auto it = known.find(description);
  return it == known.end() ? std::nullopt : std::optional<bool>(it->second);
}

// playbin puts a software volume element in front of a sink without a volume
// of its own, and GStreamer 1.22 never releases that element (some KiB a
// stream). A volume element of the sink's own is the one playbin uses instead,
// and it goes with the pipeline. Takes and returns a full reference.
GstElement* withOwnVolume(GstElement* sink, const std::string& description) {
  SinkVolume volume = sinkVolume(sink);
  if (!volume.own && volume.innerBin) {
    if (const auto known = knownOwnVolume(description)) {
      volume.own = *known;
    } else {
      // Looked at as playbin will: in READY, where an automatic sink picks its device's sink.
      const bool opened = gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
      if (opened) volume = sinkVolume(sink);
      gst_element_set_state(sink, GST_STATE_NULL);
      // One that does not open is left as it was, to fail where it always did.
      if (!opened) return sink;
      knownOwnVolume(description, volume.own);
    }
  }
  if (volume.own) return sink;
  GstElement* element = gst_element_factory_make("volume", nullptr);
  if (element == nullptr) return sink;
  auto* bin = GST_ELEMENT(gst_object_ref_sink(gst_bin_new(nullptr)));
  gst_bin_add_many(GST_BIN(bin), element, sink, nullptr);
  GstPad* pad = gst_element_get_static_pad(element, "sink");
  const bool linked = gst_element_link(element, sink) && gst_element_add_pad(bin, gst_ghost_pad_new("sink", pad));
  gst_object_unref(pad);
  if (!linked) {
    gst_bin_remove(GST_BIN(bin), sink);
    gst_object_unref(bin);
    return sink;
  }
  gst_object_unref(sink);
  return bin;
}

}  // namespace

GstMediaPlayer::GstMediaPlayer(std::string audioSink) : audioSink_(chooseSink(std::move(audioSink))) {
  initializeGStreamer();
  sinkNamesDevice_ = namesDevice(audioSink_);
}

GstMediaPlayer::~GstMediaPlayer() { teardown(); }

void GstMediaPlayer::teardown() {
  if (!pipeline_) return;
  {
    std::lock_guard lock(pipeline_->relay->mutex);
    pipeline_->relay->target = nullptr;
  }
  // NULL joins the streaming threads: no trampoline touches the feeder after this.
  gst_element_set_state(pipeline_->playbin, GST_STATE_NULL);
  if (pipeline_->sinkPad != nullptr) gst_object_unref(pipeline_->sinkPad);
  GstBus* bus = gst_element_get_bus(pipeline_->playbin);
  gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
  gst_object_unref(bus);
  pipeline_->feeder.reset();
  gst_object_unref(pipeline_->playbin);
  pipeline_.reset();
  // The streaming threads allocated in arenas of their own, which glibc keeps
  // once the threads are gone: hand their free pages back.
  malloc_trim(0);
}

void GstMediaPlayer::replaceCurrentItem(std::optional<Item> item) { load(std::move(item), 0.0); }

void GstMediaPlayer::load(std::optional<Item> item, double startAt) {
  teardown();
  item_ = std::move(item);
  prerolled_ = false;
  pendingSeek_.reset();
  seekInFlight_ = false;
  lastPosition_ = startAt;
  ++generation_;
  status_ = Status::Unknown;
  errorText_.clear();
  reachedEnd_ = false;
  if (!item_) return;
  if (item_->followsGrowth && !item_->index) {
    fail("a growing file needs its writer's time index");
    return;
  }

  auto pipeline = std::make_unique<Pipeline>();
  pipeline->playbin = gst_element_factory_make("playbin", nullptr);
  if (pipeline->playbin == nullptr) {
    fail("GStreamer has no playbin element (gstreamer1.0-plugins-base missing?)");
    return;
  }
  gst_object_ref_sink(pipeline->playbin);
  pipeline->relay = std::make_shared<Relay>();
  pipeline->relay->target = &context_;
  pipeline->relay->player = this;
  pipeline->relay->generation = generation_;

  GError* error = nullptr;
  GstElement* sink = gst_parse_bin_from_description(audioSink_.c_str(), TRUE, &error);
  if (sink == nullptr) {
    std::string text = "audio sink \"" + audioSink_ + "\": " + (error != nullptr ? error->message : "cannot be made");
    g_clear_error(&error);
    gst_object_unref(pipeline->playbin);
    fail(std::move(text));
    return;
  }
  g_clear_error(&error);
  sink = withOwnVolume(GST_ELEMENT(gst_object_ref_sink(sink)), audioSink_);
  answerPulseFormatsWithin(sink);
  watchDeviceMoves(sink, pipeline->relay);
  if (GstPad* pad = gst_element_get_static_pad(sink, "sink")) {
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, Trampolines::firstBuffer,
                      new std::shared_ptr<Relay>(pipeline->relay), Trampolines::deleteRelay);
    // A growing file loaded paused is a start about to play: the pipeline is
    // built and filled up to the sink, so the first play only opens the sound.
    if (rate_ <= 0 && item_->followsGrowth)
      pipeline->holdProbe =
          gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM, Trampolines::hold, nullptr, nullptr);
    pipeline->sinkPad = pad;
  }

  std::string uri;
  if (item_->followsGrowth) {
    pipeline->feeder = std::make_unique<GrowingFileFeeder>(localPath(item_->url), item_->replacedKeepingLastBytes,
                                                           item_->index, startAt);
    // The cut-back took what the feeder was about to read: the pipeline's
    // time moves on with the data to the oldest kept second.
    pipeline->feeder->onCutPastReader = [relay = pipeline->relay](double seconds) {
      relay->post([seconds](GstMediaPlayer& player, std::uint64_t generation) {
        if (generation != player.generation_ || player.pendingSeek_) return;
        player.seek(seconds, true);
        if (player.onJump) player.onJump();
      });
    };
    if (pipeline->sinkPad != nullptr)
      gst_pad_add_probe(pipeline->sinkPad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, Trampolines::shiftOggSegment,
                        new Trampolines::OggSegmentShift{pipeline->feeder.get()}, Trampolines::deleteOggSegmentShift);
    uri = kGrowingFileUri;
    g_signal_connect(pipeline->playbin, "source-setup", G_CALLBACK(Trampolines::sourceSetup), pipeline->feeder.get());
    if (!pipeline->feeder->feedsBytes())
      g_signal_connect(pipeline->playbin, "element-setup", G_CALLBACK(Trampolines::demuxerSetup), nullptr);
  } else {
    uri = toUri(item_->url);
  }
  // Last on the sink's input: it sees the segments the probes before it made.
  if (pipeline->sinkPad != nullptr)
    gst_pad_add_probe(pipeline->sinkPad,
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                                   GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                      Trampolines::noteHanded, new std::shared_ptr<HandedToSink>(pipeline->handed),
                      Trampolines::deleteHanded);
  g_object_set(pipeline->playbin, "uri", uri.c_str(), "audio-sink", sink, "flags", kPlayFlagAudio | kPlayFlagSoftVolume,
               "volume", static_cast<double>(volume_), nullptr);
  gst_object_unref(sink);

  GstBus* bus = gst_element_get_bus(pipeline->playbin);
  gst_bus_set_sync_handler(bus, Trampolines::busSync, new std::shared_ptr<Relay>(pipeline->relay),
                           Trampolines::deleteRelay);
  gst_object_unref(bus);

  pipeline_ = std::move(pipeline);
  // A failing start also posts an error message, which brings GStreamer's own
  // text; this only marks the state until it arrives.
  if (gst_element_set_state(pipeline_->playbin, rate_ > 0 ? GST_STATE_PLAYING : GST_STATE_PAUSED) ==
      GST_STATE_CHANGE_FAILURE)
    setStatus(Status::Failed);
}

void GstMediaPlayer::play() {
  rate_ = 1.0;
  if (!pipeline_) return;
  gst_element_set_state(pipeline_->playbin, GST_STATE_PLAYING);
  if (pipeline_->holdProbe != 0) {
    gst_pad_remove_probe(pipeline_->sinkPad, pipeline_->holdProbe);
    pipeline_->holdProbe = 0;
  }
}

void GstMediaPlayer::pause() {
  rate_ = 0.0;
  if (pipeline_) gst_element_set_state(pipeline_->playbin, GST_STATE_PAUSED);
}

// Trusted only from a settled pipeline, and never behind the last position
// without a seek or a new item. A sink asked during a state change (a pause
// and play to buffer, say) computes the position from its start time, and one
// whose running time lags what its segment and latency add up to answers the
// segment's start instead: 0 here, where the feeder's segments start. Taken
// as the truth, a 0 made the margin see the whole recording ahead and never
// wait again while the sound ran dry. On a busy machine that lag can last
// long after a pause and play (seen for over ten seconds) while the sound
// plays on: the end of the sound handed to the sink is the position then. It
// runs ahead of what is heard by what the sink holds (a fifth of a second),
// never behind, so the margin waits a little early rather than too late, and
// it stops where the sound stops.
double GstMediaPlayer::currentTime() const {
  if (pendingSeek_) return *pendingSeek_;
  if (!pipeline_) return lastPosition_;
  GstState state;
  GstState pending;
  if (gst_element_get_state(pipeline_->playbin, &state, &pending, 0) != GST_STATE_CHANGE_SUCCESS ||
      pending != GST_STATE_VOID_PENDING)
    return lastPosition_;
  gint64 position = -1;
  const bool told = gst_element_query_position(pipeline_->playbin, GST_FORMAT_TIME, &position) && position >= 0;
  const double reported = static_cast<double>(position) / kNanosPerSecond;
  if (told && reported >= lastPosition_ - kBehindIsNoPosition) {
    lastPosition_ = std::max(lastPosition_, reported);
  } else if (const std::int64_t handed = pipeline_->handed->end.load(); handed >= 0) {
    lastPosition_ = std::max(lastPosition_, static_cast<double>(handed) / kNanosPerSecond);
  }
  return lastPosition_;
}

std::optional<double> GstMediaPlayer::duration() const {
  if (pipeline_ && pipeline_->feeder) {
    const auto range = item_->index->timeRange();
    return range ? std::optional<double>(range->second) : std::nullopt;
  }
  gint64 duration = -1;
  if (!pipeline_ || !gst_element_query_duration(pipeline_->playbin, GST_FORMAT_TIME, &duration) || duration <= 0)
    return std::nullopt;
  return static_cast<double>(duration) / kNanosPerSecond;
}

bool GstMediaPlayer::isSettling() const {
  if (!pipeline_) return false;
  if (!prerolled_ || pendingSeek_) return true;
  GstState state;
  GstState pending;
  return gst_element_get_state(pipeline_->playbin, &state, &pending, 0) == GST_STATE_CHANGE_ASYNC ||
         pending != GST_STATE_VOID_PENDING;
}

std::vector<MediaPlayer::TimeRange> GstMediaPlayer::seekableTimeRanges() const {
  if (!pipeline_) return {};
  // A growing file's range is its writer's: what is kept, up to the newest frame.
  if (pipeline_->feeder) {
    const auto range = item_->index->timeRange();
    return range ? std::vector<TimeRange>{{range->first, range->second}} : std::vector<TimeRange>{};
  }
  GstQuery* query = gst_query_new_seeking(GST_FORMAT_TIME);
  std::vector<TimeRange> ranges;
  if (gst_element_query(pipeline_->playbin, query)) {
    GstFormat format;
    gboolean seekable = FALSE;
    gint64 start = -1;
    gint64 end = -1;
    gst_query_parse_seeking(query, &format, &seekable, &start, &end);
    if (seekable && format == GST_FORMAT_TIME) {
      std::optional<double> endSeconds;
      if (end > 0)
        endSeconds = static_cast<double>(end) / kNanosPerSecond;
      else
        endSeconds = duration();
      const double startSeconds = start > 0 ? static_cast<double>(start) / kNanosPerSecond : 0.0;
      if (endSeconds && *endSeconds >= startSeconds) ranges.push_back({startSeconds, *endSeconds});
    }
  }
  gst_query_unref(query);
  return ranges;
}

void GstMediaPlayer::seek(double seconds, bool exact) {
  if (!pipeline_) return;
  if (jumpsByReloading()) {
    load(item_, std::max(seconds, 0.0));  // always exact
    return;
  }
  pendingSeek_ = seconds < 0 ? 0.0 : seconds;
  pendingSeekExact_ = exact;
  seekInFlight_ = false;
  applyPendingSeek();
}

void GstMediaPlayer::applyPendingSeek() {
  if (!pipeline_ || !pendingSeek_ || !prerolled_ || seekInFlight_) return;
  // A seek sent while a state change is still under way may be swallowed by
  // the demuxer starting up: wait for it (the next state message retries).
  GstState state;
  GstState pending;
  if (gst_element_get_state(pipeline_->playbin, &state, &pending, 0) == GST_STATE_CHANGE_ASYNC ||
      pending != GST_STATE_VOID_PENDING)
    return;
  const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH |
                                               (pendingSeekExact_ ? GST_SEEK_FLAG_ACCURATE : GST_SEEK_FLAG_NONE));
  asyncDonesBeforeSeek_ = pipeline_->relay->asyncDones.load();
  if (gst_element_seek_simple(pipeline_->playbin, GST_FORMAT_TIME, flags, toNanos(*pendingSeek_)))
    seekInFlight_ = true;
  else
    pendingSeek_.reset();
}

void GstMediaPlayer::setVolume(float volume) {
  volume_ = volume;
  if (pipeline_) g_object_set(pipeline_->playbin, "volume", static_cast<double>(volume), nullptr);
}

std::string GstMediaPlayer::playingOn() const {
  if (!pipeline_) return {};
  std::lock_guard lock(pipeline_->relay->mutex);
  return pipeline_->relay->playingOn;
}

bool GstMediaPlayer::followsGrowingFile() const {
  return pipeline_ && pipeline_->feeder && pipeline_->feeder->following();
}

void GstMediaPlayer::fail(std::string text) {
  // The owner tells the listener in its own words; this is the detail.
  qCDebug(lcMedia).noquote() << "cannot play" << QString::fromStdString(item_ ? item_->url : std::string()) << "-"
                             << QString::fromStdString(text);
  errorText_ = std::move(text);
  // A failed item plays nothing, whatever was asked of it last.
  rate_ = 0.0;
  // Reported even when the status was Failed already: the text is new.
  status_ = Status::Unknown;
  setStatus(Status::Failed);
}

bool GstMediaPlayer::outputIsGone() const {
  const auto outputs = audioOutputDevices();
  return std::none_of(outputs.begin(), outputs.end(),
                      [&](const AudioOutputDevice& output) { return output.sinkDescription == audioSink_; });
}

void GstMediaPlayer::handleOutputMoved(std::uint64_t generation) {
  // Moved by the listener (a mixer) while the output is still there: it plays where they put it.
  if (generation != generation_ || !sinkNamesDevice_ || !outputIsGone()) return;
  fallBackToDefaultOutput();
}

// An Ogg demuxer cannot seek in the feeder's source.
bool GstMediaPlayer::jumpsByReloading() const {
  return pipeline_ && pipeline_->feeder && item_->index->format() == RecordingIndex::Format::Ogg;
}

void GstMediaPlayer::setAudioOutput(const std::string& sink) {
  audioSink_ = chooseSink(sink);
  sinkNamesDevice_ = namesDevice(audioSink_);
  reopenWhereItIs();
}

void GstMediaPlayer::fallBackToDefaultOutput() {
  const std::string lost = std::exchange(audioSink_, chooseSink({}));
  sinkNamesDevice_ = false;
  reopenWhereItIs();
  if (onOutputLost) onOutputLost(lost);
}

// A sink is made with its pipeline: the item is built again on the current one.
void GstMediaPlayer::reopenWhereItIs() {
  if (!item_) return;
  // A seek under way, or a place in the recording, is taken up again on the new output.
  const bool resume = pendingSeek_.has_value() || item_->followsGrowth;
  const double at = currentTime();
  if (!resume || at <= 0) {
    replaceCurrentItem(item_);
    return;
  }
  // One new pipeline, not one at the start and then one at the place.
  if (jumpsByReloading()) {
    load(item_, at);
  } else {
    replaceCurrentItem(item_);
    seek(at, true);
  }
  if (onJump) onJump();
}

void GstMediaPlayer::setStatus(Status status) {
  if (status_ == status) return;
  status_ = status;
  if (onStatusChange) onStatusChange();
}

void GstMediaPlayer::handleFirstAudio(std::uint64_t generation, std::chrono::steady_clock::time_point at) {
  if (generation != generation_) return;
  if (onFirstAudio) onFirstAudio(at);
}

void GstMediaPlayer::handleMessage(std::uint64_t generation, GstMessage* message, std::uint64_t asyncDoneIndex) {
  if (generation != generation_ || !pipeline_) return;  // from a pipeline already replaced
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_STATE_CHANGED: {
      if (GST_MESSAGE_SRC(message) != GST_OBJECT(pipeline_->playbin)) break;
      GstState oldState;
      GstState newState;
      gst_message_parse_state_changed(message, &oldState, &newState, nullptr);
      if (newState >= GST_STATE_PAUSED && !prerolled_) {
        prerolled_ = true;
        setStatus(Status::ReadyToPlay);
      }
      applyPendingSeek();
      break;
    }
    case GST_MESSAGE_ASYNC_DONE:
      // One queued from before the seek was sent says nothing about the seek.
      if (seekInFlight_ && asyncDoneIndex > asyncDonesBeforeSeek_) {
        seekInFlight_ = false;
        lastPosition_ = *pendingSeek_;  // a skip back lands behind the old position
        pendingSeek_.reset();
      }
      break;
    case GST_MESSAGE_ERROR: {
      // The chosen output went away before it opened ("Failed to connect
      // stream: No such entity"), or with the stream.
      if (errorText_.empty() && sinkNamesDevice_ && outputIsGone()) {
        fallBackToDefaultOutput();
        break;
      }
      GError* error = nullptr;
      gchar* debug = nullptr;
      gst_message_parse_error(message, &error, &debug);
      // Only the first error of an item: the elements after it fail in its wake.
      if (errorText_.empty()) {
        fail(error != nullptr ? error->message : "unknown error");
        if (debug != nullptr) qCDebug(lcMedia).noquote() << debug;
      }
      g_clear_error(&error);
      g_free(debug);
      break;
    }
    case GST_MESSAGE_EOS:
      // Nothing follows in this pipeline; the owner decides whether to re-open.
      if (!reachedEnd_) qCInfo(lcMedia).noquote() << "end of" << QString::fromStdString(item_->url);
      reachedEnd_ = true;
      break;
    default:
      break;
  }
}

}  // namespace platform
