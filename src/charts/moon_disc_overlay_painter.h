#pragma once

#include <QPointF>
#include <QSizeF>

class QPainter;

// Where the exposure watchdog expects or has found the Moon's disc over the imager picture: a faint
// circle, the lit part of the rim as a tinted polygon (yellow once locked) and the Earth's shadow.
class MoonDiscOverlayPainter {
public:
    struct Inputs {
        QPointF centre{0.5, 0.5}; // fractions of the picture's width and height
        double radiusFraction = 0.25; // of the picture's smaller side
        double moonIlluminatedFraction = 0;
        bool moonWaxing = false;
        double moonIlluminationAngle = 0; // radians
        bool locked = false;
        double moonAltitude = 0, moonAzimuth = 0;
        double sunAltitude = 0, sunAzimuth = 0;
        double sunSemiDiameter = 0, moonSemiDiameter = 0;
    };

    explicit MoonDiscOverlayPainter(Inputs inputs) : _in(inputs) {}
    void paint(QPainter& canvas, QSizeF size) const;
    // A value that is not a number always counts as changed.
    bool shouldRepaint(const MoonDiscOverlayPainter& previous) const;

    // The disc's radius in pixels on a picture of this size (the fraction clamped to 0.04..0.45).
    static double discRadius(double radiusFraction, QSizeF size);
    const Inputs& inputs() const { return _in; }

private:
    Inputs _in;
};
