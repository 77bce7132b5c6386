#pragma once

#include <QByteArray>
#include <QImage>

// Decodes a PNG or JPEG from the network after checking its header: pictures wider or taller
// than kMaxSide, or with more than kMaxPixels, are refused (a null image) without decoding.
// Safe to run on a worker.
namespace OverlayImageDecode {

constexpr int kMaxSide = 8192;
constexpr qint64 kMaxPixels = 4096LL * 4096LL;

QImage decode(const QByteArray& bytes);
// The same check, then the picture decoded straight at the smallest size that still covers
// `cover` (keeping its shape), so a large photo for a small box costs little; a picture already
// that small is decoded as it is.
QImage decodeCovering(const QByteArray& bytes, QSize cover);

} // namespace OverlayImageDecode
