/*
 * Paints the sky in altitude and azimuth as a stereographic view about ten degrees wide, centred
 * according to the followed object. The constructor settles the centre once from the inputs, and
 * worldToScreen projects positions against it, so that grid, tracks, bodies and catalogue objects
 * line up. paint runs the layers back to front through private methods that share the inputs and
 * one text painter. Catalogue places are first brought to the chart's date, then to altitude and
 * azimuth, then to pixels. Above 80 degrees of centre altitude the grid and the catalogue filters
 * switch to rules that cover the surroundings of the pole.
 */
#include "charts/horizontal_painter.h"

#include "charts/chart_angles.h"
#include "charts/chart_paint_output.h"
#include "charts/chart_text.h"
#include "charts/dso_painter.h"
#include "charts/overlay_colors.h"
#include "charts/sky_bodies.h"
#include "models/mount_notifiers.h"
#include "platform/formats.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
// Marks the azimuth lines at 90 and 270 degrees, due east and due west.
const QColor kOrange(0xFF, 0x98, 0x00);

// The tolerance absorbs rounding in values built as multiples of a step.
bool nearWhole(double value, double tolerance) {
    return std::abs(value - std::round(value)) <= tolerance;
}

// Appends a polyline through the samples, leaving out each sample that lies within a quarter pixel
// of the chord its neighbours span: the stroke looks the same and costs a fraction.
void addSimplifiedPiece(QPainterPath& path, const QPolygonF& samples) {
    if (samples.isEmpty()) return;
    path.moveTo(samples.first());
    // anchor is the last vertex written. next runs ahead until a sample between them strays from
    // the chord; the sample before next then becomes the new vertex. The pass with next equal to
    // the size writes the last sample, so the line does not end short. Three samples in a row give
    // a move and one line, a single sample a bare move.
    qsizetype anchor = 0;
    for (qsizetype next = 2; next <= samples.size(); ++next) {
        if (next < samples.size()) {
            const QPointF a = samples[anchor];
            const QPointF chord = samples[next] - a;
            const double length = std::hypot(chord.x(), chord.y());
            // When the samples come back to the anchor the chord has no direction; that counts as
            // a bend, and the division below is not reached.
            bool straight = length > 0;
            for (qsizetype i = anchor + 1; straight && i < next; ++i) {
                const QPointF d = samples[i] - a;
                // The cross product over the chord's length is the sample's distance from the
                // chord in pixels.
                straight = std::abs(chord.x() * d.y() - chord.y() * d.x()) / length <= 0.25;
            }
            if (straight) continue;
        }
        anchor = next - 1;
        path.lineTo(samples[anchor]);
    }
}

// Strokes a grid line. Pens wider than a pixel go over the line's segments one by one with flat
// ends: the painting engine draws single wide segments on a fast path, while a wide polyline goes
// through its general outline filler at several times the cost. The segments meet within a quarter
// pixel of straight, so no gap or overlap shows.
void strokeGridLine(QPainter& canvas, const QPainterPath& path, const QColor& color, double width) {
    if (width <= 1) {
        canvas.setPen(QPen(color, width));
        canvas.drawPath(path);
        return;
    }
    QList<QLineF> segments;
    for (int i = 1; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        // A move element starts a new piece, so no segment bridges the gap between two pieces.
        if (e.isLineTo()) segments.append(QLineF(path.elementAt(i - 1), e));
    }
    canvas.setPen(QPen(color, width, Qt::SolidLine, Qt::FlatCap));
    canvas.drawLines(segments);
}

} // namespace

// The later initialisers read _in, because inputs has been moved from. That relies on _in being
// declared ahead of the members computed from it.
HorizontalPainter::HorizontalPainter(ChartInputs inputs, BrightStarList brightStars, MessierList messierObjects)
    : _in(std::move(inputs)), _brightStars(std::move(brightStars)), _messierObjects(std::move(messierObjects)),
      _toDate(_in.dateTime), _center(calculateHorizontalCenter(_in)), _homeWest(homeIsWestOfMeridian()), _homeAz(homeAzimuthDegrees()) {}

