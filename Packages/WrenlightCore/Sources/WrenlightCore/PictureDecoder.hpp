#pragma once

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace wrenlight {

// Turns the bytes of a downloaded picture into an image no larger than the size
// it is shown at. The header is read first: a picture whose decoding would take
// more than kMaxDecodeBytes is refused unread (tooLarge), so a camera-sized
// channel logo never costs hundreds of megabytes; one whose header gives no
// size is no picture here. The cost is width x height x 4
// bytes, except for a baseline JPEG, which libjpeg decodes directly at up to 1/8
// of its size: its cost is that of the reduced image.
//
// decode() is a pure function, callable from any thread. An instance owns one
// worker thread (named after its label) on which decodeLater() and
// shrinkFileLater() run one at a time, so no two large pictures are in memory
// together; its destructor waits for the work under way.
class PictureDecoder {
 public:
  enum class Outcome { decoded, notAPicture, tooLarge };
  struct Result {
    Outcome outcome = Outcome::notAPicture;
    QImage image;  // set when decoded
  };

  // 4 megapixels held at once (2048 x 2048 at 32 bits a pixel).
  static constexpr qint64 kMaxDecodeBytes = 16 * 1024 * 1024;

  // Scaled down, keeping its aspect, to fit inside `bound`; never enlarged.
  static Result decode(const QByteArray& bytes, QSize bound);
  // The memory decode() needs for these bytes, from their header alone; absent
  // when the header does not give the picture's size.
  static std::optional<qint64> decodeCost(const QByteArray& bytes, QSize bound);

  explicit PictureDecoder(const QString& label);
  ~PictureDecoder();
  PictureDecoder(const PictureDecoder&) = delete;
  PictureDecoder& operator=(const PictureDecoder&) = delete;

  // The bytes of `path` when it is a regular file of at most maxBytes, else
  // none. Opened without blocking: a FIFO or device put in its place must not
  // hold the caller, and a huge file is not read.
  static QByteArray readFile(const QString& path, qint64 maxBytes);

  // decode() on the worker thread. With a savePath, a decoded image is also
  // written there as PNG, replacing the file whole (a failed write is ignored).
  QFuture<Result> decodeLater(QByteArray bytes, QSize bound, QString savePath = {});
  // decode() of the picture file at `path` (readFile), read on the worker thread
  // only when its turn comes. Decoded, the file is replaced by the image as PNG;
  // refused as too large, it is deleted, since it would be refused every time.
  QFuture<Result> shrinkFileLater(QString path, qint64 maxBytes, QSize bound);

 private:
  QFuture<Result> runLater(std::function<Result()> work);

  std::unique_ptr<QThreadPool> worker_;
};

}  // namespace wrenlight
