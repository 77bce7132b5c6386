#pragma once

#include "astronomy/polar_align_math.h"

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <optional>

// A flat mapping between sky positions and positions on the guider picture, from one plate solve
// (centre, rotation, field height) and the picture's size in whatever pixel units the caller uses.
// Picture positions have their origin top left, x to the right, y downwards.
class GuiderPlateWcs {
public:
    GuiderPlateWcs(double raHours, double decDeg, double rotationDeg, double fovDeg, QSizeF size)
        : _raHours(raHours), _decDeg(decDeg), _rotationDeg(rotationDeg), _fovDeg(fovDeg), _size(size) {}

    double raHours() const { return _raHours; }
    double decDeg() const { return _decDeg; }
    double rotationDeg() const { return _rotationDeg; }
    double fovDeg() const { return _fovDeg; }
    QSizeF size() const { return _size; }

    // Degrees per picture pixel; 0 when the picture or the field has no height.
    double degPerPixel() const;

    // None when the position falls more than marginPx outside the picture or the mapping is degenerate.
    std::optional<QPointF> raDecToDisplay(double raHours, double decDeg, double marginPx = 8.0) const;
    RaDec displayToRaDec(QPointF position) const;
    // A cheap test before raDecToDisplay: within 1.15 times half the field diagonal of the centre.
    bool roughlyInField(double raHours, double decDeg) const;

private:
    QPointF skyOffsetDeg(double raHours, double decDeg) const;

    double _raHours;
    double _decDeg;
    double _rotationDeg;
    double _fovDeg;
    QSizeF _size;
};

// One marker to draw over the guider picture.
struct CatalogOverlayMarker {
    QString label;
    QPointF position;
    bool isDeepSky = false;
};
