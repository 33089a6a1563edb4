#pragma once

#include <QByteArray>
#include <QImage>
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

}  // namespace wrenlight::testing
