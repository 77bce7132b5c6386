#pragma once

#include <QColor>
#include <QLineF>
#include <QList>
#include <QRectF>
#include <QSizeF>

#include <array>
#include <optional>

class QPainter;

// The weather overlay's painters: the reticle over the map and the bars of the forecast lists.

struct ReticleGeometry {
    QPointF centre;
    double radius = 0;
    std::array<QLineF, 4> ticks; // up, down, left, right, outward from the circle
};
ReticleGeometry radarReticleGeometry(QSizeF size);
void paintRadarReticle(QPainter& p, QSizeF size);

// A track the full width and the filled part; the fill is none when 0.5 px or narrower.
struct BarGeometry {
    QRectF track;
    std::optional<QRectF> fill;
};
BarGeometry metricBarGeometry(QSizeF size, double fraction);
void paintMetricBar(QPainter& p, QSizeF size, double fraction, const QColor& colour);

// High, middle and low cover, top to bottom.
std::array<BarGeometry, 3> atmosphereBarGeometry(QSizeF size, double high, double mid, double low);
void paintAtmosphereBar(QPainter& p, QSizeF size, double high, double mid, double low);
inline const QColor kRadarHighCloud{0xB7, 0xD7, 0xEA};
inline const QColor kRadarMidCloud{0x7A, 0x9B, 0xB8};
inline const QColor kRadarLowCloud{0x4E, 0x65, 0x7A};
