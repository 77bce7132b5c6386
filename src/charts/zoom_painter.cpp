/*
 * Paints a field one degree wide and one degree high around the tracked object. The constructor
 * fixes the centre from the inputs and then looks up the stars near it through a process-wide
 * cache, so painters rebuilt with unchanged values skip the search. Painting maps azimuth and
 * altitude through worldToScreen and layers the grid, the stars, the centre texts, the deep-sky
 * objects, the planets, the Sun, the Moon and finally the Earth's shadow. Until real
 * semi-diameters arrive, the grid and stars are drawn alone.
 */
#include "charts/zoom_painter.h"

#include "charts/chart_angles.h"
#include "charts/chart_paint_output.h"
#include "charts/chart_text.h"
#include "charts/dso_painter.h"
#include "charts/overlay_colors.h"
#include "charts/sky_bodies.h"
#include "models/mount_notifiers.h"
#include "platform/formats.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

bool isWhole(double value) {
    return value == std::floor(value);
}

// One slot serves both instance() and resetForTests(), so a reset makes the next instance() build
// a new cache. References obtained before the reset dangle afterwards.
std::unique_ptr<ZoomVisibleStars>& visibleStarsSlot() {
    static std::unique_ptr<ZoomVisibleStars> slot;
    return slot;
}
} // namespace

ZoomVisibleStars& ZoomVisibleStars::instance() {
    std::unique_ptr<ZoomVisibleStars>& slot = visibleStarsSlot();
    if (!slot) slot = std::make_unique<ZoomVisibleStars>();
    return *slot;
}

void ZoomVisibleStars::resetForTests() {
    visibleStarsSlot().reset();
}

// Remembers one search, keyed on the list, time, latitude and centre. The doubles are compared
// exactly, so the slightest change of sidereal time searches again. A null or empty list returns
// early and leaves the remembered result alone.
QList<ZoomStarPos> ZoomVisibleStars::find(const BrightStarList& stars, double lst, double latitude, double centerAz,
                                          double centerAlt) {
    if (!stars || stars->isEmpty()) return {};
    if (_stars == stars && _lst == lst && _latitude == latitude && _centerAz == centerAz && _centerAlt == centerAlt)
        return _result;
    ++_searches;
    // Converting the centre once lets the loop reject distant stars by comparing catalogue
    // coordinates, before the costlier conversion of each star to azimuth and altitude.
    const RaDec center = ZoomPainter::calculateAltAzToRADec(centerAz, centerAlt, lst, latitude);
    QList<ZoomStarPos> found;
    for (const BrightStar& star : *stars) {
        if (!ZoomPainter::starNearEquatorialCenter(star, center)) continue;
        const Horizontal position = EarthShadow::altAzFromRaDec(star.dec(), latitude, lst, star.ra());
        double dAz = std::abs(position.azDeg - centerAz);
        // Takes the short way round north: 359.8 and 0.1 differ by 359.7, which becomes 0.3.
        if (dAz > 180) dAz = 360 - dAz;
        // The field reaches 0.5 degrees from its centre; the extra 0.05 keeps stars just outside,
        // whose discs may overlap the edge.
        if (dAz <= 0.55 && std::abs(position.altDeg - centerAlt) <= 0.55) found.append({star, position.azDeg, position.altDeg});
    }
    _stars = stars;
    _lst = lst;
    _latitude = latitude;
    _centerAz = centerAz;
    _centerAlt = centerAlt;
    _result = found;
    return found;
}

// The star search reads _in and _center, so both must be declared ahead of _visibleStars: members
// are initialised in declaration order, whatever the order written here.
ZoomPainter::ZoomPainter(ChartInputs inputs, BrightStarList brightStars, MessierList messierObjects)
    : _in(std::move(inputs)), _messierObjects(std::move(messierObjects)), _center(calculateZoomCenter(_in)),
      _visibleStars(ZoomVisibleStars::instance().find(brightStars, _in.lst, _in.latitude, _center.azDeg, _center.altDeg)) {}

