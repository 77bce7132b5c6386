#pragma once

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;

// How a deep-sky symbol is sized: linearly, so the field of view spans the shorter canvas side,
// or by the chart's own pixels per degree at the object.
enum class DsoProjection { linear, stereographic };

// The chart symbol of a deep-sky object by its type code, scaled to its angular size. Symbols
// only: callers draw names, crosshairs and visibility tests. Nothing here keeps state.
class DSOPainter {
public:
    static void drawDSO(QPainter& canvas, QPointF point, const QString& typeCode, const QSizeF& size, double sizeArcmin,
                        double fieldOfViewDeg, DsoProjection projectionType = DsoProjection::linear,
                        std::optional<double> projectionScale = std::nullopt);

    // The symbol size c in pixels; a stereographic request without a scale is sized linearly.
    static double symbolSize(const QSizeF& size, double sizeArcmin, double fieldOfViewDeg,
                             DsoProjection projectionType = DsoProjection::linear,
                             std::optional<double> projectionScale = std::nullopt);

    static void drawGalaxy(QPainter& canvas, QPointF p, const QColor& main, const QColor& light, const QColor& arms,
                           const QColor& outline, double c);
    static void drawGlobularCluster(QPainter& canvas, QPointF p, const QColor& main, double c);
    static void drawOpenCluster(QPainter& canvas, QPointF p, const QColor& main, double c);
    static void drawPlanetaryNebula(QPainter& canvas, QPointF p, const QColor& light, double c);
    static void drawNebula(QPainter& canvas, QPointF p, const QColor& light, double c);
    static void drawDoubleStar(QPainter& canvas, QPointF p, const QColor& main, double c);
};
