#pragma once

#include "charts/chart_inputs.h"

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QStringList>

#include <array>
#include <optional>

class ChartTextPainter;
class QPainter;

// The Earth-centred view of the daily motion: the Earth in the middle with the horizon across, each
// body on a circle of its own at the screen angle of its hour angle (hour angle 0 up, west to the
// right in the north), a dial of right-ascension hours turning with the sidereal time, the
// telescope's red cone and a previewed object's yellow one. Hours for sidereal time and hour
// angles, screen values in logical pixels with y down. Built on the event loop, where it reads the
// cone, the home position and the site clock; its paint reads nothing else.
class GeocentricPainter {
public:
    // A planet's circle (in Moon-circle radii), its disc radius in pixels and colour.
    struct PlanetOrbit {
        TrackedObject planet;
        double circle;
        double discRadius;
        QColor color;
    };
    static const std::array<PlanetOrbit, 7>& planetOrbits();

    explicit GeocentricPainter(ChartInputs inputs);

    void paint(QPainter& canvas, const QSizeF& size) const;

    // The Earth's height on the canvas: lower when the Sun and the Moon stand close together.
    static double centerY(const ChartInputs& inputs, double height);
    // θ(h) in radians, measured clockwise on the screen from the positive x axis.
    double screenAngleForHA(double hourAngle) const;
    QPointF calculatePosition(QPointF centre, double hourAngle, double radius) const;
    // The cone's hour angle when it gives one, else the tracked object's; none for none or earth.
    std::optional<double> telescopeHA() const { return _telescopeHA; }
    // The hour whose tick the dial highlights.
    int highlightedHour() const;
    // The three lines of the found Sun-Moon event, when it is shown.
    const std::optional<QStringList>& sunMoonEventLines() const { return _eventLines; }

    // Unsigned H:MM:SS of the hour angle reduced into (-12, 12], without its sign: -3.5 and 20.5
    // give 3:30:00.
    static QString formatHourAngle(double hours);

private:
    void _drawHorizonLine(QPainter& canvas, const QSizeF& size, double yc) const;
    void _drawCardinalDirection(ChartTextPainter& text, const QSizeF& size, double yc) const;
    void _drawOrientationCone(QPainter& canvas, QPointF centre, double radius, double hourAngle,
                              const QColor& color) const;
    void _drawHourCircle(QPainter& canvas, ChartTextPainter& text, QPointF centre, double radius) const;
    void _drawObjects(QPainter& canvas, ChartTextPainter& text, QPointF centre, const QSizeF& size) const;
    void _drawPlanetaryObjects(QPainter& canvas, ChartTextPainter& text, QPointF centre, double e) const;
    void _drawDisplayLabels(ChartTextPainter& text, const QSizeF& size) const;
    void _drawSunMoonEvent(QPainter& canvas, ChartTextPainter& text, QPointF centre, const QSizeF& size) const;

    ChartInputs _in;
    std::optional<double> _telescopeHA;
    std::optional<QStringList> _eventLines;
    double _hemisphere;
};
