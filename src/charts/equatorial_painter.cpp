/*
 * Draws a sky chart about ten degrees wide in a stereographic projection centred on the followed
 * object, with grid, daily paths, catalogue objects, Sun, Moon, horizon and a small orientation
 * globe. The constructor folds the right ascensions, then settles the chart centre, its sine and
 * cosine, and the orientation; the drawing methods are const and read that state. Positions pass
 * through worldToScreen, which takes declination in degrees before right ascension in hours and
 * gives NaN for non-finite input, so callers test the point before drawing it. The paint method
 * runs the layers from back to front, and later ones cover earlier ones.
 */
#include "charts/equatorial_painter.h"

#include "charts/chart_angles.h"
#include "charts/chart_paint_output.h"
#include "charts/chart_text.h"
#include "charts/chart_time_text.h"
#include "charts/dso_painter.h"
#include "charts/earth_shadow.h"
#include "charts/equatorial_grid_lines.h"
#include "charts/overlay_colors.h"
#include "charts/sky_bodies.h"
#include "models/mount_notifiers.h"
#include "platform/formats.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

// In radians. Closer to the centre than this, the sine of the distance is too small to divide by,
// so the point is put at the middle of the chart.
constexpr double kEquatorialNearCentre = 0.001;
// Close to the point opposite the centre tan(c / 2) grows without bound, so the projection stops
// just short of it.
constexpr double kEquatorialFarOff = std::numbers::pi - 0.001;
const QPointF kEquatorialFarOffPoint(-1000, -1000);

// What the core leaves just outside [0, 24) for the Sun, the Moon and the planets is folded back.
double equatorialBodyRA(double ra) {
    // NaN and infinity pass through unchanged, so worldToScreen still sees them and reports the
    // position as unusable.
    return std::isfinite(ra) ? reduceHours(ra) : ra;
}

std::optional<double> equatorialBodyRA(const std::optional<double>& ra) {
    if (!ra) return std::nullopt;
    return equatorialBodyRA(*ra);
}

// A catalogue right ascension above 24 is in degrees.
std::optional<double> equatorialCatalogueRA(const std::optional<double>& ra) {
    // For example 83.25 is read as degrees and becomes 5.55 hours, while 5.55 is kept. A value in
    // degrees of 24 or less can't be told from hours and is taken as hours.
    if (!ra) return std::nullopt;
    return equatorialBodyRA(*ra > 24 ? *ra / 15 : *ra);
}

bool equatorialFinite(QPointF p) {
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// Scale k of the projection: a point at distance c from the centre lands k * tan(c / 2) from the
// middle. Half the width is reached at about 5.01 degrees, so the width spans about ten degrees of
// sky whatever the widget size, and the height shows as much as the aspect ratio allows.
double equatorialScale(const QSizeF& size) {
    return size.width() / std::tan(5 * kDegreesToRadians);
}

} // namespace

// Diameters are in degrees, because projectedRadius adds half of the value to a declination.
// Objects without a case get 0.005.
double EquatorialPainter::planetDiameter(TrackedObject planet) {
    switch (planet) {
    case TrackedObject::mercury:
        return 0.00093;
    case TrackedObject::venus:
        return 0.00233;
    case TrackedObject::mars:
        return 0.0013;
    case TrackedObject::jupiter:
        return 0.02734;
    case TrackedObject::saturn:
        return 0.02298;
    case TrackedObject::uranus:
        return 0.00952;
    case TrackedObject::neptune:
        return 0.01016;
    default:
        return 0.005;
    }
}

// The order in the body matters: the right ascensions are folded first, because the centre and the
// orientation are both worked out from them. The cached sine and cosine must match _center, so
// code that changes the centre has to renew them too.
EquatorialPainter::EquatorialPainter(ChartInputs inputs, BrightStarList brightStars, MessierList messierObjects)
    : _in(std::move(inputs)), _brightStars(std::move(brightStars)), _messierObjects(std::move(messierObjects)),
      _homeRA(homeRaFromLst(_in.lst)), _homeHA(homeHaHours()), _homeWest(homeIsWestOfMeridian()) {
    _in.sunRA = equatorialBodyRA(_in.sunRA);
    _in.moonRA = equatorialBodyRA(_in.moonRA);
    for (auto it = _in.planetaryRA.begin(); it != _in.planetaryRA.end(); ++it)
        it.value() = equatorialBodyRA(it.value());
    for (double& ra : _in.sunRAPath)
        ra = equatorialBodyRA(ra);
    for (double& ra : _in.moonRAPath)
        ra = equatorialBodyRA(ra);
    // Selected objects may come in degrees, so they go through the catalogue conversion. After
    // this the rest of the class can read dsoRA and starRA as hours.
    _in.dsoRA = equatorialCatalogueRA(_in.dsoRA);
    _in.starRA = equatorialCatalogueRA(_in.starRA);
    _center = calculateEquatorialCenter(_in, _homeRA);
    _sinCenterDec = std::sin(_center.decDeg * kDegreesToRadians);
    _cosCenterDec = std::cos(_center.decDeg * kDegreesToRadians);
    // The orientation depends on the inputs alone, so it is settled here, on the event loop that
    // reads the home position, rather than by the paint.
    _west = checkMeridianFlip(_in, _homeRA);
}

