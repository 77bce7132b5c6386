/*
 * Reads the picture's size from its header, refuses it if unreadable or too large, and only then
 * decodes the pixels.
 */
#include "dashboard/overlay_image_decode.h"

#include <QBuffer>
#include <QImageReader>

namespace OverlayImageDecode {

QImage decodeCovering(const QByteArray& bytes, QSize cover) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    // Both limits count: 8192 x 2048 just passes, 8192 x 2049 has too many pixels.
    if (!size.isValid() || size.width() > kMaxSide || size.height() > kMaxSide ||
        qint64(size.width()) * size.height() > kMaxPixels)
        return {};
    // A 4000 x 3000 picture for a 400 x 400 box is decoded at 533 x 400.
    if (cover.isValid() && size.width() > cover.width() && size.height() > cover.height())
        reader.setScaledSize(size.scaled(cover, Qt::KeepAspectRatioByExpanding));
    QImage image;
    if (!reader.read(&image)) return {};
    return image;
}

QImage decode(const QByteArray& bytes) {
    return decodeCovering(bytes, QSize());
}

} // namespace OverlayImageDecode
