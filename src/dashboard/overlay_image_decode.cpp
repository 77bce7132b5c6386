#include "dashboard/overlay_image_decode.h"

#include <QBuffer>
#include <QImageReader>

namespace OverlayImageDecode {

QImage decode(const QByteArray& bytes) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxSide || size.height() > kMaxSide ||
        qint64(size.width()) * size.height() > kMaxPixels)
        return {};
    QImage image;
    if (!reader.read(&image)) return {};
    return image;
}

} // namespace OverlayImageDecode
