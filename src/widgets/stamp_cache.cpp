#include "widgets/stamp_cache.h"

#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QThread>

#include <cmath>

namespace {

// The antialiasing reaches a pixel past the box.
constexpr int kMarginPx = 2;
// Placements this close draw alike.
constexpr double kPlacementSteps = 64;
// A bound for sizes that keep changing (a window being resized): then the stamps start again.
constexpr qsizetype kMaxStamps = 256;

QHash<QString, QImage>& stamps() {
    static QHash<QString, QImage> kept;
    return kept;
}

int steps(double value) { return int(std::lround(value * kPlacementSteps)); }

} // namespace

void paintStamped(QPainter& painter, const QRectF& box, const QString& key,
                  const std::function<void(QPainter&)>& draw) {
    const QTransform world = painter.worldTransform();
    // The stamps are the main thread's; a picture drawn ahead on a worker draws its shapes itself.
    if (QThread::currentThread() != QCoreApplication::instance()->thread() || !painter.device() || world.type() > QTransform::TxScale || painter.opacity() < 1 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver || box.isEmpty()) {
        draw(painter);
        return;
    }
    const qreal ratio = painter.device()->devicePixelRatioF();
    const QTransform toDevice = world * QTransform::fromScale(ratio, ratio);
    const QRectF target = toDevice.mapRect(box).adjusted(-kMarginPx, -kMarginPx, kMarginPx, kMarginPx);
    const QPoint origin(int(std::floor(target.left())), int(std::floor(target.top())));
    const QSize size(int(std::ceil(target.right())) - origin.x(), int(std::ceil(target.bottom())) - origin.y());
    const QString stampKey = QStringLiteral("%1|%2,%3|%4,%5|%6")
                                 .arg(key)
                                 .arg(steps(target.left() - origin.x()))
                                 .arg(steps(target.top() - origin.y()))
                                 .arg(steps(target.width()))
                                 .arg(steps(target.height()))
                                 .arg(int(painter.renderHints()));
    QHash<QString, QImage>& kept = stamps();
    auto found = kept.constFind(stampKey);
    if (found == kept.constEnd()) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter stamp(&image);
            stamp.setRenderHints(painter.renderHints());
            stamp.setPen(painter.pen());
            stamp.setBrush(painter.brush());
            stamp.setTransform(toDevice * QTransform::fromTranslate(-origin.x(), -origin.y()));
            draw(stamp);
        }
        if (kept.size() >= kMaxStamps) kept.clear();
        found = kept.insert(stampKey, image);
    }
    // Drawn one to one onto the device's pixels.
    painter.save();
    painter.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    painter.drawImage(origin, *found);
    painter.restore();
}
