#include "Platform/SongRecognizer/AudioClipRecorder.hpp"

#include <QCoroFuture>

#include <gst/gst.h>

#include "Platform/Concurrency/CancelToken.hpp"
#include "Platform/Concurrency/CancellableSleep.hpp"
#include "Platform/MediaPlayer/GStreamerStartup.hpp"

namespace platform {

namespace {

// How often the bus is looked at, and how long the file may take to close after EOS.
constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr auto kFinishGrace = std::chrono::seconds(5);

// Owns the pipeline and tears it down on every way out of record().
struct Pipeline {
  GstElement* bin = nullptr;
  ~Pipeline() {
    if (!bin) return;
    gst_element_set_state(bin, GST_STATE_NULL);
    gst_object_unref(bin);
  }
};

GstElement* makeElement(const char* factory) { return gst_element_factory_make(factory, nullptr); }

QString errorText(GstMessage* message) {
  GError* error = nullptr;
  gst_message_parse_error(message, &error, nullptr);
  QString text = QString::fromUtf8(error ? error->message : "unknown pipeline error");
  if (error) g_error_free(error);
  return text;
}

// Whether the change to PLAYING is complete, without waiting for it. Until it
// is, no EOS may be sent: the sink holds the first audio back until PLAYING,
// the change completes on a GStreamer thread that needs the pipeline's state
// lock, and gst_element_send_event holds that lock while the source waits for
// the held-back audio: a deadlock, of the caller's thread too.
bool isPlaying(GstElement* bin) {
  GstState state = GST_STATE_NULL;
  return gst_element_get_state(bin, &state, nullptr, 0) == GST_STATE_CHANGE_SUCCESS && state == GST_STATE_PLAYING;
}

}  // namespace

QCoro::Task<std::optional<QString>> AudioClipRecorder::record(QString path, Options options,
                                                              std::shared_ptr<CancelToken> token) {
  // Waited for off the event loop: a first run builds GStreamer's registry.
  QFuture<void> gstreamer = startGStreamer();
  co_await gstreamer;
  // Cancelled while GStreamer was made ready: the input is not opened at all.
  if (token && token->isCancelled()) co_return QStringLiteral("cancelled");
  Pipeline pipeline;
  pipeline.bin = gst_pipeline_new("clip-recorder");
  GstElement* source = makeElement(options.sourceFactory.constData());
  GstElement* convert = makeElement("audioconvert");
  GstElement* resample = makeElement("audioresample");
  GstElement* encoder = makeElement("wavenc");
  GstElement* sink = makeElement("filesink");
  if (!source || !convert || !resample || !encoder || !sink) {
    for (GstElement* element : {source, convert, resample, encoder, sink}) {
      if (element) gst_object_unref(element);
    }
    co_return QStringLiteral("audio recording elements are missing");
  }
  // A test source would otherwise produce audio as fast as it can, not in real time.
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(source), "is-live")) {
    g_object_set(source, "is-live", TRUE, nullptr);
  }
  const QByteArray location = path.toLocal8Bit();
  g_object_set(sink, "location", location.constData(), nullptr);
  gst_bin_add_many(GST_BIN(pipeline.bin), source, convert, resample, encoder, sink, nullptr);
  if (!gst_element_link_many(source, convert, resample, encoder, sink, nullptr)) {
    co_return QStringLiteral("audio recording pipeline does not link");
  }
  if (gst_element_set_state(pipeline.bin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    co_return QStringLiteral("audio input cannot start");
  }

  GstBus* bus = gst_element_get_bus(pipeline.bin);
  const auto started = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> playing;  // the clip's time counts from here
  bool eosSent = false;
  std::optional<QString> outcome = QStringLiteral("recording did not finish");
  while (true) {
    if (token && token->isCancelled()) {
      outcome = QStringLiteral("cancelled");
      break;
    }
    GstMessage* message = gst_bus_pop_filtered(bus, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (message) {
      const bool eos = GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
      if (!eos) outcome = errorText(message);
      gst_message_unref(message);
      if (eos) outcome = std::nullopt;
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!playing && isPlaying(pipeline.bin)) playing = now;
    if (!eosSent && playing && now - *playing >= options.duration) {
      // EOS lets wavenc write its final header before the file is closed.
      gst_element_send_event(pipeline.bin, gst_event_new_eos());
      eosSent = true;
    }
    if (now - started >= options.duration + kFinishGrace) break;
    auto pause = sleepFor(std::chrono::duration_cast<std::chrono::milliseconds>(kPollInterval), token);
    co_await pause;
  }
  gst_object_unref(bus);
  co_return outcome;
}

}  // namespace platform