// Picks the centre by priority: home, then a selected object with both coordinates, then a close
// Sun and Moon, then the Sun or Moon alone. An object that lacks a coordinate falls through to the
// later rules, and the last resort is the zenith, whose right ascension is the sidereal time and
// whose declination is the latitude.
RaDec EquatorialPainter::calculateEquatorialCenter(const ChartInputs& in, double homeRA) {
    const TrackedObject t = in.trackedObject;
    if (t == TrackedObject::home) return {homeRA, 0};
    if (t == TrackedObject::dso && in.dsoRA && in.dsoDec) return {*in.dsoRA, *in.dsoDec};
    if (t == TrackedObject::star && in.starRA && in.starDec) return {*in.starRA, *in.starDec};
    if (isPlanet(t) && !in.planetaryRA.isEmpty() && !in.planetaryDec.isEmpty()) {
        const std::optional<double> ra = planetValue(in.planetaryRA, t);
        const std::optional<double> dec = planetValue(in.planetaryDec, t);
        if (ra && dec) return {*ra, *dec};
    }
    const double dRA = reduceSignedHoursClosed(in.moonRA - in.sunRA);
    // With the Sun and Moon less than 7 degrees apart in right ascension and 10 in declination,
    // the chart is centred between them so that both can be seen. This test comes before the plain
    // Sun and Moon cases, so it also applies when one of those is followed.
    if (std::abs(dRA) * 15 < 7 && std::abs(in.moonDec - in.sunDec) < 10) {
        double a = in.sunRA;
        double b = in.moonRA;
        // Averages across the 24 hour wrap. With the Sun at 23.9 and the Moon at 0.1, the Moon
        // becomes 24.1, the mean is 24.0 and folding gives 0; a plain mean would give 12, on the
        // far side of the sky.
        if (std::abs(a - b) > 12) (a < b ? a : b) += 24;
        return {reduceHours((a + b) / 2), (in.sunDec + in.moonDec) / 2};
    }
    if (t == TrackedObject::sun) return {in.sunRA, in.sunDec};
    if (t == TrackedObject::moon) return {in.moonRA, in.moonDec};
    return {reduceHours(in.lst), in.latitude};
}

// Right ascension used for the hour angle. It starts as the sidereal time, so an object without a
// known position gets hour angle zero. Unlike the chart centre, it stays with the followed body
// when the Sun and Moon share the view.
double EquatorialPainter::targetRA(const ChartInputs& in, double homeRA) {
    double ra = in.lst;
    switch (in.trackedObject) {
    case TrackedObject::home:
        ra = homeRA;
        break;
    case TrackedObject::sun:
        ra = in.sunRA;
        break;
    case TrackedObject::moon:
        ra = in.moonRA;
        break;
    default:
        if (in.trackedObject == TrackedObject::dso && in.dsoRA)
            ra = *in.dsoRA;
        else if (in.trackedObject == TrackedObject::star && in.starRA)
            ra = *in.starRA;
        else if (const std::optional<double> planet = planetValue(in.planetaryRA, in.trackedObject))
            ra = *planet;
        break;
    }
    // Callers may pass inputs that have not been through the constructor's folding, so degrees are
    // converted here as well.
    return ra > 24 ? ra / 15 : ra;
}

// Sidereal time minus right ascension is the hour angle, and a positive one means the target is
// past the meridian, in the west. With sidereal time 5 and target 3 it is +2, so the chart is
// turned; exactly on the meridian it is not.
bool EquatorialPainter::checkMeridianFlip(const ChartInputs& in, double homeRA) {
    return reduceSignedHours(in.lst - targetRA(in, homeRA)) > 0;
}

// Projects a position to chart coordinates. Before any turn, north points left and increasing
// right ascension points down; when _west is set the result is rotated by half a turn about the
// middle. Non-finite input gives a NaN point, which fails the comparisons in _onChart.
QPointF EquatorialPainter::worldToScreen(double dec, double raHours, const QSizeF& size) const {
    const double w = size.width();
    const double h = size.height();
    if (!std::isfinite(dec) || !std::isfinite(raHours)) return {std::nan(""), std::nan("")};
    const double k = equatorialScale(size);
    const double lambda = reduceSignedHours(raHours - _center.raHours) * 15 * kDegreesToRadians;
    double x = 0;
    double y = 0;
    // Near a pole the cosine of the centre's declination approaches zero and the general formula
    // would divide by it. Here the pole itself serves as the centre, and the right ascension
    // difference gives the direction directly.
    if (std::abs(_center.decDeg) > 89.9) {
        const double pole = _center.decDeg > 0 ? 90 : -90;
        const double p = std::abs(pole - dec) * kDegreesToRadians;
        if (p < kEquatorialNearCentre) return {w / 2, h / 2};
        const double r = k * std::tan(p / 2);
        x = w / 2 - r * std::cos(lambda);
        y = h / 2 + r * std::sin(lambda);
    } else {
        const double d = dec * kDegreesToRadians;
        // Cosine of the angular distance from the centre. Rounding can push it slightly past 1,
        // where acos would give NaN, hence the clamp.
        const double cosC = clampUnit(std::sin(d) * _sinCenterDec + std::cos(d) * _cosCenterDec * std::cos(lambda));
        const double c = std::acos(cosC);
        if (c > kEquatorialFarOff) return kEquatorialFarOffPoint;
        if (c < kEquatorialNearCentre) return {w / 2, h / 2};
        const double sinC = std::sin(c);
        // Position angle of the point as seen from the centre, from north towards increasing right
        // ascension. Using atan2 with both sine and cosine keeps the quadrant.
        const double pa = std::atan2(std::cos(d) * std::sin(lambda) / sinC,
                                     (std::sin(d) - _sinCenterDec * cosC) / (_cosCenterDec * sinC));
        const double r = k * std::tan(c / 2);
        x = w / 2 - r * std::cos(pa);
        y = h / 2 + r * std::sin(pa);
    }
    // Mirroring both axes is a rotation by 180 degrees, so east and west keep their sense relative
    // to north. moonPhase adds the same half turn to the Moon's disc and must stay in step with
    // this.
    if (_west) return {w - x, h - y};
    return {x, y};
}

