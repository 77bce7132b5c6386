#include "widgets/stamp_cache.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {

const QRectF kDisc(18, 0, 62, 62);

void ring(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(158, 158, 158, 128), 2));
    painter.setBrush(QColor(158, 158, 158, 26));
    painter.drawEllipse(kDisc.adjusted(1, 1, -1, -1));
}

// The largest difference of a colour channel between two pictures of the same size.
int largestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb u = a.pixel(x, y), v = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(u) - qRed(v)), std::abs(qGreen(u) - qGreen(v)),
                                std::abs(qBlue(u) - qBlue(v)), std::abs(qAlpha(u) - qAlpha(v))});
        }
    return largest;
}

QImage drawn(const std::function<void(QPainter&)>& place, const std::function<void(QPainter&)>& draw, qreal ratio = 1) {
    QImage image(QSize(120, 120) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(30, 30, 34));
    QPainter painter(&image);
    place(painter);
    draw(painter);
    return image;
}

struct Placement {
    double dx, dy, scale, ratio;
};

} // namespace

// The stamp lands where the shape would, at every scale and sub-pixel placement and on a device of
// two pixels a point: a stamp kept for one placement is never copied to another.
TEST(StampCache, StampedShapesMatchTheDrawnOnes) {
    for (const Placement& at : {Placement{0, 0, 1, 1}, Placement{3.3, 4.5, 0.85, 1}, Placement{0.77, 0.1, 1.13, 1},
                                Placement{3.3, 4.5, 0.85, 1}, Placement{2.25, 1.5, 0.7, 2}}) {
        const auto place = [&](QPainter& painter) {
            painter.translate(at.dx, at.dy);
            painter.scale(at.scale, at.scale);
        };
        const QImage direct = drawn(place, ring, at.ratio);
        const QImage stamped = drawn(place, [](QPainter& painter) {
            paintStamped(painter, kDisc, QStringLiteral("ring"), ring);
        }, at.ratio);
        EXPECT_LE(largestDifference(direct, stamped), 1) << at.dx << " " << at.dy << " " << at.scale << " " << at.ratio;
    }
}

// A second use of a key copies the stamp and does not draw; a turned painter or a painter opacity
// draws as asked.
TEST(StampCache, AKeptStampIsCopiedAndOtherPaintersDraw) {
    const auto place = [](QPainter& painter) { painter.translate(5, 5); };
    const QImage first = drawn(place, [](QPainter& painter) { paintStamped(painter, kDisc, QStringLiteral("kept"), ring); });
    int draws = 0;
    const QImage second = drawn(place, [&](QPainter& painter) {
        paintStamped(painter, kDisc, QStringLiteral("kept"), [&](QPainter&) { ++draws; });
    });
    EXPECT_EQ(draws, 0);
    EXPECT_EQ(largestDifference(first, second), 0);

    for (const auto& other : std::initializer_list<std::function<void(QPainter&)>>{
             [](QPainter& painter) { painter.rotate(30); }, [](QPainter& painter) { painter.setOpacity(0.4); },
             [](QPainter& painter) { painter.setCompositionMode(QPainter::CompositionMode_Plus); }}) {
        const QImage direct = drawn(other, ring);
        const QImage through = drawn(other, [](QPainter& painter) {
            paintStamped(painter, kDisc, QStringLiteral("kept"), ring);
        });
        EXPECT_EQ(largestDifference(direct, through), 0);
    }
}