// Takes the first rule that has the data it needs: home, a DSO, a star, a planet, the Sun and Moon
// close together, either of the two alone, and last altitude 0 at azimuth 180. A followed object
// lacking its coordinates falls through to the later rules. The result lists altitude before
// azimuth, the reverse of worldToScreen's arguments.
Horizontal HorizontalPainter::calculateHorizontalCenter(const ChartInputs& in) {
    if (in.trackedObject == TrackedObject::home) return {0, homeAzimuthDegrees()};
    if (in.trackedObject == TrackedObject::dso && in.dsoAz && in.dsoAlt) return {*in.dsoAlt, *in.dsoAz};
    if (in.trackedObject == TrackedObject::star && in.starAz && in.starAlt) return {*in.starAlt, *in.starAz};
    if (isPlanet(in.trackedObject) && !in.planetaryAz.isEmpty() && !in.planetaryAlt.isEmpty()) {
        const std::optional<double> az = planetValue(in.planetaryAz, in.trackedObject);
        const std::optional<double> alt = planetValue(in.planetaryAlt, in.trackedObject);
        if (az && alt) return {*alt, *az};
    }
    const double dAz = reduceSignedDegreesClosed(in.moonAz - in.sunAz);
    const double dAlt = in.moonAlt - in.sunAlt;
    // A Sun and Moon less than 7 degrees apart in altitude and 10 in azimuth share the view,
    // centred midway, even when only one of them is followed.
    if (std::abs(dAlt) < 7 && std::abs(dAz) < 10) {
        double sunAz = in.sunAz;
        // Averages the short way across north: with the Moon at 359 and the Sun at 3, the Sun
        // becomes 363, the mean 361 and the reduced azimuth 1.
        if (std::abs(in.moonAz - sunAz) > 180) sunAz += in.moonAz > sunAz ? 360 : -360;
        return {(in.moonAlt + in.sunAlt) / 2, reduceDegrees((in.moonAz + sunAz) / 2)};
    }
    if (in.trackedObject == TrackedObject::sun) return {in.sunAlt, in.sunAz};
    if (in.trackedObject == TrackedObject::moon) return {in.moonAlt, in.moonAz};
    return {0, 180};
}

// Stereographic projection: a point at angle d from the centre lies scale * tan(d / 2) from the
// middle of the canvas, in the direction of bearing, counted clockwise from up. On a 1000-pixel
// canvas scale is about 11430, so a point 5 degrees away lands 499 pixels out; this is what makes
// the width cover about ten degrees.
QPointF HorizontalPainter::worldToScreen(double az, double alt, const QSizeF& size) const {
    const double w = size.width();
    const double h = size.height();
    const double dA = reduceSignedDegreesClosed(az - _center.azDeg);
    const double scale = w / std::tan(5 * kDegreesToRadians);
    double r = 0;
    double bearing = dA * kDegreesToRadians;
    // So close to the zenith or nadir, cos(c) in the general formula is nearly zero. The centre is
    // therefore treated as the pole itself: the distance is counted from the pole and the bearing
    // is the plain azimuth difference.
    if (std::abs(_center.altDeg) > 89.9) {
        const double pole = _center.altDeg > 0 ? 90 : -90;
        const double rho = std::abs(pole - alt) * kDegreesToRadians;
        if (rho < 0.001) return {w / 2, h / 2};
        r = scale * std::tan(rho / 2);
    } else {
        const double a = alt * kDegreesToRadians;
        const double c = _center.altDeg * kDegreesToRadians;
        // Angular distance by the spherical law of cosines. The clamp stops rounding from pushing
        // the argument past 1, where acos gives NaN.
        const double d = std::acos(
            std::clamp(std::sin(a) * std::sin(c) + std::cos(a) * std::cos(c) * std::cos(dA * kDegreesToRadians), -1.0, 1.0));
        // Opposite the centre the tangent grows without limit, so such a point gets a fixed place
        // off the canvas. At the centre itself the divisions by sin(d) below would fail, so it is
        // answered directly.
        if (d > std::numbers::pi - 0.001) return {-1000, -1000};
        if (d < 0.001) return {w / 2, h / 2};
        r = scale * std::tan(d / 2);
        // y and x are the sine and cosine of the bearing; atan2 needs both to find the right
        // quadrant.
        const double y = std::cos(a) * std::sin(dA * kDegreesToRadians) / std::sin(d);
        const double x = (std::sin(a) - std::sin(c) * std::cos(d)) / (std::cos(c) * std::sin(d));
        if (std::isfinite(x) && std::isfinite(y)) bearing = std::atan2(y, x);
    }
    return {w / 2 + r * std::sin(bearing), h / 2 - r * std::cos(bearing)};
}

// Lines of equal azimuth draw together towards the zenith, so the step widens with altitude. The
// limits are exclusive: a centre at exactly 80 still gets 1 degree.
double HorizontalPainter::azimuthStep() const {
    const double a = std::abs(_center.altDeg);
    if (a > 88) return 15;
    if (a > 80) return 5;
    if (a > 70) return 1;
    return 0.5;
}

