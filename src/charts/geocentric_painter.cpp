/*
 * Draws a dial-shaped picture of where the Sun, Moon, planets and telescope stand in their daily
 * turn around the Earth. The constructor settles what depends on live state, the telescope's hour
 * angle and the event text, so that painting works from stored values. To place a body,
 * calculatePosition turns its hour angle into a point on a circle around the Earth, mirrored for
 * southern latitudes. paint lays down circles and horizon first, then cones, dial, bodies and
 * text, each over the last. An hour angle that is not finite drops its own item and leaves the
 * rest of the picture standing.
 */
#include "charts/geocentric_painter.h"

#include "astronomy/coordinates.h"
#include "astronomy/site_clock.h"
#include "charts/chart_angles.h"
#include "charts/chart_text.h"
#include "charts/chart_time_text.h"
#include "charts/overlay_colors.h"
#include "charts/sky_bodies.h"
#include "charts/telescope_cone_animation.h"
#include "models/mount_notifiers.h"
#include "platform/formats.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace {

const QColor kGeocentricRed(0xF4, 0x43, 0x36);
const QColor kGeocentricEarthBlue(0x21, 0x96, 0xF3);

// A NaN or an infinity becomes an empty optional, so callers need one test for both absent and
// unusable values.
std::optional<double> geocentricFinite(std::optional<double> value) {
    if (value && !std::isfinite(*value)) return std::nullopt;
    return value;
}

// A NaN or infinite hour angle carries through cos and sin into the coordinates, so testing the
// projected point also catches a bad input that was not checked on its own.
bool geocentricFinitePoint(QPointF p) {
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// The direction of `to` seen from `from`, radians clockwise on the screen.
double geocentricDirection(QPointF from, QPointF to) {
    // With y growing downward, a point straight below gives +90° and one straight above gives
    // -90°.
    return std::atan2(to.y() - from.y(), to.x() - from.x());
}

// The sight line from the centre toward a point, from `a` past the centre to `b` short of the point.
void geocentricSightLine(QPainter& canvas, QPointF centre, QPointF point, double a, double b, const QPen& pen) {
    const double phi = geocentricDirection(centre, point);
    // Both gaps are measured along this unit vector: with a = 15 and b = 13, a point 140 px away
    // gets a line from 15 to 127 px.
    const QPointF u(std::cos(phi), std::sin(phi));
    canvas.setPen(pen);
    canvas.drawLine(centre + a * u, point - b * u);
}

// The half of a disc that faces away from `light`, filled.
void geocentricNightHalf(QPainter& canvas, QPointF centre, double radius, QPointF light, const QColor& color) {
    // With the light straight above, away is 90°, so the pie starts at 0° (3 o'clock) and its
    // negative span sweeps clockwise through the bottom, darkening the lower half. drawPie takes
    // both angles in sixteenths of a degree, hence the factor 16.
    const double away = geocentricDirection(light, centre) / kDegreesToRadians;
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(color);
    // The pie's angles run counter-clockwise on the screen: the half from away - 90 to away + 90.
    canvas.drawPie(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius),
                   static_cast<int>(std::lround(-(away - 90) * 16)), -180 * 16);
}

// Gives none for anything but the seven planets. A stored value may still be NaN, so the callers'
// results go through geocentricFinite before use.
std::optional<double> geocentricPlanetHA(const ChartInputs& in, TrackedObject planet) {
    switch (planet) {
    case TrackedObject::mercury:
        return in.mercuryHA;
    case TrackedObject::venus:
        return in.venusHA;
    case TrackedObject::mars:
        return in.marsHA;
    case TrackedObject::jupiter:
        return in.jupiterHA;
    case TrackedObject::saturn:
        return in.saturnHA;
    case TrackedObject::uranus:
        return in.uranusHA;
    case TrackedObject::neptune:
        return in.neptuneHA;
    default:
        return std::nullopt;
    }
}

