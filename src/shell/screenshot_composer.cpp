/*
 * Names and paints workspace screenshots with functions that share no state. Each picture function
 * paints on a canvas of its own and returns it, so the images passed in stay unchanged and one
 * result can be fed to the next function.
 */
#include "shell/screenshot_composer.h"

#include "platform/formats.h"
#include "shell/product_texts.h"

#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace ScreenshotComposer {

// Padding to two digits keeps the fields after the year at a fixed width: 9:07:05 becomes 090705.
QString fileName(const DateTime& instant) {
    const DateTime::Fields f = instant.toLocal().fields();
    return QStringLiteral("QV_%1%2%3_%4%5%6.png")
        .arg(f.year)
        .arg(zeroPadded(f.month, 2), zeroPadded(f.day, 2), zeroPadded(f.hour, 2), zeroPadded(f.minute, 2),
             zeroPadded(f.second, 2));
}

QString numberedFileName(const QString& name, int number) {
    if (number <= 1) return name;
    const QFileInfo info(name);
    const QString suffix = info.suffix();
    // The extra 1 removes the dot: "QV_x.png" has 8 characters, 8 - 3 - 1 leaves "QV_x", and
    // number 2 gives "QV_x_2.png".
    const QString stem = suffix.isEmpty() ? name : name.left(name.size() - suffix.size() - 1);
    return stem + QStringLiteral("_%1").arg(number) + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

QImage combineSideBySide(const QImage& a, const QImage& b) {
    QImage canvas(2 * a.width(), a.height(), QImage::Format_RGBA8888);
    QPainter painter(&canvas);
    QLinearGradient gradient(QPointF(0, 0), QPointF(canvas.width(), canvas.height()));
    gradient.setColorAt(0.2, Qt::black);
    gradient.setColorAt(0.6, QColor(0x21, 0x21, 0x21, 77));
    // A new QImage holds undefined pixels and the gradient is partly transparent, so the fill must
    // replace them instead of blending with them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(canvas.rect(), gradient);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(QPointF(0, 0), a);
    painter.drawImage(QPointF(a.width(), 0), b);
    return canvas;
}

QImage withCaption(const QImage& image) {
    QImage canvas = image.convertToFormat(QImage::Format_RGBA8888);
    // With a ratio of 2 the painter would double every coordinate, while h counts real pixels, and
    // the box would land outside the picture.
    canvas.setDevicePixelRatio(1.0);
    const int h = canvas.height();
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(25, h - 100, 295, 75), 8, 8);
    painter.fillPath(box, QColor(0, 0, 0, 128));
    painter.setPen(QPen(QColor(0x4D, 0xB6, 0xAC), 1));
    painter.drawPath(box);
    QFont font = painter.font();
    font.setPixelSize(20);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QFontMetricsF metrics(font);
    // drawText takes the baseline, so adding the ascent makes h - 90 the top of the line, 10
    // pixels below the box's edge.
    painter.drawText(QPointF(35, h - 90 + metrics.ascent()), ProductTexts::makerWithVersion());
    painter.drawText(QPointF(35, h - 64 + metrics.ascent()), ProductTexts::taglineWithYear());
    return canvas;
}

} // namespace ScreenshotComposer
