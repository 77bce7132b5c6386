/*
 * Converts between sky and picture positions by treating the field as flat: offsets in degrees
 * from the solved centre are rotated and divided by a single scale. raDecToDisplay and
 * displayToRaDec undo each other, so a change to one must be mirrored in the other. roughlyInField
 * needs only the offsets.
 */
#include "astronomy/guider_plate_wcs.h"

#include "astronomy/angle_reduction.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
}

double GuiderPlateWcs::degPerPixel() const {
    if (_size.height() > 0.0 && _fovDeg > 0.0) return _fovDeg / _size.height();
    return 0.0;
}

// East and north offsets in degrees on the tangent plane; the centre's declination scales every
// right-ascension difference, which is all the accuracy a guider field needs.
QPointF GuiderPlateWcs::skyOffsetDeg(double raHours, double decDeg) const {
    // The wrap keeps a field across 0 h whole: 23.9 h seen from 0.1 h differs by 357°, taken as
    // −3°.
    const double dRa = reduceSignedDegreesClosed((raHours - _raHours) * 15.0);
    return {dRa * std::cos(_decDeg * kDegreesToRadians), decDeg - _decDeg};
}

std::optional<QPointF> GuiderPlateWcs::raDecToDisplay(double raHours, double decDeg, double marginPx) const {
    const double s = degPerPixel();
    if (s == 0.0) return std::nullopt;
    const QPointF d = skyOffsetDeg(raHours, decDeg);
    const double theta = _rotationDeg * kDegreesToRadians;
    const double px = _size.width() / 2.0 + (d.x() * std::cos(theta) + d.y() * std::sin(theta)) / s;
    const double py = _size.height() / 2.0 - (-d.x() * std::sin(theta) + d.y() * std::cos(theta)) / s;
    // Written as a negated test so that a not-a-number coordinate is rejected too.
    if (!(px >= -marginPx && py >= -marginPx && px <= _size.width() + marginPx && py <= _size.height() + marginPx))
        return std::nullopt;
    return QPointF(px, py);
}

RaDec GuiderPlateWcs::displayToRaDec(QPointF position) const {
    const double s = degPerPixel();
    const double u = (position.x() - _size.width() / 2.0) * s;
    const double v = (_size.height() / 2.0 - position.y()) * s;
    const double theta = _rotationDeg * kDegreesToRadians;
    const double cosDec = std::cos(_decDeg * kDegreesToRadians);
    // At the pole an offset fixes no right ascension, so the centre's is kept.
    const double east = std::abs(cosDec) > 1e-9 ? (u * std::cos(theta) - v * std::sin(theta)) / cosDec : 0.0;
    return {reduceHours(_raHours + east / 15.0), _decDeg + u * std::sin(theta) + v * std::cos(theta)};
}

bool GuiderPlateWcs::roughlyInField(double raHours, double decDeg) const {
    const QPointF d = skyOffsetDeg(raHours, decDeg);
    const double distance = std::hypot(d.x(), d.y());
    const double aspect = _size.width() / std::max(_size.height(), 1.0);
    // A 3° field at 4:3 gives 1.5 · 1.667 · 1.15, about 2.9°.
    return distance <= _fovDeg * 0.5 * std::sqrt(aspect * aspect + 1.0) * 1.15;
}