std::optional<double> geocentricTrackedHA(const ChartInputs& in) {
    // The values are matched to the fields of TrackedHourAngles by position, so their order
    // matters. homeHaHours() reads live state, which ties this function to the constructor on the
    // event loop.
    const TrackedHourAngles known{homeHaHours(), in.sunHA, in.moonHA, in.starHA, in.dsoHA};
    return trackedObjectHourAngle(in.trackedObject, known,
                                  [&in](TrackedObject planet) { return geocentricPlanetHA(in, planet); });
}

} // namespace

const std::array<GeocentricPainter::PlanetOrbit, 7>& GeocentricPainter::planetOrbits() {
    // Built once, on the first call, and shared by reference afterwards. C++ makes that first
    // initialisation thread-safe, which matters because paints may run on workers.
    static const std::array<PlanetOrbit, 7> orbits{{
        {TrackedObject::mercury, 2, 0.456, QColor(0xBD, 0xBD, 0xBD)},
        {TrackedObject::venus, 1.75, 1.14, QColor(0xFF, 0xCC, 0x80)},
        {TrackedObject::mars, 3, 0.636, QColor(0xE5, 0x73, 0x73)},
        {TrackedObject::jupiter, 3.25, 6.72, QColor(0xFF, 0xB7, 0x4D)},
        {TrackedObject::saturn, 3.5, 5.67, QColor(0xFF, 0xF5, 0x9D)},
        {TrackedObject::uranus, 3.75, 2.4, QColor(0x90, 0xCA, 0xF9)},
        {TrackedObject::neptune, 4, 2.328, QColor(0x42, 0xA5, 0xF5)},
    }};
    return orbits;
}

// _hemisphere reads the member _in, not the moved-from argument, and relies on _in being declared
// before it, since members are initialised in declaration order. A latitude of exactly 0 counts as
// north.
GeocentricPainter::GeocentricPainter(ChartInputs inputs)
    : _in(std::move(inputs)), _hemisphere(_in.latitude >= 0 ? 1.0 : -1.0) {
    // The cone and the clocks live on the event loop: read them here, not in a paint on a worker.
    std::optional<double> cone;
    if (_in.telescopeCone) cone = geocentricFinite(_in.telescopeCone->coneHA());
    // A cone without a usable value falls through to the tracked object, so _telescopeHA is either
    // empty or finite and paint can use it untested.
    _telescopeHA = cone ? cone : geocentricFinite(geocentricTrackedHA(_in));
    // A filled _eventLines is the proof that all these values exist: _drawSunMoonEvent
    // dereferences both event hour angles on the strength of it. Dropping one of these tests would
    // let it read an empty optional.
    if (_in.moonElongation < 10 && _in.moonHAAtEvent && _in.sunHAAtEvent && _in.elongationEvent &&
        _in.elongationEventTime) {
        const DateTime local = SiteClock::toLocal(*_in.elongationEventTime);
        _eventLines =
            QStringList{QString::number(local.year()) + QLatin1Char('-') + zeroPadded(local.month(), 2) +
                            QLatin1Char('-') + zeroPadded(local.day(), 2),
                        zeroPadded(local.hour(), 2) + QLatin1Char(':') + zeroPadded(local.minute(), 2) +
                            QLatin1Char(':') + zeroPadded(local.second(), 2),
                        QStringLiteral("Elongation: ") + toFixed(*_in.elongationEvent, 2) + QStringLiteral("°")};
    }
}

// For a height of 600 the Earth sits at y = 480 by default. When the hour angles of Sun and Moon
// differ by less than 5° (a third of an hour), it moves up to 400 if both are within 6 h of zero,
// and to 200 if both are beyond 6 h, which leaves more room below the horizon. A pair on either
// side of 6 h, or a NaN, which fails every comparison, keeps the default.
double GeocentricPainter::centerY(const ChartInputs& in, double height) {
    if (std::abs(in.sunHA - in.moonHA) * 15 < 5) {
        if (std::abs(in.sunHA) < 6 && std::abs(in.moonHA) < 6) return height / 1.5;
        if (std::abs(in.sunHA) > 6 && std::abs(in.moonHA) > 6) return height / 3;
    }
    return height / 1.25;
}

