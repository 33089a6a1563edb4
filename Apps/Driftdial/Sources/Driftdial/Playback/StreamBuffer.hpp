#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <QString>
#include <QThread>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace platform {
class RecordingIndex;
}

namespace driftdial {

// Records a plain HTTP audio stream into "driftdial_buffer_<UUID>.mp3" in this
// process's BufferFolder (under the user's cache folder, on disk; the
// temporary folder only when that cannot be made), so the player can pause
// and skip inside a live stream.
// Once more than `rotationThreshold` bytes were written since the last start
// the file is cut back to its newest `maxBytes`. Every byte written also goes
// into the recording's time index (platform::RecordingIndex), which the
// player seeks with and which wakes it when data arrives.
//
// The reply is read through a bounded buffer (kReadBufferBytes) in pieces of
// at most kChunkBytes, each written before the next is read: a server faster
// than the disk is held back by TCP, memory stays flat, and the file never
// exceeds rotationThreshold + kChunkBytes.
//
// start()/stop() are called on the main thread; the download, every write and
// every rotation run on the buffer's own thread ("se.vyk.driftdial.streambuffer"),
// which start()/stop() wait for, so no write ever uses a handle stop() closed.
// The destructor stops and deletes the file.
//
// A request that cannot deliver (no connection, an HTTP error status, no
// audio by `firstDataDeadline`, none for `stallTimeout` after that (longer
// for a stream of long Ogg pages: stallAllowance()), too little to play, or
// the server ending the stream) is aborted and reported once through
// onFailure, on the thread that made the buffer; never after stop() or
// destruction. The deadlines are counted by the buffer's clock, never
// reported before it says they passed.
//
// Too little to play (the trickle rule): over any `trickleWindow` (15 s) after
// the first audio byte, the stream delivered under `trickleShare` (a quarter)
// of that time in sound, as its own frames tell (RecordingIndex); or, when no
// frames are recognised (a format the index does not read), under
// `trickleBytesPerSecond` (1 KB/s, below the leanest radio stream). A stall
// rule that restarts at every byte never ends a stream trickled a byte at a
// time; this one does, and a slow stream that still brings a quarter of its
// rate is never cut (the player pauses to buffer it instead).
class StreamBuffer {
 public:
  static constexpr const char* kQueueLabel = "se.vyk.driftdial.streambuffer";
  static constexpr std::int64_t kReadBufferBytes = 256 * 1024;
  static constexpr std::int64_t kChunkBytes = 64 * 1024;

  struct Limits {
    std::int64_t maxBytes = 57'600'000;            // kept by a rotation
    std::int64_t rotationThreshold = 230'400'000;  // rotate once more than this was written
    std::size_t copyPieceBytes = 65'536;           // rotation copies in pieces of this size
    // From the request to its first body byte, headers included: the transfer
    // time-out alone restarts with every byte, so header lines trickled for
    // ever would never end. (The head's size is capped on its own, see
    // platform::BoundedHttpReply.)
    std::chrono::milliseconds firstDataDeadline{15'000};
    // A live stream that sends nothing for this long has stopped; longer by
    // twice the most sound an Ogg page of it carried, up to this long again
    // (stallAllowance()).
    std::chrono::milliseconds stallTimeout{8'000};
    // The trickle rule (above).
    std::chrono::milliseconds trickleWindow{15'000};
    double trickleShare = 0.25;
    double trickleBytesPerSecond = 1024;
  };

  // Read on the buffer's thread: what the time-outs and the trickle rule count by.
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  StreamBuffer();
  explicit StreamBuffer(Limits limits, std::filesystem::path directory = {},
                        Clock now = &std::chrono::steady_clock::now);
  ~StreamBuffer();
  StreamBuffer(const StreamBuffer&) = delete;
  StreamBuffer& operator=(const StreamBuffer&) = delete;

  // Starts or restarts the download of `url` into an empty file.
  void start(const QUrl& url);
  // Cancels the download, closes and deletes the file. Harmless when idle.
  void stop();
  // Writes a chunk at the end of the file (counted even when the file could
  // not be opened) and rotates when the count passes the threshold. Returns
  // once the chunk is on disk.
  void appendData(std::string_view data);

  const std::filesystem::path& filePath() const { return filePath_; }
  // The time index of the current recording; a fresh one at each start().
  std::shared_ptr<platform::RecordingIndex> index() const { return index_; }
  std::int64_t bytesWritten() const;
  const Limits& limits() const { return limits_; }

  // Why the stream cannot be recorded (any more), in words for the console;
  // `recordedSome`: audio had arrived, so the file holds a recording to its end.
  std::function<void(const QString& reason, bool recordedSome)> onFailure;

 private:
  void onQueue(const std::function<void()>& work) const;
  void appendOnQueue(std::string_view data);
  void rotateFile();
  void openWriteHandleAtEnd();
  void closeWriteHandle();
  void watchReply(std::uint64_t generation);
  // The watchdog runs out `allowance` from now.
  void armWatchdog(std::chrono::milliseconds allowance);
  // Whether the watchdog's deadline has passed by the clock; if not, it is
  // armed again for the rest.
  bool watchdogRanOut();
  void failOnQueue(std::uint64_t generation, bool running, const QString& reason);
  void readReply();
  void checkDelivery(std::uint64_t generation);
  // How long the stream may send nothing once audio came: a server that sends
  // whole pages sends nothing between them, so the page before a stall may
  // leave a page's sound before it begins, and the first after it come a
  // page's sound after it ends. A stall under stallTimeout is waited out
  // whatever the stream's page length (up to half stallTimeout).
  std::chrono::milliseconds stallAllowance() const;

  Limits limits_;
  const Clock now_;
  std::filesystem::path filePath_;
  // On the making thread: failures are delivered through it, and only while
  // their start is still the latest (start()/stop() move the generation on).
  std::unique_ptr<QObject> home_;
  std::uint64_t generation_ = 0;
  QThread thread_;
  std::unique_ptr<QObject> worker_;  // lives on thread_; parent of the network objects
  // Touched only on thread_:
  QNetworkAccessManager* network_ = nullptr;
  QNetworkReply* dataTask_ = nullptr;
  QTimer* watchdog_ = nullptr;  // first-data deadline, then the stall time-out
  std::chrono::milliseconds watchdogAllowance_{0};
  std::chrono::steady_clock::time_point watchdogDeadline_;
  bool receivedData_ = false;
  // What had arrived at each look of the trickle rule, oldest first.
  struct Delivered {
    std::chrono::steady_clock::time_point at;
    std::optional<double> soundSeconds;  // absent while no frame was recognised
    std::uint64_t bytes = 0;
  };
  std::deque<Delivered> delivered_;
  QTimer* deliveryCheck_ = nullptr;
  int fileHandle_ = -1;
  std::int64_t bytesWritten_ = 0;
  // Replaced on thread_ while start() waits for it; read by the owner on the main thread.
  std::shared_ptr<platform::RecordingIndex> index_;
};

}  // namespace driftdial
