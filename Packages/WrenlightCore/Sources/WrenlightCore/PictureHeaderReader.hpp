#pragma once

#include "WrenlightCore/PictureHeader.hpp"

#include <cstddef>
#include <string_view>

namespace wrenlight {

// Reads a picture's header (PictureHeader) from bytes that may arrive in
// pieces. readOn() is given the body so far (what the last call was given,
// and more) and goes on from where the last call stopped, so a body is read
// once however it trickles in; it stops at the header, and answers what
// PictureHeader::read() would on those bytes but for what lies further on
// (a PNG's metadata, a JPEG's later scans, the image data). readWhole() reads
// a whole file at once, the header and the rest.
//
// A plain value: one per body, any thread.
class PictureHeaderReader {
 public:
  using Outcome = PictureHeader::Outcome;

  Outcome readOn(std::string_view bytes);
  Outcome readWhole(std::string_view file);

  const PictureHeader& header() const { return header_; }

 private:
  Outcome readPng(std::string_view bytes);
  Outcome readJpeg(std::string_view bytes);
  Outcome readGif(std::string_view bytes);
  void readPngRest(std::string_view file);
  void readJpegRest(std::string_view file);
  void readGifRest(std::string_view file);

  PictureHeader header_;
  Outcome outcome_ = Outcome::needMore;
  std::size_t pos_ = 0;          // where reading goes on
  bool jpegSequential_ = false;  // a baseline or extended sequential frame
  bool gifInExtension_ = false;  // within an extension's sub-blocks
};

}  // namespace wrenlight