double GeocentricPainter::screenAngleForHA(double hourAngle) const {
    // One hour is 15°, and the -90 puts hour angle 0 at the top. Hour angle 6 gives 0°, the right
    // edge, in the north and -180°, the left edge, in the south. No reduction is needed, as 20 h
    // and -4 h end on the same point.
    return (_hemisphere * hourAngle * 15 - 90) * kDegreesToRadians;
}

QPointF GeocentricPainter::calculatePosition(QPointF centre, double hourAngle, double radius) const {
    const double theta = screenAngleForHA(hourAngle);
    return centre + radius * QPointF(std::cos(theta), std::sin(theta));
}

int GeocentricPainter::highlightedHour() const {
    const double l = reduceHours(_in.lst);
    // A sidereal time of 5.7 h highlights hour 5. The -1 for a non-finite time matches no tick.
    return std::isfinite(l) ? static_cast<int>(std::floor(l)) : -1;
}

QString GeocentricPainter::formatHourAngle(double hours) {
    if (!std::isfinite(hours)) return QStringLiteral("-:--:--");
    // The inputs come reduced either way ([0, 24) from the planner, signed from the cone): one
    // pointing must read the same, so the value is taken signed first.
    const SexagesimalParts p = sexagesimalParts(std::abs(reduceSignedHours(hours)));
    return QString::number(p.units) + QLatin1Char(':') + zeroPadded(p.minutes, 2) + QLatin1Char(':') +
           zeroPadded(p.seconds, 2);
}

void GeocentricPainter::_drawHorizonLine(QPainter& canvas, const QSizeF& size, double yc) const {
    canvas.setPen(QPen(withOpacity(overlay_colors::yellow, 0.3), 2));
    canvas.drawLine(QPointF(0, yc), QPointF(size.width(), yc));
}

void GeocentricPainter::_drawCardinalDirection(ChartTextPainter& text, const QSizeF& size, double yc) const {
    // e is the radius of the Moon's circle, so the labels scale with it: at a width of 400 it is
    // 60, which anchors Zenith 94.5 px above the horizon and Nadir 36 px below.
    const double e = 0.15 * size.width();
    const QColor color = withOpacity(Qt::white, 0.70);
    const double cx = size.width() / 2;
    text.draw(QStringLiteral("Zenith"), QPointF(cx, yc - (1.375 * e + 12)), Qt::AlignHCenter | Qt::AlignTop, 10, color);
    text.draw(QStringLiteral("Nadir"), QPointF(cx, yc + e / 2 + 6), Qt::AlignHCenter | Qt::AlignTop, 10, color);
    // This test must agree with the one that sets _hemisphere, or the East and West labels would
    // contradict the side on which bodies are drawn.
    const bool north = _in.latitude >= 0;
    text.draw(north ? QStringLiteral("West") : QStringLiteral("East"), QPointF(size.width() - 10, yc - 10),
              Qt::AlignRight | Qt::AlignVCenter, 12, color);
    text.draw(north ? QStringLiteral("East") : QStringLiteral("West"), QPointF(10, yc - 10),
              Qt::AlignLeft | Qt::AlignVCenter, 12, color);
}

void GeocentricPainter::_drawOrientationCone(QPainter& canvas, QPointF centre, double radius, double hourAngle,
                                             const QColor& color) const {
    const QPointF p = calculatePosition(centre, hourAngle, radius);
    const double phi = geocentricDirection(centre, p);
    // Half the base width: π/96 is 1.875°, so the base spans 3.75° seen from the Earth, a quarter
    // of an hour of hour angle. At a radius of 160 px, w is about 5.2 px.
    const double w = radius * std::tan(std::numbers::pi / 96);
    const QPointF across(std::cos(phi + std::numbers::pi / 2), std::sin(phi + std::numbers::pi / 2));
    // The tip starts 15 px out, clear of the Earth's disc of radius 10.
    const QPointF triangle[3] = {centre + 15 * QPointF(std::cos(phi), std::sin(phi)), p + w * across, p - w * across};
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(withOpacity(color, 0.25));
    canvas.drawPolygon(triangle, 3);
}

