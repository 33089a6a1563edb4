#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QSize>
#include <QString>

#include "Platform/Http/HttpRequest.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace wrenlight {

// Turns the bytes of a downloaded picture into an image no larger than the size
// it is shown at. Only JPEG, PNG and GIF are pictures, told by their first
// bytes (PictureHeader); anything else, and a header that does not give the
// size, is no picture, and no image reader is made for it. The header is read
// first: a picture whose decoding would take more than kMaxDecodeBytes
// (PictureHeader::decodeCost: what Qt's reader of that format holds at its
// peak, from the header's size, bit depth, channels, scans and metadata) is
// refused unread (tooLarge), and so is one whose decoding the header shows
// would take too long (PictureHeader::slowToDecode: image data that expands
// past what the header declares, too many scans, a frame off its screen, rows
// past a bound). The reader is that of the named format alone.
//
// These rules refuse cheaply what they foresee; they do not bound what a file
// costs. Downloaded bytes are decoded in a decoder process held by the
// kernel's limits (PictureWorker); decode() itself runs in the calling
// process, for the decoder process and for copies this program saved.
//
// Pure functions (readFile reads a file), callable from any thread.
class PictureDecoder {
 public:
  enum class Outcome { decoded, notAPicture, tooLarge };
  struct Result {
    Outcome outcome = Outcome::notAPicture;
    QImage image;  // set when decoded
  };

  // 4 megapixels held at once (2048 x 2048 at 32 bits a pixel).
  static constexpr qint64 kMaxDecodeBytes = 16 * 1024 * 1024;

  // Scaled down, keeping its aspect, to fit inside `bound` (never enlarged):
  // the size plan() gives. With `readOn`, the reader gets each piece of the
  // file only while it holds: past that it meets the file's end (a caller
  // that bounds a decode's time in its own process: the fuzz target).
  static Result decode(const QByteArray& bytes, QSize bound, const std::function<bool()>& readOn = {});
  // The memory decode() needs for these bytes, from their header alone; absent
  // when they are no picture or the header does not give the picture's size.
  static std::optional<qint64> decodeCost(const QByteArray& bytes, QSize bound);
  // What the first bytes of a body tell before the rest arrives: absent while
  // the header is incomplete, else notAPicture or tooLarge (refused on these
  // bytes alone) or decoded (worth reading on; decode() has the final word,
  // since a PNG's metadata and what the image data expands to lie further
  // on). A header not complete within PictureHeader::kMaxHeaderBytes is no
  // picture.
  static std::optional<Outcome> screen(QByteArrayView start, QSize bound);
  // screen() as a download's HttpRequest::screenBody: reads on while the header
  // is incomplete or accepted, refuses otherwise, and notes why in `refusal`
  // when given. Each call goes on from where the last one stopped
  // (PictureHeaderReader), so a body is read once however it trickles in:
  // one body's screen.
  static std::function<platform::HttpRequest::BodyVerdict(QByteArrayView)> bodyScreen(
      QSize bound, std::shared_ptr<Outcome> refusal = nullptr);

  // The bytes of `path` when it is a regular file of at most maxBytes, else
  // none. Opened without blocking: a FIFO or device put in its place must not
  // hold the caller, and a huge file is not read.
  static QByteArray readFile(const QString& path, qint64 maxBytes);

  // What a whole body's header says before any reader sees it: screen()'s
  // verdict (a header not complete is no picture) and, when it would be
  // decoded, the size decode() gives it.
  struct Plan {
    Outcome outcome = Outcome::notAPicture;
    QSize size;
  };
  static Plan plan(QByteArrayView bytes, QSize bound);
};

}  // namespace wrenlight
