#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace wrenlight {

// What the decoder process writes to its error output (a pipe the program
// reads; PictureDecoderProcess), as the program passes it on: the image
// readers warn once per flawed chunk, so a hostile file would otherwise write
// megabytes into the user's journal. At most kLinesAPicture lines a picture
// and kLinesALife over a decoder's life, each cut to kLineBytes of printable
// ASCII (a decoder taken over could write escape sequences for a terminal),
// and one note of how many lines were left out: after the picture they were
// left out of while the life has room, else when the decoder ends.
//
// One thread: the decoder's owner. `say` gets each line, without its newline.
class PictureDecoderLog {
 public:
  static constexpr int kLinesAPicture = 3;
  static constexpr int kLinesALife = 8;
  static constexpr std::size_t kLineBytes = 200;

  explicit PictureDecoderLog(std::function<void(const std::string&)> say);

  // Bytes the decoder wrote, lines split as they come.
  void take(std::string_view bytes);
  void pictureEnded();
  // An unfinished last line and the note of what was left out; the next
  // decoder starts a fresh life.
  void decoderEnded();

 private:
  void line();
  void note();

  const std::function<void(const std::string&)> say_;
  std::string partial_;
  bool partialCut_ = false;
  int shownThisPicture_ = 0;
  int shownThisLife_ = 0;
  std::int64_t leftOut_ = 0;  // since the last note
};

}  // namespace wrenlight