// A degree of azimuth shrinks with the cosine of the altitude, so the span grows to keep the view
// filled: 7.5 at altitude 0, 15 at 60, about 43 at 80. Higher up the pole can be in view, and
// lines are needed all round it.
double HorizontalPainter::azimuthHalfSpan() const {
    if (std::abs(_center.altDeg) > 80) return 180;
    return std::min(180.0, 7.5 / std::clamp(std::abs(std::cos(_center.altDeg * kDegreesToRadians)), 0.08, 1.0));
}

// Degrees of altitude the grid covers to each side of the centre. The value changes at the same 80
// degrees as azimuthHalfSpan.
double HorizontalPainter::_altitudeHalfRange() const {
    return std::abs(_center.altDeg) > 80 ? 16 : 6;
}

// The edges count as inside. A NaN coordinate fails the comparisons and so is not on the canvas.
bool HorizontalPainter::_onCanvas(QPointF p, const QSizeF& size) const {
    return p.x() >= 0 && p.x() <= size.width() && p.y() >= 0 && p.y() <= size.height();
}

// With alongAltitude the azimuth runs between the two limits at altitude value; otherwise the
// altitude runs at azimuth value. Samples more than 50 pixels off the canvas cut the line, so the
// path can hold several pieces. labelAnchor is set only by samples on the canvas and stays empty
// for a line that misses it.
HorizontalPainter::GridLine HorizontalPainter::_sampledLine(const QSizeF& size, double value, bool alongAltitude,
                                                            double from, double to, double step) const {
    GridLine line;
    line.value = value;
    // A centre that is not a finite place has no line to sample.
    if (!std::isfinite(from) || !std::isfinite(to) || !(step > 0)) return line;
    QPolygonF piece;
    // The small addend saves the last sample when the division comes out just below a whole
    // number. From -6 to 6 in steps of 0.25 there are 48 steps and 49 samples.
    const int samples = static_cast<int>(std::floor((to - from) / step + 1e-9)) + 1;
    for (int i = 0; i < samples; ++i) {
        const double t = from + i * step;
        const QPointF p = alongAltitude ? worldToScreen(t, value, size) : worldToScreen(value, t, size);
        const bool usable = p.x() >= -50 && p.x() <= size.width() + 50 && p.y() >= -50 && p.y() <= size.height() + 50;
        if (!usable) {
            // The piece is closed here; otherwise the next usable sample would be joined to it
            // straight across the gap.
            addSimplifiedPiece(line.path, piece);
            piece.clear();
            continue;
        }
        piece << p;
        if (_onCanvas(p, size)) {
            // Azimuth labels sit under the lowest sample, altitude labels beside the rightmost.
            const bool better =
                !line.labelAnchor || (alongAltitude ? p.x() > line.labelAnchor->x() : p.y() > line.labelAnchor->y());
            if (better) line.labelAnchor = p;
        }
    }
    addSimplifiedPiece(line.path, piece);
    return line;
}

// Spreads the lines around the multiple of the step nearest to the centre's azimuth. At azimuth
// 123.3 and altitude 0, s is 0.5, base 123.5 and kMax 15, which gives 31 lines from 116 to 131.
QList<HorizontalPainter::GridLine> HorizontalPainter::azimuthLines(const QSizeF& size) const {
    const double s = azimuthStep();
    const double span = azimuthHalfSpan();
    const double b = _altitudeHalfRange();
    // Lines stop at the poles: with the centre at 85 they run from 69 to 90, not on to 101.
    const double low = std::clamp(_center.altDeg - b, -90.0, 90.0);
    const double high = std::clamp(_center.altDeg + b, -90.0, 90.0);
    const double sampleStep = std::abs(_center.altDeg) > 80 ? 0.5 : 0.25;
    const double base = std::round(_center.azDeg / s) * s;
    const int kMax = static_cast<int>(std::floor(span / s + 1e-9));
    QList<GridLine> lines;
    for (int k = -kMax; k <= kMax; ++k) {
        const double u = base + k * s;
        // Around north u leaves the range of a compass reading; -3 is drawn and labelled as 357.
        const double a = reduceDegrees(u);
        GridLine line = _sampledLine(size, a, false, low, high, sampleStep);
        const bool whole = nearWhole(u, 0.001);
        if (std::abs(a - 90) <= 0.01 || std::abs(a - 270) <= 0.01) {
            line.color = QColor(kOrange.red(), kOrange.green(), kOrange.blue(), 77);
            line.width = 2;
        } else {
            line.color = _in.secondGridColor;
            line.width = whole ? 1.5 : 0.5;
        }
        // _drawGrid takes a present anchor as the sign that a label is wanted, so lines between
        // whole degrees give theirs up.
        if (whole && line.labelAnchor)
            line.label = degreeLabel(a);
        else
            line.labelAnchor.reset();
        lines.append(line);
    }
    return lines;
}

