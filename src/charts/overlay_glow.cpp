/*
 * Makes soft glows by painting a shape into a transparent image of its own, blurring that image
 * and drawing it back onto the caller's painter. The blur works on separate float channels, so its
 * repeated passes lose nothing to rounding to bytes in between. Shadowed text is built from the
 * same path glow, with the sharp text drawn last.
 */
#include "charts/overlay_glow.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <vector>

namespace overlay_glow {

namespace {

// One horizontal box pass over premultiplied ARGB, then the same on the transposed image.
void boxPass(std::vector<float>& channel, int width, int height, int radius, bool horizontal) {
    std::vector<float> out(channel.size());
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const auto index = [&](int line, int i) { return horizontal ? size_t(line) * width + i : size_t(i) * width + line; };
    const float norm = 1.0f / float(2 * radius + 1);
    for (int line = 0; line < lines; ++line) {
        float sum = 0;
        for (int i = -radius; i <= radius; ++i) sum += channel[index(line, std::clamp(i, 0, length - 1))];
        for (int i = 0; i < length; ++i) {
            out[index(line, i)] = sum * norm;
            sum += channel[index(line, std::min(i + radius + 1, length - 1))] -
                   channel[index(line, std::max(i - radius, 0))];
        }
    }
    channel.swap(out);
}

} // namespace

QImage blurred(const QImage& image, double sigma) {
    QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = source.width();
    const int height = source.height();
    // Sigma 3 gives sqrt(37) / 2 = 3.04, so radius 3 and a window of 7 pixels.
    if (width == 0 || height == 0 || sigma <= 0) return source;
    // Three box passes of this radius approximate a Gaussian of the sigma.
    const int radius = std::max(1, int(std::lround(std::sqrt(4.0 * sigma * sigma + 1) / 2)));
    std::vector<std::vector<float>> channels(4, std::vector<float>(size_t(width) * height));
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * width + x;
            channels[0][i] = float(qAlpha(line[x]));
            channels[1][i] = float(qRed(line[x]));
            channels[2][i] = float(qGreen(line[x]));
            channels[3][i] = float(qBlue(line[x]));
        }
    }
    for (std::vector<float>& channel : channels) {
        for (int pass = 0; pass < 3; ++pass) {
            boxPass(channel, width, height, radius, true);
            boxPass(channel, width, height, radius, false);
        }
    }
    QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * width + x;
            // Rounding errors in the running sums could leave a colour above its alpha, which is
            // no valid premultiplied pixel, hence the cap at a.
            const auto byte = [](float v) { return std::clamp(int(std::lround(v)), 0, 255); };
            const int a = byte(channels[0][i]);
            line[x] = qRgba(std::min(byte(channels[1][i]), a), std::min(byte(channels[2][i]), a),
                            std::min(byte(channels[3][i]), a), a);
        }
    }
    return out;
}

void drawBlurredPath(QPainter& painter, const QPainterPath& path, const QColor& fill, const QPen& pen, double sigma,
                     double opacity) {
    // Leaves room for the blur to fade out and for the stroke's width: sigma 3 with a pen of 2
    // adds 11 on each side.
    const double margin = 3 * sigma + (pen.style() == Qt::NoPen ? 0 : pen.widthF());
    const QRectF area = path.boundingRect().adjusted(-margin, -margin, margin, margin);
    // The image is made in device pixels, so the glow stays fine on high-density screens. The
    // sigma is scaled by the same factor below, and drawing into area brings the result back to
    // logical units.
    const double scale = std::max(1.0, painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
    QImage shape(QSize(int(std::ceil(area.width() * scale)), int(std::ceil(area.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    if (shape.isNull()) return;
    shape.fill(Qt::transparent);
    {
        // The inner block ends this painter before the image is read for blurring.
        QPainter shapePainter(&shape);
        shapePainter.setRenderHint(QPainter::Antialiasing);
        shapePainter.scale(scale, scale);
        shapePainter.translate(-area.topLeft());
        if (pen.style() == Qt::NoPen) {
            shapePainter.fillPath(path, fill);
        } else {
            shapePainter.setPen(pen);
            shapePainter.drawPath(path);
        }
    }
    const QImage glow = blurred(shape, sigma * scale);
    painter.save();
    // Multiplies the opacity already set, so a glow inside a faded drawing fades with it.
    painter.setOpacity(painter.opacity() * opacity);
    painter.drawImage(area, glow);
    painter.restore();
}

void drawShadowedText(QPainter& painter, QPointF baseline, const QString& text, const QFont& font, const QColor& color) {
    QPainterPath path;
    // The path starts at the same baseline as drawText below, which keeps the shadows right behind
    // the letters. The sigmas come to 3.96 and 1.65.
    path.addText(baseline, font, text);
    // Shadow blur radii (6 and 2) as Gaussian sigmas.
    for (double radius : {6.0, 2.0}) drawBlurredPath(painter, path, Qt::black, Qt::NoPen, 0.57735 * radius + 0.5, 1.0);
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(baseline, text);
    painter.restore();
}

void makeSeeThrough(QWidget& overlay, bool passPresses) {
    overlay.setAttribute(Qt::WA_TransparentForMouseEvents, passPresses);
    overlay.setAttribute(Qt::WA_TranslucentBackground);
    overlay.setAttribute(Qt::WA_NoSystemBackground);
}

} // namespace overlay_glow