// The result lists altitude first, then azimuth. A tracked star, deep-sky object or planet without
// both coordinates falls through to the Moon's position, which also serves when the Moon itself is
// tracked.
Horizontal ZoomPainter::calculateZoomCenter(const ChartInputs& in) {
    switch (in.trackedObject) {
    case TrackedObject::home:
        return {0, homeAzimuthDegrees()};
    case TrackedObject::dso:
        if (in.dsoAz && in.dsoAlt) return {*in.dsoAlt, *in.dsoAz};
        break;
    case TrackedObject::star:
        if (in.starAz && in.starAlt) return {*in.starAlt, *in.starAz};
        break;
    case TrackedObject::sun:
        return {in.sunAlt, in.sunAz};
    default:
        if (isPlanet(in.trackedObject) && !in.planetaryAz.isEmpty() && !in.planetaryAlt.isEmpty()) {
            const std::optional<double> az = planetValue(in.planetaryAz, in.trackedObject);
            const std::optional<double> alt = planetValue(in.planetaryAlt, in.trackedObject);
            if (az && alt) return {*alt, *az};
        }
        break;
    }
    return {in.moonAlt, in.moonAz};
}

// The full width is one degree of azimuth and the full height one degree of altitude. On a 400 by
// 400 canvas, an object 0.2 degrees clockwise in azimuth and 0.25 higher than the centre lands at
// x = 280, y = 100. The azimuth difference is reduced to a signed one so that a field across north
// stays in one piece.
QPointF ZoomPainter::worldToScreen(const QSizeF& size, double az, double alt) const {
    const double dA = reduceSignedDegreesClosed(az - _center.azDeg);
    return {size.width() * (dA + 0.5), size.height() * (0.5 - (alt - _center.altDeg))};
}

// The edges count as inside. A coordinate that is not a number fails the comparisons, so such an
// object is left out.
bool ZoomPainter::_onCanvas(QPointF p, const QSizeF& size) const {
    return p.x() >= 0 && p.x() <= size.width() && p.y() >= 0 && p.y() <= size.height();
}

RaDec ZoomPainter::calculateAltAzToRADec(double az, double alt, double lst, double latitude) {
    return raDecFromAltAz(az, alt, lst, latitude);
}

// A coarse test, wider than the final 0.55 degree one. Right ascension hours shrink toward the
// poles: at declination 60 a difference of 0.15 h counts as 0.15 * 15 * 0.5 = 1.125 degrees and
// passes, while 0.2 h gives 1.5 and fails. The floor of 0.15 on the cosine stops the test from
// accepting every right ascension near a pole.
bool ZoomPainter::starNearEquatorialCenter(const BrightStar& star, const RaDec& center) {
    if (std::abs(star.dec() - center.decDeg) > 1.375) return false;
    const double k = std::clamp(std::abs(std::cos(center.decDeg * kDegreesToRadians)), 0.15, 1.0);
    const double dRA = reduceSignedHoursClosed(star.ra() - center.raHours);
    return std::abs(dRA) * 15 * k <= 1.375;
}

// Tries half-degree steps around the multiple nearest the centre and keeps those on the canvas.
// With the centre at 89.8, a is 180, so the line at 90 falls at 0.7 of the width and the one at
// 89.5 at 0.2, while 90.5 is outside.
QList<ZoomPainter::AzimuthLine> ZoomPainter::azimuthLines(const QSizeF& size) const {
    if (!std::isfinite(_center.azDeg) || !std::isfinite(_center.altDeg)) return {};
    const qint64 a = roundHalfAwayFromZero(_center.azDeg / 0.5);
    QList<AzimuthLine> lines;
    for (int i = -10; i <= 10; ++i) {
        const double d = (i + a) * 0.5;
        const double azimuth = reduceDegrees(d);
        const double x = worldToScreen(size, azimuth, _center.altDeg).x();
        if (x < 0 || x > size.width()) continue;
        AzimuthLine line{azimuth, x, _in.secondGridColor, 1, {}};
        // The east and west points stand out in a wider orange line.
        if (azimuth == 90 || azimuth == 270) {
            line.color = QColor(0xFF, 0x98, 0x00, 77);
            line.width = 2;
        }
        // Multiples of 0.5 are exact in binary, so the whole-number test needs no tolerance.
        if (isWhole(d)) line.label = degreeLabel(azimuth);
        lines.append(line);
    }
    return lines;
}

