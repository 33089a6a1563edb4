#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>

namespace wrenlight::testing {

// Picture files of every kind a channel list may point at, made at run time
// (nothing is downloaded): ordinary ones, camera-like ones near the download
// cap, and hostile ones whose header understates what decoding them takes.
// Pure functions, any thread.

// `image` written by Qt's writer of `format` ("png", "jpeg", "gif").
QByteArray encoded(const QImage& image, const char* format, int quality = -1);
// Random colour noise, which compresses as badly as a camera's detail:
// `size` as a JPEG of `quality` is several megabytes.
QImage noise(QSize size, quint32 seed = 1);
// A JPEG as libjpeg writes it with one scan per colour channel (a sequential
// frame whose first scan holds only the luma): the decoder keeps every
// coefficient of the whole picture, as for a progressive one. Noise, or one
// flat colour when `flat` (a small file at any size).
QByteArray jpegOneScanPerChannel(QSize size, bool flat, int quality = 90);
// A GIF of `screen` whose one frame is a single white pixel (Qt writes no GIF).
QByteArray gif(QSize screen);
// A 16-bit RGBA PNG of one colour: a few kilobytes at any size.
QByteArray png16(QSize size);
// A gzip-compressed SVG of `size` that inflates to about `inflatedBytes`
// (a comment pads it): a bomb for any reader that inflates it to learn its size.
QByteArray svgz(QSize size, qint64 inflatedBytes);
// An ICO whose directory names one 16 x 16 picture that holds `png` instead.
QByteArray icoHolding(const QByteArray& png);

// Files whose header is modest but whose decoding takes long.
// A zlib stream of `bytes` zeros: about a thousandth of that in size.
QByteArray deflatedZeros(qint64 bytes);
// A PNG whose header says `size`, `bitDepth` and `colorType` (not
// interlaced), and whose image data is `zlibStream`, whatever it inflates to.
QByteArray pngWithImageData(QSize size, int bitDepth, int colorType, const QByteArray& zlibStream);
// A GIF of `screen` with one two-colour frame at `frame`, whose LZW data makes
// `pixels` pixels in the longest strings the code table holds (4,091 pixels
// a 12-bit code): about 1.5 bytes per 4,000 pixels, however many the frame holds.
QByteArray gifWithPixels(QSize screen, QRect frame, qint64 pixels);
// A progressive JPEG of one flat colour followed by `emptyScans` scans with no
// data: of the DC of every channel when `dc`, else of the first channel's AC.
QByteArray jpegWithEmptyScans(QSize size, bool grey, bool dc, int emptyScans);
// A baseline JPEG of one flat grey with `markers` empty comment markers (4
// bytes each) before its scan, or after it: libjpeg walks its list of saved
// markers to add each one, so their cost grows with the square of their number.
QByteArray jpegWithEmptyMarkers(QSize size, int markers, bool afterScan);
// A progressive arithmetic-coded grey JPEG of noise whose last AC refinement
// scan is repeated `repeats` more times, each copy cut to 6 bytes of data (16
// bytes in all): the decoder goes through every coefficient of the picture
// for each.
QByteArray jpegWithRepeatedRefinementScans(QSize size, int repeats);
// A grey PNG of `size` whose image data comes after `emptyChunks` empty image
// data chunks (12 bytes each).
QByteArray pngWithEmptyImageDataChunks(QSize size, int emptyChunks);
// A grey PNG of `size` whose image data comes after `chunks` ancillary chunks
// that each make libpng warn and go on: a text chunk whose checksum does not
// match (15 bytes), or (`invalidTimes`) a time chunk of month 13 (19 bytes).
QByteArray pngWithWarningChunks(QSize size, int chunks, bool invalidTimes);
// The start of a GIF of `screen` and then comment extensions, up to about
// `bytes` in all, and no picture: a body a screen can never judge.
QByteArray gifOfExtensionsOnly(QSize screen, qint64 bytes);

}  // namespace wrenlight::testing
