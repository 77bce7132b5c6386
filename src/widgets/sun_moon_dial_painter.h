#pragma once

#include <QSizeF>

class QPainter;

// The hour-angle dial of one sunset: the Sun on the outer ring and the Moon on the inner one,
// hour angle 0 (the meridian) at the top, +6 h at the left, so a body runs counter-clockwise as
// its hour angle grows.
class SunMoonDialPainter {
public:
    SunMoonDialPainter(double sunHA, double moonHA) : _sunHA(sunHA), _moonHA(moonHA) {}

    // Paints into a 70 x 70 box at the painter's origin.
    void paint(QPainter& painter) const;

    // Where a body with this hour angle stands on a ring of this radius around the dial's centre.
    static QPointF pointOnRing(double hourAngle, double radius);

private:
    double _sunHA;
    double _moonHA;
};