void GeocentricPainter::_drawHourCircle(QPainter& canvas, ChartTextPainter& text, QPointF centre, double radius) const {
    const double l = reduceHours(_in.lst);
    if (!std::isfinite(l)) return;
    const int current = highlightedHour();
    for (int i = 0; i < 24; ++i) {
        // Hour angle is sidereal time minus right ascension. At 5.5 h the tick for 3 h stands at
        // hour angle 2.5, which is 37.5° right of the top in the north, and the tick for 8 h wraps
        // from -2.5 to 21.5. As the time grows, the whole dial turns.
        const double hourAngle = reduceHours(l - i);
        const QPointF outer = calculatePosition(centre, hourAngle, radius);
        const QPointF inner = calculatePosition(centre, hourAngle, radius - 10);
        const bool now = i == current;
        canvas.setPen(now ? QPen(overlay_colors::yellow, 2) : QPen(withOpacity(Qt::white, 0.30), 1));
        canvas.drawLine(inner, outer);
        if (i % 3 == 0)
            text.draw(QString::number(i) + QLatin1Char('h'), calculatePosition(centre, hourAngle, radius + 8),
                      Qt::AlignHCenter | Qt::AlignVCenter, 9,
                      now ? overlay_colors::yellow : withOpacity(Qt::white, 0.54));
    }
    // Hour angle 0 is straight up, so this line marks the meridian, and the right ascension it
    // meets on the dial is the current sidereal time.
    canvas.setPen(QPen(withOpacity(overlay_colors::yellow, 0.5), 1));
    canvas.drawLine(centre, QPointF(centre.x(), centre.y() - radius));
}

void GeocentricPainter::_drawObjects(QPainter& canvas, ChartTextPainter& text, QPointF centre,
                                     const QSizeF& size) const {
    const double w = size.width();
    const QPointF sun = calculatePosition(centre, _in.sunHA, 0.35 * w);
    const QPointF moon = calculatePosition(centre, _in.moonHA, 0.15 * w);
    // Stands in for the Sun as the light source only. Seen from a Moon 6 h away from it, the drawn
    // Sun at 0.35 w would be about 23° off the Earth-Sun direction; at 2 w the error shrinks to
    // about 4°, so the Moon's dark half stays close to its true phase.
    const QPointF farSun = calculatePosition(centre, _in.sunHA, 2 * w);
    const bool sunKnown = geocentricFinitePoint(sun);
    const QColor labelColor = withOpacity(Qt::white, 0.70);

    canvas.setPen(Qt::NoPen);
    canvas.setBrush(kGeocentricEarthBlue);
    canvas.drawEllipse(centre, 10, 10);
    // Painted over the blue disc, so it must follow it. Without a usable Sun there is no light
    // direction, and the Earth and Moon stay fully lit.
    if (sunKnown) geocentricNightHalf(canvas, centre, 10, farSun, withOpacity(Qt::black, 0.6));
    text.draw(QStringLiteral("Earth"), QPointF(centre.x(), centre.y() + 15), Qt::AlignHCenter | Qt::AlignTop, 8,
              labelColor);

    if (sunKnown) {
        // Pen and brush are set again for each body, because the night half leaves its dark brush
        // on the canvas.
        canvas.setPen(Qt::NoPen);
        canvas.setBrush(overlay_colors::yellow);
        canvas.drawEllipse(sun, 8, 8);
        // The line starts 5 px outside the Earth's disc (10 + 5) and stops 5 px short of the Sun's
        // (8 + 5); the Moon's 11 below follows the same rule.
        geocentricSightLine(canvas, centre, sun, 15, 13, QPen(withOpacity(Qt::white, 0.30), 1));
        text.draw(QStringLiteral("Sun"), QPointF(sun.x(), sun.y() + 8 + 5), Qt::AlignHCenter | Qt::AlignTop, 8,
                  labelColor);
    }
    if (geocentricFinitePoint(moon)) {
        canvas.setPen(Qt::NoPen);
        canvas.setBrush(Qt::white);
        canvas.drawEllipse(moon, 6, 6);
        if (sunKnown) geocentricNightHalf(canvas, moon, 6, farSun, withOpacity(Qt::black, 0.7));
        geocentricSightLine(canvas, centre, moon, 15, 11, QPen(withOpacity(Qt::white, 0.30), 1));
        text.draw(QStringLiteral("Moon"), QPointF(moon.x(), moon.y() + 6 + 5), Qt::AlignHCenter | Qt::AlignTop, 8,
                  labelColor);
    }
}

