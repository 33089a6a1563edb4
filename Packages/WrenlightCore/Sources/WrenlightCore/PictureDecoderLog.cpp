#include "WrenlightCore/PictureDecoderLog.hpp"

#include <utility>

namespace wrenlight {

PictureDecoderLog::PictureDecoderLog(std::function<void(const std::string&)> say) : say_(std::move(say)) {}

void PictureDecoderLog::take(std::string_view bytes) {
  for (const char c : bytes) {
    if (c == '\n') {
      line();
      continue;
    }
    if (partial_.size() >= kLineBytes) {
      partialCut_ = true;
      continue;
    }
    const bool printable = (c >= 0x20 && c < 0x7f) || c == '\t';
    partial_.push_back(printable ? c : '?');
  }
}

void PictureDecoderLog::line() {
  // The last line of the life is kept for the note.
  if (shownThisPicture_ < kLinesAPicture && shownThisLife_ < kLinesALife - 1) {
    say_(partialCut_ ? partial_ + "..." : partial_);
    ++shownThisPicture_;
    ++shownThisLife_;
  } else {
    ++leftOut_;
  }
  partial_.clear();
  partialCut_ = false;
}

void PictureDecoderLog::note() {
  say_("wrenlight-picture-decoder: " + std::to_string(leftOut_) + " more line" + (leftOut_ == 1 ? "" : "s") +
       " of its error output left out");
  ++shownThisLife_;
  leftOut_ = 0;
}

void PictureDecoderLog::pictureEnded() {
  if (leftOut_ > 0 && shownThisLife_ < kLinesALife - 1) note();
  shownThisPicture_ = 0;
}

void PictureDecoderLog::decoderEnded() {
  if (!partial_.empty() || partialCut_) line();
  if (leftOut_ > 0) note();
  shownThisPicture_ = 0;
  shownThisLife_ = 0;
}

}  // namespace wrenlight