QList<ZoomPainter::AltitudeLine> ZoomPainter::altitudeLines(const QSizeF& size) const {
    if (!std::isfinite(_center.azDeg) || !std::isfinite(_center.altDeg)) return {};
    const qint64 b = roundHalfAwayFromZero(_center.altDeg / 0.5);
    QList<AltitudeLine> lines;
    for (int i = -8; i <= 8; ++i) {
        const double t = (i + b) * 0.5;
        // Near the zenith or nadir the steps run past the end of the altitude scale: from a centre
        // of 89.9, the next line after 90 would be 90.5.
        if (t < -90 || t > 90) continue;
        lines.append({t, worldToScreen(size, _center.azDeg, t).y(), isWhole(t) ? degreeLabel(t) : QString()});
    }
    return lines;
}

void ZoomPainter::_drawGrid(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const {
    const double w = size.width();
    const double h = size.height();
    const QColor labelColor = withOpacity(Qt::white, 0.38);
    canvas.save();
    for (const AzimuthLine& line : azimuthLines(size)) {
        canvas.setPen(QPen(line.color, line.width));
        canvas.drawLine(worldToScreen(size, line.azimuth, _center.altDeg + 0.5),
                        worldToScreen(size, line.azimuth, _center.altDeg - 0.5));
        if (line.label.isEmpty()) continue;
        text.draw(line.label, QPointF(line.x, h - 5), Qt::AlignHCenter | Qt::AlignBottom, 8, labelColor);
    }
    canvas.setPen(QPen(_in.gridColor, 1));
    for (const AltitudeLine& line : altitudeLines(size)) {
        canvas.drawLine(worldToScreen(size, _center.azDeg - 0.5, line.altitude),
                        worldToScreen(size, _center.azDeg + 0.5, line.altitude));
        if (line.label.isEmpty()) continue;
        text.draw(line.label, QPointF(w - 5, line.y), Qt::AlignRight | Qt::AlignVCenter, 8, labelColor);
    }
    const QPen horizonPen(withOpacity(overlay_colors::yellow, 0.5), 1);
    if (_center.altDeg >= -0.5 && _center.altDeg <= 0.5) {
        canvas.setPen(horizonPen);
        canvas.drawLine(worldToScreen(size, _center.azDeg - 0.5, 0), worldToScreen(size, _center.azDeg + 0.5, 0));
    }
    canvas.setPen(
        QPen(_in.trackedObject == TrackedObject::sun ? withOpacity(overlay_colors::yellow, 0.3) : withOpacity(Qt::white, 0.3), 1));
    // The gap comes from the width in both directions, because disc radii scale with the width
    // too. At 400 px it is 120 px, which leaves a centred Sun of about 106 px radius uncrossed.
    const double g = 0.3 * w;
    canvas.drawLine(QPointF(w / 2, 0), QPointF(w / 2, h / 2 - g));
    canvas.drawLine(QPointF(w / 2, h / 2 + g), QPointF(w / 2, h));
    canvas.drawLine(QPointF(0, h / 2), QPointF(w / 2 - g, h / 2));
    canvas.drawLine(QPointF(w / 2 + g, h / 2), QPointF(w, h / 2));
    canvas.setPen(horizonPen);
    canvas.drawLine(worldToScreen(size, _center.azDeg - 5, 0), worldToScreen(size, _center.azDeg + 5, 0));
    canvas.restore();
}

// Brighter stars have lower magnitudes and get larger dots. Magnitude 2 gives radius 4, alpha 204,
// a glow and a label; magnitude 7 has radius 1 and a glow but needs a proper name for its label;
// 8.5 is a faint dot of radius 1 without glow.
ZoomPainter::StarMark ZoomPainter::starMark(const BrightStar& star) {
    const double m = star.mag();
    const bool named = star.properName() && !star.properName()->isEmpty();
    return {std::clamp(6 - m, 1.0, 5.0), m <= 8 ? 204 : 140, m <= 7.5, m <= 6 || named};
}

void ZoomPainter::_drawBrightStars(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const {
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setPen(Qt::NoPen);
    for (const ZoomStarPos& entry : _visibleStars) {
        const QPointF p = worldToScreen(size, entry.az, entry.alt);
        // The largest glow has a radius of 7.5 px, so a margin of 10 keeps stars whose centre is
        // just off the canvas but whose disc still reaches into it.
        if (p.x() < -10 || p.x() > size.width() + 10 || p.y() < -10 || p.y() > size.height() + 10) continue;
        const StarMark mark = starMark(entry.star);
        const QColor color = entry.star.starColor();
        if (mark.glow) {
            canvas.setBrush(QColor(color.red(), color.green(), color.blue(), 77));
            canvas.drawEllipse(p, 1.5 * mark.radius, 1.5 * mark.radius);
        }
        canvas.setBrush(QColor(color.red(), color.green(), color.blue(), mark.alpha));
        canvas.drawEllipse(p, mark.radius, mark.radius);
        if (!mark.labelled) continue;
        const QString label = entry.star.shortName();
        text.draw(label, QPointF(p.x() + mark.radius + 2, p.y()), Qt::AlignLeft | Qt::AlignVCenter, 8,
                  withOpacity(Qt::white, 0.60));
    }
    canvas.restore();
}

std::optional<QStringList> ZoomPainter::centreTexts() const {
    // The hosts hold these two values until the first positions are computed.
    const bool startValues = _in.sunSemiDiameter == 0.266 && _in.moonSemiDiameter == 0.25;
    // Written as negated comparisons so that a semi-diameter that is not a number is refused along
    // with zero and negative ones.
    if (startValues || !(_in.sunSemiDiameter > 0) || !(_in.moonSemiDiameter > 0)) return std::nullopt;
    return QStringList{QStringLiteral("Az: ") + toFixed(_center.azDeg, 2) + QStringLiteral("°"),
                       QStringLiteral("Alt: ") + toFixed(_center.altDeg, 2) + QStringLiteral("°")};
}

// The caller must have checked that dsoAz and dsoAlt hold values, as they are dereferenced at
// once.
void ZoomPainter::_drawDSO(QPainter& canvas, const QSizeF& size) const {
    const QPointF p = worldToScreen(size, *_in.dsoAz, *_in.dsoAlt);
    if (!_onCanvas(p, size) || !_in.dsoType || !_in.dsoSize) return;
    DSOPainter::drawDSO(canvas, p, *_in.dsoType, size, *_in.dsoSize, 1);
}

void ZoomPainter::_drawSelectedStar(QPainter& canvas, const QSizeF& size) const {
    if (!_in.starName) return;
    // Both coordinates must be present here; _drawZoomedView checks them before calling.
    const QPointF p = worldToScreen(size, *_in.starAz, *_in.starAlt);
    if (!_onCanvas(p, size)) return;
    drawSelectedStarMark(canvas, p);
}

void ZoomPainter::_drawMessierObjects(QPainter& canvas, const QSizeF& size) const {
    if (!_messierObjects || _messierObjects->isEmpty()) {
        chartLog(QStringLiteral("ZoomPainter: No Messier objects available"));
        return;
    }
    for (const MessierCatalogue& object : *_messierObjects) {
        // A value above 24 cannot be hours and is converted from degrees: 83.6 becomes about 5.57.
        const double ra = object.ra() > 24 ? object.ra() / 15 : object.ra();
        const Horizontal position = EarthShadow::altAzFromRaDec(object.dec(), _in.latitude, _in.lst, ra);
        const QPointF p = worldToScreen(size, position.azDeg, position.altDeg);
        if (_onCanvas(p, size)) DSOPainter::drawDSO(canvas, p, object.typeCode(), size, object.angularSize(), 1);
    }
}

void ZoomPainter::_drawPlanetaryObjects(QPainter& canvas, const QSizeF& size) const {
    if (_in.planetaryAz.isEmpty() || _in.planetaryAlt.isEmpty()) return;
    for (auto it = _in.planetaryAz.constBegin(); it != _in.planetaryAz.constEnd(); ++it) {
        const std::optional<double> az = it.value();
        const std::optional<double> alt = planetValue(_in.planetaryAlt, it.key());
        // A planet lacking either coordinate is logged and skipped, and the rest are still drawn.
        if (!az || !alt) {
            chartLog(QStringLiteral("WARNING: Missing coordinates for TrackedObject.") + trackedObjectName(it.key()));
            continue;
        }
        const QPointF p = worldToScreen(size, *az, *alt);
        if (!_onCanvas(p, size)) continue;
        const PlanetStyle style = planetStyle(it.key());
        // The width spans one degree, so a semi-diameter in degrees times the width is the radius
        // in pixels.
        drawPlanetDisc(canvas, p, style.semiDiameter * size.width(), style, it.key() == TrackedObject::saturn);
    }
}

void ZoomPainter::_drawSun(QPainter& canvas, QPointF point, const QSizeF& size) const {
    drawSunDisc(canvas, point, _in.sunSemiDiameter * size.width());
}

void ZoomPainter::_drawMoon(QPainter& canvas, QPointF point, const QSizeF& size) const {
    drawMoonDisc(canvas, point, _in.moonSemiDiameter * size.width(), _in.moonIllumination,
                 moonIlluminationAngle(_in.sunAz, _in.sunAlt, _in.moonAz, _in.moonAlt));
}

void ZoomPainter::_drawZoomedView(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const {
    const std::optional<QStringList> texts = centreTexts();
    // Without texts the positions are not ready, so the bodies and the shadow are held back as
    // well.
    if (!texts) return;
    const QColor textColor = withOpacity(Qt::white, 0.54);
    text.draw(texts->at(0), QPointF(6, 6), Qt::AlignLeft | Qt::AlignTop, 10, textColor);
    text.draw(texts->at(1), QPointF(6, 20), Qt::AlignLeft | Qt::AlignTop, 10, textColor);
    if (_in.trackedObject == TrackedObject::dso && _in.dsoAz && _in.dsoAlt) _drawDSO(canvas, size);
    if (_in.trackedObject == TrackedObject::star && _in.starAz && _in.starAlt) _drawSelectedStar(canvas, size);
    _drawMessierObjects(canvas, size);
    _drawPlanetaryObjects(canvas, size);
    const QPointF sun = worldToScreen(size, _in.sunAz, _in.sunAlt);
    if (_onCanvas(sun, size)) _drawSun(canvas, sun, size);
    const QPointF moon = worldToScreen(size, _in.moonAz, _in.moonAlt);
    // Drawn even when its centre is off the canvas: the radius is about a quarter of the width, so
    // part of the disc can still show.
    _drawMoon(canvas, moon, size);
    HorizontalShadowInput zoomShadow = horizontalShadowInput(_in, moon);
    // Must agree with the one-degree scale of worldToScreen, or the shadow would not match the
    // Moon's size.
    zoomShadow.fovDeg = 1;
    zoomShadow.showLabel = false;
    EarthShadow::paintFromHorizontal(
        canvas, size, [this](double az, double alt, const QSizeF& s) { return worldToScreen(s, az, alt); }, zoomShadow);
}

void ZoomPainter::paint(QPainter& canvas, const QSizeF& size) const {
    // Refuses sizes that are zero, negative or not a number before anything is scaled by them.
    if (!(size.width() > 0) || !(size.height() > 0)) return;
    ChartTextPainter text(canvas);
    // Later layers cover earlier ones, so the grid goes first and the bodies last; one text
    // painter serves all three.
    _drawGrid(canvas, size, text);
    _drawBrightStars(canvas, size, text);
    _drawZoomedView(canvas, size, text);
}