void GeocentricPainter::_drawPlanetaryObjects(QPainter& canvas, ChartTextPainter& text, QPointF centre,
                                              double e) const {
    for (const PlanetOrbit& orbit : planetOrbits()) {
        const std::optional<double> hourAngle = geocentricFinite(geocentricPlanetHA(_in, orbit.planet));
        // Only this planet is skipped; its circle is still drawn by paint.
        if (!hourAngle) continue;
        const QPointF p = calculatePosition(centre, *hourAngle, orbit.circle * e);
        const double r = orbit.discRadius;
        // The rings go first so that the disc covers their middle, and without a brush so that
        // they are not filled with the previous planet's colour. The outermost measures about 14.2
        // by 3.4 px in half-axes around a disc of 5.67.
        if (orbit.planet == TrackedObject::saturn) {
            canvas.setBrush(Qt::NoBrush);
            canvas.setPen(QPen(withOpacity(Qt::white, 0.5), 2));
            canvas.drawEllipse(p, 2.5 * r, 0.6 * r);
            canvas.setPen(QPen(withOpacity(Qt::white, 0.4), 2));
            canvas.drawEllipse(p, 2.2 * r, 0.5 * r);
            canvas.setPen(QPen(withOpacity(Qt::white, 0.3), 2));
            canvas.drawEllipse(p, 1.8 * r, 0.4 * r);
        }
        canvas.setPen(Qt::NoPen);
        canvas.setBrush(orbit.color);
        canvas.drawEllipse(p, r, r);
        text.draw(planetLabel(orbit.planet), QPointF(p.x(), p.y() + r + 5), Qt::AlignHCenter | Qt::AlignTop, 6,
                  withOpacity(Qt::white, 0.70));
        geocentricSightLine(canvas, centre, p, 15, r + 2, QPen(withOpacity(orbit.color, 0.3), 0.5));
    }
}

void GeocentricPainter::_drawDisplayLabels(ChartTextPainter& text, const QSizeF& size) const {
    text.draw(QStringLiteral("LST: ") + formatClockHMS(reduceHours(_in.lst)), QPointF(10, 10),
              Qt::AlignLeft | Qt::AlignTop, 12, withOpacity(Qt::white, 0.70));
    if (_telescopeHA)
        text.draw(QStringLiteral("Telescope ") + formatHourAngle(*_telescopeHA), QPointF(10, 24),
                  Qt::AlignLeft | Qt::AlignTop, 10, withOpacity(Qt::white, 0.54));
    // The preview takes the telescope's row at y = 24 when that text is absent, and otherwise
    // moves to 36.
    if (const std::optional<double> preview = geocentricFinite(_in.messierPreviewHA))
        text.draw(_in.messierPreviewName.value_or(QStringLiteral("Messier")) + QLatin1Char(' ') +
                      formatHourAngle(*preview),
                  QPointF(10, _telescopeHA ? 36 : 24), Qt::AlignLeft | Qt::AlignTop, 10, overlay_colors::yellow);
    text.draw(QStringLiteral("Geocentric"), QPointF(size.width() - 10, 10), Qt::AlignRight | Qt::AlignTop, 14,
              withOpacity(Qt::white, 0.70));
}