// Measures the local scale over half a degree of declination, since a stereographic projection
// magnifies more away from the centre. On a chart 1000 wide the step at the centre is about 49.9,
// giving roughly 100 per degree. Steps that collapse to a point or are NaN give 0.
double EquatorialPainter::pixelsPerDegree(double raHours, double dec, const QSizeF& size) const {
    const QPointF a = worldToScreen(dec, raHours, size);
    const QPointF b = worldToScreen(dec + 0.5, raHours, size);
    const double distance = std::hypot(b.x() - a.x(), b.y() - a.y());
    return distance > 1e-6 ? distance / 0.5 : 0;
}

// Projects the centre of the disc and a point on its northern edge, so the radius carries the
// local magnification. The diameter is in degrees.
double EquatorialPainter::projectedRadius(double raHours, double dec, double diameter, const QSizeF& size) const {
    const QPointF a = worldToScreen(dec, raHours, size);
    const QPointF b = worldToScreen(dec + diameter / 2, raHours, size);
    return std::hypot(b.x() - a.x(), b.y() - a.y());
}

double EquatorialPainter::angularSeparationDeg(double raHours, double dec) const {
    const double dRA = reduceSignedDegreesClosed((raHours - _center.raHours) * 15) * kDegreesToRadians;
    const double d = dec * kDegreesToRadians;
    return std::acos(clampUnit(std::sin(d) * _sinCenterDec + std::cos(d) * _cosCenterDec * std::cos(dRA))) /
           kDegreesToRadians;
}

// A coarse test that spares the projection for distant catalogue entries. Beyond 80 degrees of
// declination it accepts a whole cap around the pole, whatever the right ascension: with the
// centre at 85 and a reach of 7, objects within 12 degrees of the pole pass.
bool EquatorialPainter::catalogObjectInView(double raHours, double dec, const QSizeF& size) const {
    const double reach = chartCatalogueReachDeg(size);
    if (std::abs(_center.decDeg) <= 80) return angularSeparationDeg(raHours, dec) <= reach;
    const double pole = _center.decDeg > 0 ? 90 : -90;
    return std::abs(pole - dec) <= std::abs(pole - _center.decDeg) + reach;
}

// The borders count as on the chart. A NaN coordinate fails the comparisons, so non-finite points
// are rejected here too.
bool EquatorialPainter::_onChart(QPointF p, const QSizeF& size) const {
    return p.x() >= 0 && p.x() <= size.width() && p.y() >= 0 && p.y() <= size.height();
}

// Cosine of the angular distance from the centre to a corner of the chart widened by the margin,
// found by inverting r = k * tan(c / 2). A 1000 by 1000 chart with margin 50 gives about 8
// degrees. Grid code can compare cosines with it and avoid an acos for each sample.
double EquatorialPainter::_cosReach(const QSizeF& size, double margin) const {
    const double r = std::hypot(size.width() / 2 + margin, size.height() / 2 + margin);
    // A fifth of a degree more: the polar form measures from the pole, up to 0.1 degree away.
    const double c = 2 * std::atan(r / equatorialScale(size)) + 0.2 * kDegreesToRadians;
    // Below any real cosine, so nothing is cut off when the reach covers the whole sphere. Code
    // that takes the acos of this value must first raise it to -1, as _drawParallels does.
    return c >= std::numbers::pi ? -2.0 : std::cos(c);
}

QList<EquatorialPainter::RaLabel> EquatorialPainter::raLabels(const QSizeF& size) const {
    QList<RaLabel> labels;
    const auto project = [&](double dec, double ra) { return worldToScreen(dec, ra, size); };
    for (int k = -4; k <= 4; ++k) {
        // One fifteenth of an hour is one degree at the equator, so the labels step by four
        // minutes of right ascension up to 16 minutes either side of the centre.
        const double ra = reduceHours(_center.raHours + k / 15.0);
        if (!std::isfinite(ra)) continue;
        const std::optional<double> y = equatorialEdgeLabelAnchor(ra, size, project);
        // Labels within 10 of the top or bottom are dropped, as they are centred vertically on
        // this height and would run over the edge.
        if (!y || *y < 10 || *y > size.height() - 10) continue;
        qint64 hours = static_cast<qint64>(std::floor(ra));
        qint64 minutes = roundHalfAwayFromZero((ra - hours) * 60);
        // Rounding can reach a full hour. For 23.995 the minutes are 59.7, which round to 60, and
        // the carry turns the label into 00:00 instead of 23:60.
        if (minutes == 60) {
            minutes = 0;
            hours = (hours + 1) % 24;
        }
        labels.append({zeroPadded(hours, 2) + QLatin1Char(':') + zeroPadded(minutes, 2), *y});
    }
    return labels;
}

void EquatorialPainter::_drawHourCircles(QPainter& canvas, const QSizeF& size) const {
    const QPainterPath path =
        equatorialHourCircleBands(_center.raHours, _sinCenterDec, _cosCenterDec, _cosReach(size, 50), size,
                                  [&](double dec, double ra) { return worldToScreen(dec, ra, size); });
    QColor color = _in.gridColor;
    // 51 of 255 is one fifth, the same opacity the parallels get.
    color.setAlpha(51);
    canvas.setPen(QPen(color, 0.4));
    canvas.drawPath(path);
}