// Counts in half degrees, n being the one nearest the centre; the loop offers candidates and the
// range test trims them, also at the poles. With the centre at 10.2, n is 20 and the candidates
// from 2 to 18 are cut to 4.5 to 16.
QList<HorizontalPainter::GridLine> HorizontalPainter::altitudeLines(const QSizeF& size) const {
    const double span = azimuthHalfSpan();
    const double b = _altitudeHalfRange();
    // A full circle takes 361 samples at 1 degree, where quarter degrees would take 1441 for each
    // line.
    const double sampleStep = span > 30 ? 1 : 0.25;
    const double n = std::round(_center.altDeg / 0.5);
    QList<GridLine> lines;
    for (int i = -16; i <= 16; ++i) {
        const double t = (n + i) * 0.5;
        if (t < -90 || t > 90 || std::abs(t - _center.altDeg) > b) continue;
        GridLine line = _sampledLine(size, t, true, _center.azDeg - span, _center.azDeg + span, sampleStep);
        const bool whole = nearWhole(t, 0.001);
        line.color = _in.gridColor;
        line.width = whole ? 1.5 : 0.5;
        if (whole && line.labelAnchor)
            line.label = degreeLabel(t);
        else
            line.labelAnchor.reset();
        lines.append(line);
    }
    return lines;
}