void GeocentricPainter::_drawSunMoonEvent(QPainter& canvas, ChartTextPainter& text, QPointF centre,
                                          const QSizeF& size) const {
    if (!_eventLines) return;
    const QPointF moon = calculatePosition(centre, *_in.moonHAAtEvent, 0.15 * size.width());
    const QPointF sun = calculatePosition(centre, *_in.sunHAAtEvent, 0.35 * size.width());
    if (geocentricFinitePoint(moon) && geocentricFinitePoint(sun)) {
        // Clears the brush left by the planets, which would otherwise fill these rings. With radii
        // 9 and 11 they fit around the current Moon (6) and Sun (8) discs when event and present
        // positions coincide.
        canvas.setBrush(Qt::NoBrush);
        canvas.setPen(QPen(withOpacity(Qt::white, 0.5), 2));
        canvas.drawEllipse(moon, 9, 9);
        canvas.setPen(QPen(withOpacity(overlay_colors::yellow, 0.5), 2));
        canvas.drawEllipse(sun, 11, 11);
        geocentricSightLine(canvas, centre, moon, 14, 9, QPen(withOpacity(Qt::white, 0.3), 1));
        geocentricSightLine(canvas, centre, sun, 14, 11, QPen(withOpacity(overlay_colors::yellow, 0.3), 1));
    }
    const QColor color = withOpacity(Qt::white, 0.70);
    for (qsizetype i = 0; i < _eventLines->size(); ++i) {
        // Counts up from the last line: at a height of 600, three lines end at 558, 574 and 590.
        // They are drawn even when the event positions are not finite.
        const double bottom = size.height() - 10 - 16 * (_eventLines->size() - 1 - i);
        text.draw(_eventLines->at(i), QPointF(10, bottom), Qt::AlignLeft | Qt::AlignBottom, 12, color);
    }
}

void GeocentricPainter::paint(QPainter& canvas, const QSizeF& size) const {
    // Written as negations so that a NaN size is rejected along with zero and negative ones.
    if (!(size.width() > 0) || !(size.height() > 0)) return;
    const double w = size.width();
    const double yc = centerY(_in, size.height());
    const QPointF centre(w / 2, std::isfinite(yc) ? yc : size.height() / 1.25);
    const double e = 0.15 * w;
    const double dial = 0.4 * w;
    ChartTextPainter text(canvas);
    // Restored at the end, so the host gets its pen, brush and render hints back.
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setBrush(Qt::NoBrush);
    const QColor ring = withOpacity(Qt::white, 0.30);
    canvas.setPen(QPen(ring, 1));
    canvas.drawEllipse(centre, e, e);
    canvas.drawEllipse(centre, 0.35 * w, 0.35 * w);
    canvas.setPen(QPen(ring, 0.25));
    // In widths, the Sun's circle is 0.35 and the dial 0.4. Mercury (0.3) and Venus (0.2625) run
    // inside the Sun's circle, Mars (0.45) and beyond outside the dial, and from Uranus (0.5625)
    // on the circles pass the sides of the canvas.
    for (const PlanetOrbit& orbit : planetOrbits())
        canvas.drawEllipse(centre, orbit.circle * e, orbit.circle * e);
    _drawHorizonLine(canvas, size, centre.y());
    _drawCardinalDirection(text, size, centre.y());
    // The cones come before dial and bodies so that ticks and discs stay visible on top; the
    // preview's yellow lies over the red where they overlap.
    if (_telescopeHA) _drawOrientationCone(canvas, centre, dial, *_telescopeHA, kGeocentricRed);
    if (const std::optional<double> preview = geocentricFinite(_in.messierPreviewHA))
        _drawOrientationCone(canvas, centre, dial, *preview, overlay_colors::yellow);
    _drawHourCircle(canvas, text, centre, dial);
    _drawObjects(canvas, text, centre, size);
    _drawPlanetaryObjects(canvas, text, centre, e);
    _drawDisplayLabels(text, size);
    _drawSunMoonEvent(canvas, text, centre, size);
    canvas.restore();
}