// Collects whole and half degree parallels into two paths, so that two draw calls with different
// pen widths are enough. The samples in right ascension are computed once and shared by the
// parallels.
void EquatorialPainter::_drawParallels(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const {
    const double w = size.width();
    const double h = size.height();
    const double cosReach = _cosReach(size, 100);
    // The reach can be -2, hence the lower limit before acos.
    const double reachDeg = std::acos(std::max(-1.0, cosReach)) / kDegreesToRadians;
    std::array<double, 241> ra{};
    std::array<double, 241> cosLambda{};
    // 241 samples 0.1 hour apart run from 12 hours before the sidereal time to 12 hours after it.
    // The last one repeats the first position, which closes the circle.
    for (int j = 0; j < 241; ++j) {
        ra[j] = reduceHours(_in.lst - 12 + 0.1 * j);
        cosLambda[j] = std::cos(reduceSignedHours(ra[j] - _center.raHours) * 15 * kDegreesToRadians);
    }
    QFont labelFont = canvas.font();
    // Must equal the size handed to text.draw below, or the measured width would not fit the drawn
    // label.
    labelFont.setPixelSize(10);
    const QFontMetricsF metrics(labelFont, canvas.device());
    const QColor labelColor = withOpacity(Qt::white, 0.38);
    QPainterPath wholePath;
    QPainterPath halfPath;
    for (int i = 0; i < 353; ++i) {
        // Runs from -88 to +88 in half degree steps; even indices are the whole degrees, as -88 +
        // 0.5 * 2 = -87.
        const double dec = -88 + 0.5 * i;
        // No point of a parallel is nearer to the centre than their difference in declination, so
        // such a parallel can't enter the chart.
        if (std::abs(dec - _center.decDeg) > reachDeg) continue;
        const bool whole = i % 2 == 0;
        QPainterPath& path = whole ? wholePath : halfPath;
        const std::optional<QPointF> lowest =
            appendEquatorialParallel(path, dec, ra, cosLambda, 241, _sinCenterDec, _cosCenterDec, cosReach, size,
                                     [&](double d, double a) { return worldToScreen(d, a, size); });
        if (!whole || !lowest) continue;
        const QString label = equatorialParallelLabel(dec);
        const double x = equatorialParallelLabelLeft(lowest->x(), metrics.horizontalAdvance(label), w);
        text.draw(label, QPointF(x, h - 10), Qt::AlignLeft | Qt::AlignBottom, 10, labelColor);
    }
    QColor color = _in.secondGridColor;
    color.setAlphaF(0.2f);
    canvas.setPen(QPen(color, 0.4));
    canvas.drawPath(wholePath);
    canvas.setPen(QPen(color, 0.2));
    canvas.drawPath(halfPath);
}

void EquatorialPainter::_drawGrid(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const {
    const double w = size.width();
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    // drawPath also fills with the current brush, so without this the open grid lines could be
    // filled as shapes.
    canvas.setBrush(Qt::NoBrush);
    const QColor labelColor = withOpacity(Qt::white, 0.38);
    for (const RaLabel& label : raLabels(size))
        text.draw(label.text, QPointF(w - 35, label.y), Qt::AlignLeft | Qt::AlignVCenter, 10, labelColor);
    _drawHourCircles(canvas, size);
    _drawParallels(canvas, size, text);
    drawFollowedCentreCross(canvas, size, _in.trackedObject);
    canvas.restore();
}

void EquatorialPainter::_drawPaths(QPainter& canvas, const QSizeF& size) const {
    // Joins the usable points of a path. The two lists are matched by index, and a non-finite
    // point is left out, so the line runs straight from its predecessor to its successor.
    const auto drawPath = [&](const QList<double>& decs, const QList<double>& ras, const QColor& color) {
        if (decs.size() < 2 || ras.size() < 2) return;
        // Paths of unequal length are drawn as far as both reach.
        const qsizetype n = std::min(decs.size(), ras.size());
        QPainterPath path;
        bool started = false;
        for (qsizetype i = 0; i < n; ++i) {
            const QPointF p = worldToScreen(decs[i], ras[i], size);
            if (!equatorialFinite(p)) continue;
            if (started) {
                path.lineTo(p);
            } else {
                path.moveTo(p);
                started = true;
            }
        }
        canvas.setPen(QPen(color, 2));
        canvas.drawPath(path);
    };
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setBrush(Qt::NoBrush);
    // The Moon's path goes first, so the Sun's lies on top where they cross.
    drawPath(_in.moonDecPath, _in.moonRAPath, withOpacity(Qt::white, 0.3));
    drawPath(_in.sunDecPath, _in.sunRAPath, withOpacity(overlay_colors::yellow, 0.3));
    canvas.restore();
}


void EquatorialPainter::_drawSelectedDSO(QPainter& canvas, const QSizeF& size) const {
    // Type and size are needed for the symbol, so a selection with coordinates alone is not drawn
    // here, although it can still centre the chart.
    if (!_in.dsoRA || !_in.dsoDec || !_in.dsoType || !_in.dsoSize) return;
    const QPointF p = worldToScreen(*_in.dsoDec, *_in.dsoRA, size);
    if (!_onChart(p, size)) return;
    drawDeclinationCrossHair(canvas, p, size, withOpacity(Qt::white, 0.30), *_in.dsoDec);
    // The scale is taken at the object's own position, so its drawn size follows the projection
    // away from the centre.
    DSOPainter::drawDSO(canvas, p, *_in.dsoType, size, *_in.dsoSize, 10, DsoProjection::stereographic,
                        pixelsPerDegree(*_in.dsoRA, *_in.dsoDec, size));
}

void EquatorialPainter::_drawMessierObjects(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const {
    if (!_messierObjects || _messierObjects->isEmpty()) {
        chartLog(QStringLiteral("EquatorialPainter: No Messier objects available"));
        return;
    }
    for (const MessierCatalogue& object : *_messierObjects) {
        // Catalogue entries do not pass through the constructor, so degrees are converted here. No
        // folding is needed, because worldToScreen reduces the difference from the centre.
        const double ra = object.ra() > 24 ? object.ra() / 15 : object.ra();
        const QPointF p = worldToScreen(object.dec(), ra, size);
        if (!_onChart(p, size)) continue;
        DSOPainter::drawDSO(canvas, p, object.typeCode(), size, object.angularSize(), 10, DsoProjection::stereographic,
                            pixelsPerDegree(ra, object.dec(), size));
        drawChartCatalogueLabel(text, object.name(), p, 10);
    }
}

void EquatorialPainter::_drawSelectedStar(QPainter& canvas, const QSizeF& size) const {
    if (!_in.starRA || !_in.starDec || !_in.starName) return;
    const QPointF p = worldToScreen(*_in.starDec, *_in.starRA, size);
    if (!_onChart(p, size)) return;
    drawDeclinationCrossHair(canvas, p, size, withOpacity(Qt::white, 0.30), *_in.starDec);
    drawSelectedStarMark(canvas, p);
}

// Tests run from cheap to costly: a difference in declination, then an angular distance, then the
// full projection.
void EquatorialPainter::_drawBrightStars(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const {
    if (!_brightStars || _brightStars->isEmpty()) {
        chartLog(QStringLiteral("EquatorialPainter: No bright stars to draw"));
        return;
    }
    const double reach = chartCatalogueReachDeg(size);
    // No star farther in declination from the centre than the field's reach lies in it.
    const bool screenByDec = std::abs(_center.decDeg) <= 80;
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setPen(Qt::NoPen);
    for (const BrightStar& star : *_brightStars) {
        if (screenByDec && std::abs(star.dec() - _center.decDeg) > reach) continue;
        if (!catalogObjectInView(star.ra(), star.dec(), size)) continue;
        const QPointF p = worldToScreen(star.dec(), star.ra(), size);
        // The margin of 50 keeps stars whose centre is just outside but whose mark or label may
        // still reach into the chart. Written as a negated inside test, it also drops NaN points.
        if (!(p.x() >= -50 && p.x() <= size.width() + 50 && p.y() >= -50 && p.y() <= size.height() + 50)) continue;
        drawCatalogueStar(canvas, text, star, p);
    }
    canvas.restore();
}

void EquatorialPainter::_drawPlanetaryObjects(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const {
    if (_in.planetaryRA.isEmpty() || _in.planetaryDec.isEmpty()) return;
    forEachPlacedPlanet(_in.planetaryRA, _in.planetaryDec, [&](TrackedObject planet, double ra, double dec) {
        const QPointF p = worldToScreen(dec, ra, size);
        // Returns from the lambda alone, so the remaining planets are still visited.
        if (!_onChart(p, size)) return;
        // A true disc would often be too small to see. Off centre on a chart 1000 wide, Jupiter's
        // radius of 0.01367 degrees gives about 1.4, which is raised to 2.
        const double d = std::max(2.0, projectedRadius(ra, dec, planetDiameter(planet), size));
        drawChartPlanet(canvas, text, planet, p, d, size);
    });
}

// Derives what the Moon's disc needs from the lit fraction, the signed elongation and the two
// positions. The result depends on _west, so it is tied to this chart's orientation.
EquatorialPainter::MoonPhase EquatorialPainter::moonPhase() const {
    MoonPhase phase;
    phase.percent = moonPercent(_in.moonIllumination);
    phase.thin = phase.percent < 16;
    phase.waxing = _in.moonSignedElongation > 0;
    // Inverts fraction = (1 + cos angle) / 2: fully lit gives 0, half lit gives a quarter turn and
    // unlit gives pi. The clamp guards acos against a fraction slightly outside 0 to 1.
    phase.phaseAngle = std::acos(clampUnit(2 * _in.moonIllumination - 1));
    const double delta = (_in.sunRA - _in.moonRA) * 15 * kDegreesToRadians;
    const double ds = _in.sunDec * kDegreesToRadians;
    const double dm = _in.moonDec * kDegreesToRadians;
    // Direction from the Moon to the Sun along the sky, measured from north towards increasing
    // right ascension; the lit edge faces that way.
    phase.brightLimbAngle = std::atan2(std::cos(ds) * std::sin(delta),
                                       std::sin(ds) * std::cos(dm) - std::sin(dm) * std::cos(ds) * std::cos(delta));
    // The two orientations differ by pi, matching the half turn in worldToScreen. A waning Moon
    // adds another pi, which goes together with the !waxing flag that _drawMoon hands to
    // drawMoonDisc; change them together.
    phase.rotation = (_west ? std::numbers::pi - phase.brightLimbAngle : -phase.brightLimbAngle) +
                     (phase.waxing ? 0 : std::numbers::pi);
    return phase;
}

void EquatorialPainter::_drawSun(QPainter& canvas, QPointF point, const QSizeF& size, ChartTextPainter& text) const {
    // Width / 10 is the number of units per degree on a chart ten degrees wide, so a semidiameter
    // of 0.25 on a width of 1000 gives a radius of 25.
    const double a = _in.sunSemiDiameter * size.width() / 10;
    drawSunDisc(canvas, point, a);
    drawChartBodyLabel(text, QStringLiteral("Sun"), point, a, true);
}

void EquatorialPainter::_drawMoon(QPainter& canvas, QPointF point, const QSizeF& size, ChartTextPainter& text) const {
    const double b = _in.moonSemiDiameter * size.width() / 10;
    const MoonPhase phase = moonPhase();
    drawMoonDisc(canvas, point, b, _in.moonIllumination, phase.rotation, !phase.waxing);
    drawChartBodyLabel(text, moonPhaseLabel(phase.percent, phase.waxing), point, b, true);
}

// Draws the Sun before the Moon, so the Moon covers it where they overlap, and the Earth's shadow
// after both. The projected points are kept in variables because they may be replaced before use.
void EquatorialPainter::_drawEquatorialView(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const {
    QPointF moon = worldToScreen(_in.moonDec, _in.moonRA, size);
    QPointF sun = worldToScreen(_in.sunDec, _in.sunRA, size);
    // If neither body lands on the chart, for instance because a coordinate is NaN, the followed
    // one is placed in the middle so it still appears.
    if (!_onChart(moon, size) && !_onChart(sun, size)) {
        const QPointF middle(size.width() / 2, size.height() / 2);
        if (_in.trackedObject == TrackedObject::sun) sun = middle;
        if (_in.trackedObject == TrackedObject::moon) moon = middle;
    }
    if (_onChart(sun, size)) {
        _drawSun(canvas, sun, size, text);
        drawDeclinationCrossHair(canvas, sun, size, withOpacity(overlay_colors::yellow, 0.3), _in.sunDec);
    }
    if (_onChart(moon, size)) {
        drawDeclinationCrossHair(canvas, moon, size, withOpacity(Qt::white, 0.24), _in.moonDec);
        _drawMoon(canvas, moon, size, text);
    }
    // The Moon's point can be finite through the replacement above while its coordinates are not,
    // so the inputs are tested as well as the point.
    const std::array<double, 7> shadowValues{_in.latitude,         _in.lst,    _in.moonDec, _in.moonRA,
                                             _in.moonSemiDiameter, _in.sunDec, _in.sunRA};
    const bool finite = equatorialFinite(moon) && std::all_of(shadowValues.begin(), shadowValues.end(),
                                                              [](double v) { return std::isfinite(v); });
    if (finite) {
        EarthShadow::paintFromEquatorial(
            canvas, moon, size, [this](double dec, double ra, const QSizeF& s) { return worldToScreen(dec, ra, s); },
            {.latitude = _in.latitude,
             .lst = _in.lst,
             .moonDec = _in.moonDec,
             .moonPhase = _in.moonIllumination,
             .moonRA = _in.moonRA,
             .moonSemiDiameter = _in.moonSemiDiameter,
             .sunDec = _in.sunDec,
             .sunRA = _in.sunRA,
             .sunSemiDiameter = _in.sunSemiDiameter,
             .altitude = _in.elevation});
    }
    text.draw(QStringLiteral("Equatorial"), QPointF(size.width() - 10, 10), Qt::AlignRight | Qt::AlignTop, 14,
              withOpacity(Qt::white, 0.70));
}

// Returns the points where segment p to q meets the chart border, followed by those of its ends
// that lie inside. A segment wholly outside gives an empty list. On a 100 by 100 chart, (-50, 50)
// to (50, 50) gives (0, 50) and (50, 50).
QList<QPointF> EquatorialPainter::findScreenIntersections(QPointF p, QPointF q, const QSizeF& size) {
    const double w = size.width();
    const double h = size.height();
    QList<QPointF> out;
    const auto meetX = [&](double x) {
        // A vertical segment has no single crossing with a vertical line, and the division below
        // would be by zero.
        if (q.x() == p.x()) return;
        const double t = (x - p.x()) / (q.x() - p.x());
        const double y = p.y() + t * (q.y() - p.y());
        if (t >= 0 && t <= 1 && y >= 0 && y <= h) out.append(QPointF(x, y));
    };
    const auto meetY = [&](double y) {
        if (q.y() == p.y()) return;
        const double t = (y - p.y()) / (q.y() - p.y());
        const double x = p.x() + t * (q.x() - p.x());
        if (t >= 0 && t <= 1 && x >= 0 && x <= w) out.append(QPointF(x, y));
    };
    // The half-open comparisons treat a point exactly on the border as inside: moving inwards from
    // x = 0 is no crossing, while coming from x < 0 to x = 0 is one. crossesHigh does the same for
    // the right and bottom borders.
    const auto crossesLow = [](double a, double b, double line) {
        return (a < line && b >= line) || (b < line && a >= line);
    };
    const auto crossesHigh = [](double a, double b, double line) {
        return (a <= line && b > line) || (b <= line && a > line);
    };
    if (crossesLow(p.x(), q.x(), 0) || crossesHigh(p.x(), q.x(), w)) {
        // Both sides are tried once either is crossed. The limits on t discard a side that the
        // segment does not reach: in the example for this method, x = 100 would need t = 1.5.
        meetX(0);
        meetX(w);
    }
    if (crossesLow(p.y(), q.y(), 0) || crossesHigh(p.y(), q.y(), h)) {
        meetY(0);
        meetY(h);
    }
    const auto inside = [&](QPointF r) { return r.x() >= 0 && r.x() <= w && r.y() >= 0 && r.y() <= h; };
    if (inside(p)) out.append(p);
    if (inside(q)) out.append(q);
    return out;
}

// Walks the horizon in steps of 2 degrees of azimuth, turns each step into declination and right
// ascension, projects it, and clips the closed ring to the chart. One unusable point empties the
// result, so no partial horizon is drawn.
QList<QPointF> EquatorialPainter::horizonPoints(const QSizeF& size) const {
    const double phi = _in.latitude * kDegreesToRadians;
    QList<QPointF> ring;
    ring.reserve(181);
    for (int i = 0; i < 180; ++i) {
        const double a = 2 * i * kDegreesToRadians;
        // Declination of a point at altitude zero and azimuth a counted from north. At latitude
        // 50, due north gives 40.
        const double dec = std::asin(clampUnit(std::cos(phi) * std::cos(a)));
        // Sine and cosine of the hour angle go to atan2 to keep the quadrant. Due east gives -6
        // hours, so at sidereal time 5 the right ascension is 11, a point just rising.
        const double hourAngle =
            std::atan2(-std::sin(a) / std::cos(dec), -std::sin(phi) * std::sin(dec) / (std::cos(phi) * std::cos(dec)));
        const double ra = reduceHours(_in.lst - hourAngle * kRadiansToDegrees / 15);
        const QPointF p = worldToScreen(dec * kRadiansToDegrees, ra, size);
        if (!equatorialFinite(p)) return {};
        ring.append(p);
    }
    // Repeats the first point so the loop below also clips the segment from 358 degrees back to
    // north.
    ring.append(ring.first());
    QList<QPointF> points;
    // A ring point inside the chart is added twice, as the end of one segment and the start of the
    // next, which gives the path a piece of zero length.
    for (qsizetype i = 0; i + 1 < ring.size(); ++i)
        points.append(findScreenIntersections(ring[i], ring[i + 1], size));
    return points;
}

void EquatorialPainter::_drawHorizonLine(QPainter& canvas, const QSizeF& size) const {
    const QList<QPointF> points = horizonPoints(size);
    // Fewer than two points make no line; this covers both a horizon outside the view and the
    // empty list returned for unusable input.
    if (points.size() < 2) return;
    QPainterPath path;
    path.moveTo(points.first());
    for (qsizetype i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setBrush(Qt::NoBrush);
    canvas.setPen(QPen(withOpacity(overlay_colors::yellow, 0.5), 1));
    canvas.drawPath(path);
    canvas.restore();
}

// Gives the dot's position on the small globe and whether it lies on the near half, within 6 hours
// of the meridian. The 40, 60 and 15 are the globe's centre and radius in _drawMiniWorld and must
// be changed there too.
std::pair<QPointF, bool> EquatorialPainter::miniWorldDot(const QSizeF& size) const {
    const double h = reduceSignedHours(_in.lst - targetRA(_in, _homeRA));
    double offset = 0;
    if (std::abs(h) <= 6)
        offset = h / 6 * 15;
    else if (h > 6)
        offset = (1 - (h - 6) / 6) * 15;
    else
        offset = -(h + 12) / 6 * 15;
    const double across = _center.decDeg / 90 * 15;
    // Declination shifts the dot towards the side marked N: at +45 it moves 7.5 to the left, or to
    // the right when the chart is turned.
    return {QPointF(_west ? 40 + across : 40 - across, size.height() - 60 + offset), std::abs(h) <= 6};
}

void EquatorialPainter::_drawMiniWorld(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const {
    const double cy = size.height() - 60;
    const double radius = 15;
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setBrush(Qt::NoBrush);
    canvas.setPen(QPen(withOpacity(Qt::white, 0.24), 1));
    canvas.drawEllipse(QPointF(40, cy), radius, radius);
    canvas.setPen(QPen(withOpacity(Qt::white, 0.38), 1));
    canvas.drawLine(QPointF(40, cy - radius), QPointF(40, cy + radius));
    const auto [dot, near] = miniWorldDot(size);
    // A target or centre without finite coordinates leaves the globe without a dot.
    if (equatorialFinite(dot)) {
        // A filled dot marks the near half. On the far half the brush is still unset, so a faint
        // ring appears instead.
        if (near) {
            canvas.setPen(Qt::NoPen);
            canvas.setBrush(overlay_colors::yellow);
        } else {
            canvas.setPen(QPen(withOpacity(overlay_colors::yellow, 0.3), 1));
        }
        canvas.drawEllipse(dot, 2, 2);
    }
    canvas.restore();

    const QColor color = withOpacity(Qt::white, 0.70);
    // The letters and signs swap sides with _west, in agreement with the half turn in
    // worldToScreen: unturned, north is left and larger right ascension is below.
    const QString left = _west ? QStringLiteral("S") : QStringLiteral("N");
    const QString right = _west ? QStringLiteral("N") : QStringLiteral("S");
    const QString above = _west ? QStringLiteral("+") : QStringLiteral("-");
    const QString below = _west ? QStringLiteral("-") : QStringLiteral("+");
    text.draw(left, QPointF(15, cy), Qt::AlignLeft | Qt::AlignVCenter, 10, color);
    text.draw(right, QPointF(60, cy), Qt::AlignLeft | Qt::AlignVCenter, 10, color);
    text.draw(above, QPointF(40, cy - radius - 2), Qt::AlignHCenter | Qt::AlignBottom, 12, color);
    text.draw(below, QPointF(40, cy + radius + 2), Qt::AlignHCenter | Qt::AlignTop, 12, color);
}

// Folds into one day and truncates each part instead of rounding, so minutes and seconds can't
// show 60. For 5.5625 the minutes are 33.75, and the text is 05h 33m 45s.
QString EquatorialPainter::formatRA(double hours) {
    if (!std::isfinite(hours)) return QStringLiteral("--");
    const double v = reduceHours(hours);
    const double h = std::floor(v);
    const double minutes = (v - h) * 60;
    const double m = std::floor(minutes);
    const double s = std::floor((minutes - m) * 60);
    return zeroPadded(qint64(h), 2) + QStringLiteral("h ") + zeroPadded(qint64(m), 2) + QStringLiteral("m ") +
           zeroPadded(qint64(s), 2) + QStringLiteral("s");
}

// The sign is written apart from the digits, so it survives when the degrees are zero: -0.5 gives
// -00° 30' 00". The parts are truncated towards zero.
QString EquatorialPainter::formatDec(double degrees) {
    if (!std::isfinite(degrees)) return QStringLiteral("--");
    const double a = std::abs(degrees);
    const double d = std::floor(a);
    const double minutes = (a - d) * 60;
    const double m = std::floor(minutes);
    const double s = std::floor((minutes - m) * 60);
    return (degrees >= 0 ? QStringLiteral("+") : QStringLiteral("-")) + zeroPadded(qint64(d), 2) +
           QStringLiteral("° ") + zeroPadded(qint64(m), 2) + QStringLiteral("' ") + zeroPadded(qint64(s), 2) +
           QLatin1Char('"');
}

// Builds the text for the corner. Home has its own two lines and returns early; other objects
// start with the orientation line. A star or deep-sky object without coordinates drops to the
// planet lookup, and if that finds nothing the orientation line stands alone.
QStringList EquatorialPainter::coordinateLines() const {
    const auto raDec = [](double ra, double dec) {
        return QStringLiteral("RA: ") + formatRA(ra) + QStringLiteral(" Dec: ") + formatDec(dec);
    };
    if (_in.trackedObject == TrackedObject::home) {
        // Negative values bring their own minus sign, so a plus is added just for the others.
        // Negative zero passes the >= 0 test, and std::abs removes its sign.
        const QString ha = _homeHA >= 0 ? QStringLiteral("+") + toFixed(std::abs(_homeHA), 1) : toFixed(_homeHA, 1);
        return {QStringLiteral("Home (") + (_homeWest ? QStringLiteral("West") : QStringLiteral("East")) +
                    QStringLiteral(")  HA: ") + ha + QStringLiteral("h  Dec: ") + formatDec(0),
                QStringLiteral("LST: ") + formatClockHMS(reduceHours(_in.lst))};
    }
    QStringList lines{QStringLiteral("Orientation: ") + (_west ? QStringLiteral("West") : QStringLiteral("East")) +
                      QStringLiteral(" of Meridian")};
    switch (_in.trackedObject) {
    case TrackedObject::sun:
        lines.append(QStringLiteral("Sun ") + raDec(_in.sunRA, _in.sunDec));
        return lines;
    case TrackedObject::moon:
        lines.append(QStringLiteral("Moon ") + raDec(_in.moonRA, _in.moonDec));
        return lines;
    case TrackedObject::star:
        if (_in.starRA && _in.starDec) {
            lines.append(_in.starName.value_or(QStringLiteral("Star")) + QStringLiteral(" - ") +
                         raDec(*_in.starRA, *_in.starDec));
            return lines;
        }
        break;
    case TrackedObject::dso:
        if (_in.dsoRA && _in.dsoDec) {
            lines.append(_in.dsoName.value_or(QStringLiteral("DSO")) + QStringLiteral(" - ") +
                         raDec(*_in.dsoRA, *_in.dsoDec));
            return lines;
        }
        break;
    default:
        break;
    }
    const std::optional<double> ra = planetValue(_in.planetaryRA, _in.trackedObject);
    const std::optional<double> dec = planetValue(_in.planetaryDec, _in.trackedObject);
    if (ra && dec) lines.append(raDec(*ra, *dec));
    return lines;
}

void EquatorialPainter::_paintCoordinateInfo(ChartTextPainter& text) const {
    const QStringList lines = coordinateLines();
    for (qsizetype i = 0; i < lines.size(); ++i)
        text.draw(lines[i], QPointF(10, 10 + 16 * i), Qt::AlignLeft | Qt::AlignTop, 10, withOpacity(Qt::white, 0.70));
}

void EquatorialPainter::paint(QPainter& canvas, const QSizeF& size) const {
    // The negated form also turns away NaN sizes. A zero width would make the scale zero, and
    // _cosReach divides by it.
    if (!(size.width() > 0) || !(size.height() > 0)) return;
    ChartTextPainter text(canvas);
    _drawGrid(canvas, size, text);
    _drawPaths(canvas, size);
    _drawSelectedDSO(canvas, size);
    _drawMessierObjects(canvas, size, text);
    _drawSelectedStar(canvas, size);
    _drawBrightStars(canvas, size, text);
    _drawPlanetaryObjects(canvas, size, text);
    _drawEquatorialView(canvas, size, text);
    _drawHorizonLine(canvas, size);
    _drawMiniWorld(canvas, size, text);
    _paintCoordinateInfo(text);
}
