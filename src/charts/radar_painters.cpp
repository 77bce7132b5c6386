/*
 * Draws a map reticle and flat bars for single values and cloud cover. Each painter first asks a
 * geometry function for its shapes and then only strokes or fills them, so the layout can be
 * worked out without a QPainter. An absent fill means that just the pale track is drawn.
 */
#include "charts/radar_painters.h"

#include "widgets/colour_opacity.h"

#include <QPainter>

#include <algorithm>

ReticleGeometry radarReticleGeometry(QSizeF size) {
    ReticleGeometry g;
    g.centre = QPointF(size.width() / 2, size.height() / 2);
    // The height alone sets the radius: a 400 by 300 view has its centre at (200, 150) and a
    // radius of 75, and the upper tick runs from y 75 to 55.
    g.radius = size.height() / 4;
    const QPointF c = g.centre;
    const double r = g.radius;
    g.ticks = {QLineF(c.x(), c.y() - r, c.x(), c.y() - r - 20), QLineF(c.x(), c.y() + r, c.x(), c.y() + r + 20),
               QLineF(c.x() - r, c.y(), c.x() - r - 20, c.y()), QLineF(c.x() + r, c.y(), c.x() + r + 20, c.y())};
    return g;
}

void paintRadarReticle(QPainter& p, QSizeF size) {
    const ReticleGeometry g = radarReticleGeometry(size);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(whiteAt(50), 0.4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(g.centre, g.radius, g.radius);
    for (const QLineF& tick : g.ticks)
        p.drawLine(tick);
    p.restore();
}

BarGeometry metricBarGeometry(QSizeF size, double fraction) {
    BarGeometry g;
    g.track = QRectF(QPointF(0, 0), size);
    // A 200 pixel track at 0.3 fills 60 pixels; at 0.002 it would fill 0.4, which is dropped as
    // too thin to round off.
    const double w = std::clamp(fraction, 0.0, 1.0) * size.width();
    if (w > 0.5) g.fill = QRectF(0, 0, w, size.height());
    return g;
}

void paintMetricBar(QPainter& p, QSizeF size, double fraction, const QColor& colour) {
    const BarGeometry g = metricBarGeometry(size, fraction);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(colour, 0.14));
    p.drawRoundedRect(g.track, 3, 3);
    if (g.fill) {
        p.setBrush(colour);
        p.drawRoundedRect(*g.fill, 3, 3);
    }
    p.restore();
}

std::array<BarGeometry, 3> atmosphereBarGeometry(QSizeF size, double high, double mid, double low) {
    // Two gaps of 2 pixels are taken off before dividing: a height of 40 gives bars of 12 at y 0,
    // 14 and 28.
    const double barHeight = (size.height() - 4) / 3;
    std::array<BarGeometry, 3> bars;
    const double covers[3] = {high, mid, low};
    for (int i = 0; i < 3; ++i) {
        const double y = i * (barHeight + 2);
        bars[i].track = QRectF(0, y, size.width(), barHeight);
        // Covers are percentages, unlike the 0 to 1 fraction of the metric bar.
        const double w = std::clamp(covers[i], 0.0, 100.0) / 100 * size.width();
        if (w > 0.5) bars[i].fill = QRectF(0, y, w, barHeight);
    }
    return bars;
}

void paintAtmosphereBar(QPainter& p, QSizeF size, double high, double mid, double low) {
    const std::array<BarGeometry, 3> bars = atmosphereBarGeometry(size, high, mid, low);
    // Must keep the order of the bars' geometry: high, middle, low.
    const QColor colours[3] = {kRadarHighCloud, kRadarMidCloud, kRadarLowCloud};
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        QColor track = colours[i];
        track.setAlpha(0x22);
        p.setBrush(track);
        p.drawRoundedRect(bars[i].track, 2, 2);
        if (bars[i].fill) {
            p.setBrush(colours[i]);
            p.drawRoundedRect(*bars[i].fill, 2, 2);
        }
    }
    p.restore();
}