// Azimuth labels run along the bottom edge and altitude labels down the right one, each level with
// its line's anchor. The azimuth labels go first, so where the two rows meet in the corner it is
// the altitude label that gives way.
void HorizontalPainter::_drawGrid(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const {
    const double w = size.width();
    const double h = size.height();
    const QColor labelColor = withOpacity(Qt::white, 0.38);
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setBrush(Qt::NoBrush);
    for (const GridLine& line : azimuthLines(size)) {
        strokeGridLine(canvas, line.path, line.color, line.width);
        if (!line.labelAnchor) continue;
        // Near the zenith the azimuth lines meet: a label that would run into one drawn is left out.
        text.drawIfClear(line.label, QPointF(line.labelAnchor->x(), h - 5), Qt::AlignHCenter | Qt::AlignBottom, 10,
                         labelColor);
    }
    for (const GridLine& line : altitudeLines(size)) {
        strokeGridLine(canvas, line.path, line.color, line.width);
        if (!line.labelAnchor) continue;
        text.drawIfClear(line.label, QPointF(w - 5, line.labelAnchor->y()), Qt::AlignRight | Qt::AlignVCenter, 10,
                         labelColor);
    }
    // The horizon is drawn only when altitude 0 lies within the range the grid covers. It is
    // sampled with the same limits and step as an altitude line, so it falls exactly on the 0
    // degree line beneath it.
    const double b = _altitudeHalfRange();
    if (_center.altDeg >= -b && _center.altDeg <= b) {
        const double span = azimuthHalfSpan();
        const GridLine horizon =
            _sampledLine(size, 0, true, _center.azDeg - span, _center.azDeg + span, span > 30 ? 1 : 0.25);
        canvas.setPen(QPen(withOpacity(overlay_colors::yellow, 0.5), 1));
        canvas.drawPath(horizon.path);
    }
    drawFollowedCentreCross(canvas, size, _in.trackedObject);
    canvas.restore();
}

void HorizontalPainter::_drawPaths(QPainter& canvas, const QSizeF& size) const {
    // Joins the samples into one path and lifts the pen where two neighbours do not belong
    // together on the canvas. Lists of unequal length are used up to the shorter one, and fewer
    // than two samples draw nothing.
    const auto drawPath = [&](const QList<double>& azs, const QList<double>& alts, const QColor& color,
                              bool skipFarOff) {
        if (azs.size() < 2 || alts.size() < 2) return;
        const qsizetype n = std::min(azs.size(), alts.size());
        QPainterPath path;
        bool started = false;
        double prevAz = 0;
        double prevAlt = 0;
        QPointF prevPoint;
        for (qsizetype i = 0; i < n; ++i) {
            const double az = azs[i];
            const double alt = alts[i];
            const QPointF p = worldToScreen(az, alt, size);
            // A dropped sample leaves the previous values alone, so the next one kept is compared
            // with the last one kept, and the tests below decide whether the gap is bridged.
            if (skipFarOff &&
                (p.x() < -1000 || p.x() > size.width() + 1000 || p.y() < -1000 || p.y() > size.height() + 1000))
                continue;
            if (!started) {
                path.moveTo(p);
                started = true;
            } else {
                double dAz = std::abs(az - prevAz);
                // Takes the short way round: 359 to 1 counts as 2 degrees, not 358.
                if (dAz > 180) dAz = 360 - dAz;
                const double dAlt = std::abs(alt - prevAlt);
                const bool high = std::abs(alt) > 80;
                const bool low = std::abs(alt) < 10;
                const bool crossing = (prevAlt < 0 && alt > 0) || (prevAlt > 0 && alt < 0);
                const QPointF step = p - prevPoint;
                const bool jump = std::hypot(step.x(), step.y()) > size.width() / 2;
                // The altitude limit depends on the band: 15 degrees below 10, 5 above 80 and 25
                // in between. Near the zenith azimuth swings fast even in an unbroken track, so
                // the 150-degree test is not applied there. A step from altitude 30 to 60 breaks
                // the line; one from 30 to 50 does not, unless its azimuth or its length on the
                // canvas does.
                const bool breaks = jump || (low && dAz > 90) || (!high && dAz > 150) || (crossing && dAlt > 20) ||
                                    (low && dAlt > 15) || (high && dAlt > 5) || (!low && !high && dAlt > 25);
                if (breaks)
                    path.moveTo(p);
                else
                    path.lineTo(p);
            }
            prevAz = az;
            prevAlt = alt;
            prevPoint = p;
        }
        canvas.setPen(QPen(color, 2));
        canvas.drawPath(path);
    };
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setBrush(Qt::NoBrush);
    drawPath(_in.sunAzPath, _in.sunAltPath, withOpacity(overlay_colors::yellow, 0.3), false);
    drawPath(_in.moonAzPath, _in.moonAltPath, withOpacity(Qt::white, 0.3), true);
    canvas.restore();
}

void HorizontalPainter::_drawSelectedDSO(QPainter& canvas, const QSizeF& size) const {
    // Place, type and size are all needed for the symbol, so one missing value leaves out the
    // cross hair as well.
    if (!_in.dsoAz || !_in.dsoAlt || !_in.dsoType || !_in.dsoSize) return;
    const QPointF p = worldToScreen(*_in.dsoAz, *_in.dsoAlt, size);
    if (!_onCanvas(p, size)) return;
    drawFixedCrossHair(canvas, p, size, withOpacity(Qt::white, 0.30));
    DSOPainter::drawDSO(canvas, p, *_in.dsoType, size, *_in.dsoSize, 7.5);
}

void HorizontalPainter::_drawMessierObjects(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const {
    if (!_messierObjects || _messierObjects->isEmpty()) {
        chartLog(QStringLiteral("HorizontalPainter: No Messier objects available"));
        return;
    }
    for (const MessierCatalogue& object : *_messierObjects) {
        // An ra above 24 is read as degrees and divided by 15: 83.6 becomes about 5.57 hours.
        const RaDec place = _toDate(object.ra() > 24 ? object.ra() / 15 : object.ra(), object.dec());
        // The argument order differs from _toDate: declination leads and right ascension comes
        // last.
        const Horizontal position = EarthShadow::altAzFromRaDec(place.decDeg, _in.latitude, _in.lst, place.raHours);
        const QPointF p = worldToScreen(position.azDeg, position.altDeg, size);
        if (!_onCanvas(p, size)) continue;
        DSOPainter::drawDSO(canvas, p, object.typeCode(), size, object.angularSize(), 10);
        drawChartCatalogueLabel(text, object.name(), p, 10);
    }
}

void HorizontalPainter::_drawSelectedStar(QPainter& canvas, const QSizeF& size) const {
    if (!_in.starAz || !_in.starAlt || !_in.starName) return;
    const QPointF p = worldToScreen(*_in.starAz, *_in.starAlt, size);
    if (!_onCanvas(p, size)) return;
    drawFixedCrossHair(canvas, p, size, withOpacity(Qt::white, 0.30));
    drawSelectedStarMark(canvas, p);
}

// Up to 80 degrees this measures the true angular distance from the centre. Above that it compares
// distances from the pole alone: an object within reach of the centre cannot be farther from the
// pole than the centre's own distance plus reach. With the centre at 85 and a reach of 8,
// altitudes from 77 up pass at any azimuth.
bool HorizontalPainter::catalogObjectInView(const QSizeF& size, double az, double alt) const {
    const double reach = chartCatalogueReachDeg(size);
    if (std::abs(_center.altDeg) <= 80) {
        const double dA = reduceSignedDegreesClosed(az - _center.azDeg) * kDegreesToRadians;
        const double c = _center.altDeg * kDegreesToRadians;
        const double cosSep =
            std::sin(c) * std::sin(alt * kDegreesToRadians) + std::cos(c) * std::cos(alt * kDegreesToRadians) * std::cos(dA);
        return std::acos(clampUnit(cosSep)) / kDegreesToRadians <= reach;
    }
    const double pole = _center.altDeg > 0 ? 90 : -90;
    return std::abs(pole - alt) <= std::abs(pole - _center.altDeg) + reach;
}

void HorizontalPainter::_drawBrightStars(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const {
    if (!_brightStars || _brightStars->isEmpty()) {
        chartLog(QStringLiteral("HorizontalPainter: No bright stars to draw"));
        return;
    }
    // No star farther in declination from the view's middle than the view's reach can be in it:
    // the conversion is skipped for those (0.1 degree covers refraction and rounding).
    const double reach = chartCatalogueReachDeg(size);
    // Two places differ in declination by no more than the angle between them, which is why
    // declination alone can rule a star out. Both branches have to match the two cases of
    // catalogObjectInView.
    RaDec middle;
    double bound = 0;
    if (std::abs(_center.altDeg) <= 80) {
        middle = raDecFromAltAz(_center.azDeg, _center.altDeg, _in.lst, _in.latitude);
        bound = reach + 0.1;
    } else {
        const double pole = _center.altDeg > 0 ? 90 : -90;
        // All azimuths meet at the pole, so 0 serves. The pole stands in for the centre here, and
        // bound grows by the distance between them: a centre at 85 and a reach of 8 give 13.1.
        middle = raDecFromAltAz(0, pole, _in.lst, _in.latitude);
        bound = std::abs(pole - _center.altDeg) + reach + 0.1;
    }
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setPen(Qt::NoPen);
    for (const BrightStar& star : *_brightStars) {
        const RaDec place = _toDate(star.ra(), star.dec());
        if (std::abs(place.decDeg - middle.decDeg) > bound) continue;
        const Horizontal position = EarthShadow::altAzFromRaDec(place.decDeg, _in.latitude, _in.lst, place.raHours);
        // The tests go from rough to exact: declination, then the view's reach, then the projected
        // place, which may still lie up to 50 pixels outside the canvas.
        if (!catalogObjectInView(size, position.azDeg, position.altDeg)) continue;
        const QPointF p = worldToScreen(position.azDeg, position.altDeg, size);
        if (p.x() < -50 || p.x() > size.width() + 50 || p.y() < -50 || p.y() > size.height() + 50) continue;
        drawCatalogueStar(canvas, text, star, p);
    }
    canvas.restore();
}

void HorizontalPainter::_drawPlanetaryObjects(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const {
    if (_in.planetaryAz.isEmpty() || _in.planetaryAlt.isEmpty()) return;
    forEachPlacedPlanet(_in.planetaryAz, _in.planetaryAlt, [&](TrackedObject planet, double az, double alt) {
        const QPointF p = worldToScreen(az, alt, size);
        // Returns from the callback only, so the remaining planets are still handled.
        if (!_onCanvas(p, size)) return;
        drawChartPlanet(canvas, text, planet, p, planetStyle(planet).semiDiameter * size.width() / 10, size);
    });
}

// Runs before the discs are drawn and projects the same coordinates, so each cross lies behind its
// body and is centred on it.
void HorizontalPainter::_drawCrossHair(QPainter& canvas, const QSizeF& size) const {
    const QPointF moon = worldToScreen(_in.moonAz, _in.moonAlt, size);
    if (_onCanvas(moon, size)) drawFixedCrossHair(canvas, moon, size, withOpacity(Qt::white, 0.30));
    const QPointF sun = worldToScreen(_in.sunAz, _in.sunAlt, size);
    if (_onCanvas(sun, size)) drawFixedCrossHair(canvas, sun, size, withOpacity(overlay_colors::yellow, 0.3));
    canvas.save();
    canvas.setPen(QPen(withOpacity(overlay_colors::yellow, 0.5), 1));
    canvas.drawLine(worldToScreen(_center.azDeg - 5, 0, size), worldToScreen(_center.azDeg + 5, 0, size));
    canvas.restore();
}

// The sign is taken off first and put back as text. That way -0.5, whose whole degrees are 0,
// still shows it: -00° 30′ 00″.
QString HorizontalPainter::formatDMS(double value) {
    const SexagesimalParts p = sexagesimalParts(std::abs(value));
    return (value < 0 ? QStringLiteral("-") : QString()) + zeroPadded(p.units, 2) + QStringLiteral("° ") +
           zeroPadded(p.minutes, 2) + QStringLiteral("′ ") + zeroPadded(p.seconds, 2) + QStringLiteral("″");
}

// Returns an empty string when the followed object has no coordinates, and _drawHorizontalView
// then draws no line. Cases that break go on to the planet lookup at the end, which also serves
// the planets themselves.
QString HorizontalPainter::coordinateText() const {
    const auto altAz = [](double alt, double az) {
        return QStringLiteral("Alt: ") + formatDMS(alt) + QStringLiteral(" Az: ") + formatDMS(az);
    };
    switch (_in.trackedObject) {
    case TrackedObject::home:
        return QStringLiteral("Home (") + (_homeWest ? QStringLiteral("West") : QStringLiteral("East")) +
               QStringLiteral(") - ") + altAz(0, _homeAz);
    case TrackedObject::star:
        if (_in.starAlt && _in.starAz)
            return _in.starName.value_or(QStringLiteral("Star")) + QStringLiteral(" - ") +
                   altAz(*_in.starAlt, *_in.starAz);
        break;
    case TrackedObject::dso:
        if (_in.dsoAlt && _in.dsoAz)
            return _in.dsoName.value_or(QStringLiteral("DSO")) + QStringLiteral(" - ") + altAz(*_in.dsoAlt, *_in.dsoAz);
        break;
    case TrackedObject::moon:
        return altAz(_in.moonAlt, _in.moonAz);
    case TrackedObject::sun:
        return altAz(_in.sunAlt, _in.sunAz);
    default:
        break;
    }
    const std::optional<double> alt = planetValue(_in.planetaryAlt, _in.trackedObject);
    const std::optional<double> az = planetValue(_in.planetaryAz, _in.trackedObject);
    if (alt && az) return altAz(*alt, *az);
    return {};
}

// For a waning Moon the angle is turned by half a circle. _drawMoon passes the same state to
// drawMoonDisc as !waxing, so the angle and that flag have to change together.
double HorizontalPainter::calculateIlluminationAngle(bool waxing) const {
    const double angle = moonIlluminationAngle(_in.sunAz, _in.sunAlt, _in.moonAz, _in.moonAlt);
    return waxing ? angle : angle + std::numbers::pi;
}

void HorizontalPainter::_drawSun(QPainter& canvas, QPointF point, ChartTextPainter& text, const QSizeF& size) const {
    // With the view about ten degrees wide, a tenth of the width is one degree: a semi-diameter of
    // 0.27 on a 1000-pixel canvas gives a radius of 27. The Moon and the planets use the same
    // scale.
    const double r = _in.sunSemiDiameter * size.width() / 10;
    drawSunDisc(canvas, point, r);
    drawChartBodyLabel(text, QStringLiteral("Sun"), point, r, true);
}

void HorizontalPainter::_drawMoon(QPainter& canvas, QPointF point, ChartTextPainter& text, const QSizeF& size) const {
    const double r = _in.moonSemiDiameter * size.width() / 10;
    // An elongation of exactly 0 counts as waning.
    const bool waxing = _in.moonSignedElongation > 0;
    drawMoonDisc(canvas, point, r, _in.moonIllumination, calculateIlluminationAngle(waxing), !waxing);
    drawChartBodyLabel(text, moonPhaseLabel(moonPercent(_in.moonIllumination), waxing), point, r, true);
}

// The order matters: cross hairs first, then the Sun, then the Moon over it where the two overlap,
// as in a solar eclipse, and the Earth's shadow after the Moon.
void HorizontalPainter::_drawHorizontalView(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const {
    _drawCrossHair(canvas, size);
    const QString info = coordinateText();
    if (!info.isEmpty())
        text.draw(info, QPointF(10, 10), Qt::AlignLeft | Qt::AlignTop, 10, withOpacity(Qt::white, 0.70));
    const QPointF sun = worldToScreen(_in.sunAz, _in.sunAlt, size);
    if (_onCanvas(sun, size)) _drawSun(canvas, sun, text, size);
    const QPointF moon = worldToScreen(_in.moonAz, _in.moonAlt, size);
    if (_onCanvas(moon, size)) _drawMoon(canvas, moon, text, size);
    // The shadow is given worldToScreen as its projection, so it keeps its true place relative to
    // the Moon's disc. It is called even when the Moon's point is off the canvas.
    EarthShadow::paintFromHorizontal(
        canvas, size, [this](double az, double alt, const QSizeF& s) { return worldToScreen(az, alt, s); },
        horizontalShadowInput(_in, moon));
    const QString title = QStringLiteral("Horizontal");
    text.draw(title, QPointF(size.width() - 10, 10), Qt::AlignRight | Qt::AlignTop, 14, withOpacity(Qt::white, 0.70));
}

// A small globe at the lower left shows where the followed object stands in the whole sky. It does
// not use the chart's projection, and its fixed pixel sizes do not grow with the canvas.
void HorizontalPainter::_drawMiniWorld(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const {
    const double h = size.height();
    const QPointF center(40, h - 60);
    const double radius = 15;
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setBrush(Qt::NoBrush);
    canvas.setPen(QPen(withOpacity(Qt::white, 0.24), 1));
    canvas.drawEllipse(center, radius, radius);
    canvas.setPen(QPen(withOpacity(Qt::white, 0.38), 1));
    canvas.drawLine(QPointF(25, h - 60), QPointF(55, h - 60));

    // Kept when no case below supplies coordinates; the dot then sits in the middle of the circle.
    double az = 180;
    double alt = 0;
    switch (_in.trackedObject) {
    case TrackedObject::home:
        az = _homeAz;
        break;
    case TrackedObject::sun:
        az = _in.sunAz;
        alt = _in.sunAlt;
        break;
    case TrackedObject::moon:
        az = _in.moonAz;
        alt = _in.moonAlt;
        break;
    default:
        if (_in.trackedObject == TrackedObject::dso && _in.dsoAlt && _in.dsoAz) {
            az = *_in.dsoAz;
            alt = *_in.dsoAlt;
        } else if (!_in.planetaryAz.isEmpty() && !_in.planetaryAlt.isEmpty() &&
                   _in.planetaryAz.contains(_in.trackedObject) && _in.planetaryAlt.contains(_in.trackedObject)) {
            // A key can be present with an empty value, in which case that coordinate alone falls
            // back to its default.
            az = _in.planetaryAz.value(_in.trackedObject).value_or(180);
            alt = _in.planetaryAlt.value(_in.trackedObject).value_or(0);
        }
        break;
    }
    // Holds the dot within 15 pixels above or below the horizon line.
    alt = std::clamp(alt, -90.0, 90.0);
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(overlay_colors::yellow);
    // Azimuth goes through a cosine, so east and west sit at the rim and north and south in the
    // middle: 90 gives x = 55, 270 gives 25, and both 0 and 180 give 40. Altitude is linear: 45
    // lifts the dot by 7.5 pixels.
    canvas.drawEllipse(QPointF(40 - radius * std::cos((az - 270) * kDegreesToRadians), h - 60 - radius * alt / 90), 2, 2);
    canvas.restore();

    const QColor labelColor = withOpacity(Qt::white, 0.70);
    text.draw(QStringLiteral("E"), QPointF(60, h - 60), Qt::AlignLeft | Qt::AlignVCenter, 10, labelColor);
    text.draw(QStringLiteral("W"), QPointF(20, h - 60), Qt::AlignRight | Qt::AlignVCenter, 10, labelColor);
    text.draw(QStringLiteral("+"), QPointF(40, h - 60 - radius - 2), Qt::AlignHCenter | Qt::AlignBottom, 12,
              labelColor);
    text.draw(QStringLiteral("-"), QPointF(40, h - 60 + radius + 2), Qt::AlignHCenter | Qt::AlignTop, 12, labelColor);
}

void HorizontalPainter::paint(QPainter& canvas, const QSizeF& size) const {
    // The negated tests turn away NaN as well as zero and negative sizes, so the methods below can
    // count on a positive width and height.
    if (!(size.width() > 0) || !(size.height() > 0)) return;
    // One text painter serves the whole pass, as drawIfClear has to know the labels already drawn.
    // The grid comes first, so its labels are placed before those of the objects, and later layers
    // cover it.
    ChartTextPainter text(canvas);
    _drawGrid(canvas, size, text);
    _drawPaths(canvas, size);
    _drawSelectedDSO(canvas, size);
    _drawMessierObjects(canvas, size, text);
    _drawSelectedStar(canvas, size);
    _drawBrightStars(canvas, size, text);
    _drawPlanetaryObjects(canvas, size, text);
    _drawHorizontalView(canvas, size, text);
    _drawMiniWorld(canvas, size, text);
}
