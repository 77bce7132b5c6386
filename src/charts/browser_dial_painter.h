#pragma once

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;

// The sky browser's two half-circle gauges: the hour angle (red) and the declination (green) of
// the open detail's object. Canvas angles are radians from the positive x axis with y downwards,
// so −π/2 points up, −π left and 0 right.

struct BrowserDialGeometry {
    QPointF centre;
    double radius = 0;
};

// The half circle's centre at the bottom middle and its radius, leaving room above for the label;
// none for a box too small to draw in.
std::optional<BrowserDialGeometry> browserDialGeometry(QSizeF size);

// One gauge: scale, cross-hair, arc over the sweep, needle wedge, tip dot and label.
void paintBrowserSkyGauge(QPainter& painter, QPointF centre, QColor colour, const QString& label, double radius,
                          double startAngle, double sweepAngle, double needleAngle);

class HourAngleClockPainter {
public:
    HourAngleClockPainter(double hourAngle, double latitude) : _hourAngle(hourAngle), _latitude(latitude) {}
    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const HourAngleClockPainter& old) const;
    // For a northern observer 0 h points up, +6 h to the right end; a southern one sees it mirrored.
    double screenAngleForHA(double hours) const;
    double needleAngle() const;
    double sweepAngle() const;
    QColor colour() const;
    QString label() const;

private:
    double _hourAngle;
    double _latitude;
};

class DeclinationClockPainter {
public:
    explicit DeclinationClockPainter(double declination) : _declination(declination) {}
    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const DeclinationClockPainter& old) const;
    double needleAngle() const;
    double sweepAngle() const;
    QString label() const;

private:
    double _declination;
};
