/*
 * Projects equatorial places onto a stereographic chart, paints that chart in layers and reports
 * where selectable objects land on it. Every projection goes through worldToScreen, which keeps
 * its results in a memo that is emptied when the chart size changes. Catalogue records pass
 * through _cataloguePoint, which corrects the place, tests its angular distance and then its pixel
 * position. The painted Messier dots and the reported Messier positions share that route, so they
 * agree. The Moon, the Sun and the planets are projected from the inputs as given, without
 * catalogPlace. Centre and inputs are taken at construction, and the paint methods change nothing
 * but the memo and the canvas.
 */
#include "charts/finder_star_chart_painter.h"

#include "astronomy/angle_reduction.h"
#include "charts/chart_text.h"
#include "platform/formats.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kFinderDegToRad = M_PI / 180.0;
constexpr double kFinderHalfFovRad = 5.0 * kFinderDegToRad;

QColor finderArgb(unsigned argb) {
    return QColor::fromRgba(argb);
}

// A colour at p % opacity: the alpha is p % of 255, rounded half away from zero.
QColor finderAt(unsigned argb, int percent) {
    QColor c = finderArgb(argb);
    // For example, 30 % is 76.5 and becomes 77, and 50 % is 127.5 and becomes 128.
    c.setAlpha(static_cast<int>(std::round(percent * 255.0 / 100.0)));
    return c;
}

// The edges count as inside, and the margin widens the chart by the same number of pixels on all
// four sides. A point with a NaN coordinate fails the comparisons and so counts as outside.
bool finderWithin(QPointF p, const QSizeF& size, double margin) {
    return p.x() >= -margin && p.x() <= size.width() + margin && p.y() >= -margin && p.y() <= size.height() + margin;
}

// At least two digits, "0" in front.
QString finderTwoDigits(qint64 value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

QPen finderPen(const QColor& colour, double width, Qt::PenCapStyle cap = Qt::SquareCap) {
    QPen pen(colour, width);
    pen.setCapStyle(cap);
    return pen;
}

QFont finderFont(double pixelSize) {
    QFont font;
    // Pixel sizes are whole numbers in QFont, so a fraction is cut off, not rounded.
    font.setPixelSize(static_cast<int>(pixelSize));
    return font;
}

// Single-line text with its top left corner at the point.
void finderText(QPainter& canvas, const QString& text, QPointF topLeft, double pixelSize, const QColor& colour) {
    canvas.setFont(finderFont(pixelSize));
    canvas.setPen(colour);
    const QFontMetricsF metrics(canvas.font());
    // drawText places the baseline at the given point, so the ascent is added to turn a top left
    // corner into a baseline position.
    canvas.drawText(QPointF(topLeft.x(), topLeft.y() + metrics.ascent()), text);
}

double finderTextHeight(double pixelSize) {
    return QFontMetricsF(finderFont(pixelSize)).height();
}

// (A azimuth, altitude 0) to (α hours, δ degrees) for the latitude and sidereal time.
std::pair<double, double> finderHorizonPoint(double azimuthDeg, double latitudeDeg, double lstHours) {
    // Azimuth runs from north through east. At latitude 50 and azimuth 90 the declination comes
    // out as 0 and the hour angle as -6 h, so the point rising due east has a right ascension six
    // hours greater than the sidereal time.
    const double phi = latitudeDeg * kFinderDegToRad;
    const double a = azimuthDeg * kFinderDegToRad;
    const double h = 0.0;
    // Rounding can push the sum slightly past 1 or -1, where asin would return NaN, hence the
    // clamp.
    const double sinDec = std::clamp(std::sin(phi) * std::sin(h) + std::cos(phi) * std::cos(h) * std::cos(a), -1.0, 1.0);
    const double dec = std::asin(sinDec);
    const double ht = std::atan2(-std::cos(h) * std::sin(a) / std::cos(dec),
                                 (std::sin(h) - std::sin(phi) * sinDec) / (std::cos(phi) * std::cos(dec))) /
                      kFinderDegToRad;
    return {reduceHours(lstHours - ht / 15.0), dec / kFinderDegToRad};
}

} // namespace

StarChartPainter::StarChartPainter(double centerRA, double centerDec, FinderChartInputs inputs)
    : _centerRA(centerRA), _centerDec(centerDec), _in(std::move(inputs)) {
    // Reads _in.time because inputs has already been moved from. Without a time _toDate stays
    // empty and catalogPlace hands catalogue coordinates back unchanged.
    if (_in.time) _toDate.emplace(*_in.time);
}

RaDec StarChartPainter::catalogPlace(double ra, double dec) const {
    return _toDate ? (*_toDate)(ra, dec) : RaDec{ra, dec};
}

// ---- Projection and visibility ----

QPointF StarChartPainter::worldToScreen(const QSizeF& size, double ra, double dec) const {
    // The memo holds points for one chart size, so another size empties it. A write happens here
    // although the method is const, so two threads must not share one painter without a lock.
    if (size != _memoSize) {
        _memo.clear();
        _memoSize = size;
    }
    // The key has three decimals, so places that round alike share the point computed first. A
    // step of 0.001 h is 0.015 degrees on the equator. The centre is not part of the key: a
    // painter that could change its centre would have to clear the memo as well.
    const QString key = QString::number(ra, 'f', 3) + QLatin1Char('_') + QString::number(dec, 'f', 3);
    if (const auto found = _memo.constFind(key); found != _memo.constEnd()) return *found;

    const double w = size.width();
    const double h = size.height();
    const QPointF centre(w / 2, h / 2);
    // The difference is not folded, because it is used here through sine and cosine alone: 0.1 h
    // against 23.9 h gives -357 degrees, which acts the same as 3.
    const double dAlpha = (ra - _centerRA) * 15.0 * kFinderDegToRad;
    // A stereographic radius is k * tan(c / 2). At c = 5 degrees that is w * tan(2.5°) / tan(5°),
    // about 0.499 w, so the chart's width spans roughly ten degrees.
    const double k = w / std::tan(kFinderHalfFovRad);
    const double d = dec * kFinderDegToRad;
    const double d0 = _centerDec * kFinderDegToRad;
    QPointF point;
    // Within 0.1 degrees of a pole the chart is centred on the pole itself. Distance from the
    // middle then depends on declination alone, and the division by cos(d0) in the other branch,
    // where that cosine approaches zero, is avoided.
    if (std::abs(_centerDec) > 89.9) {
        const double pole = _centerDec > 0 ? 90.0 : -90.0;
        const double rho = std::abs(pole - dec) * kFinderDegToRad;
        if (rho < 0.001) {
            point = centre;
        } else {
            const double r = k * std::tan(rho / 2);
            point = QPointF(w / 2 - r * std::cos(dAlpha), h / 2 + r * std::sin(dAlpha));
        }
    } else {
        // Clamped so that rounding cannot give acos an argument outside its domain.
        const double cosC = std::clamp(std::sin(d) * std::sin(d0) + std::cos(d) * std::cos(d0) * std::cos(dAlpha), -1.0, 1.0);
        const double c = std::acos(cosC);
        // Opposite the centre, sin(c) goes to zero and tan(c / 2) grows without limit, so one
        // fixed point stands for that whole neighbourhood.
        if (c > M_PI - 0.001) {
            point = kFarSide;
        } else if (c < 0.001) {
            // At the centre itself the direction would be 0 / 0. Places closer than 0.001 radians,
            // about 0.06 degrees, are put exactly in the middle.
            point = centre;
        } else {
            // a and b are the sine and cosine of the direction from the centre to the place,
            // counted from north through increasing right ascension.
            const double a = std::cos(d) * std::sin(dAlpha) / std::sin(c);
            const double b = (std::sin(d) - std::sin(d0) * std::cos(c)) / (std::cos(d0) * std::sin(c));
            const double theta = std::isfinite(a) && std::isfinite(b) ? std::atan2(a, b) : dAlpha;
            const double r = k * std::tan(c / 2);
            // Direction 0, north, goes left and direction 90 degrees, east, goes down. With the
            // centre at declination 0, a place 5 degrees north of it lands at mid-height almost on
            // the left edge.
            point = QPointF(w / 2 - r * std::cos(theta), h / 2 + r * std::sin(theta));
        }
    }
    _memo.insert(key, point);
    return point;
}

// Great-circle distance from the chart centre by the spherical law of cosines. It needs no
// projection, so catalogObjectInView can use it to reject far objects cheaply.
double StarChartPainter::angularSeparationDeg(double ra, double dec) const {
    const double delta = reduceSignedDegreesClosed((ra - _centerRA) * 15.0);
    const double d = dec * kFinderDegToRad;
    const double d0 = _centerDec * kFinderDegToRad;
    const double cosS =
        std::clamp(std::sin(d0) * std::sin(d) + std::cos(d0) * std::cos(d) * std::cos(delta * kFinderDegToRad), -1.0, 1.0);
    return std::acos(cosS) / kFinderDegToRad;
}

bool StarChartPainter::catalogObjectInView(const QSizeF& size, double ra, double dec) const {
    // s is twice the pixels per degree, so size.width() / s is half the field in degrees and the
    // hypotenuse is half the diagonal. The factor 1.3 adds slack: on a square chart the reach is
    // about 1.84 half-fields.
    const double s = 2 * size.width() / kFieldOfViewDeg;
    const double reach = 1.3 * std::hypot(size.width() / s, size.height() / s);
    if (std::abs(_centerDec) <= 80) return angularSeparationDeg(ra, dec) <= reach;
    const double pole = _centerDec > 0 ? 90.0 : -90.0;
    // Near a pole right ascension is ignored and a whole cap is accepted. With the centre at 85
    // and a reach of 10 the cap is 15 degrees, so everything above declination 75 passes. An
    // object within reach of the centre always lies in that cap, so none is lost.
    return std::abs(pole - dec) <= std::abs(pole - _centerDec) + reach;
}

// The limit is a centre declination of 60 degrees on either side, long before the pole itself
// reaches the chart. From there on the grid covers all right ascensions and the horizon is sampled
// more finely.
bool StarChartPainter::poleInView() const {
    return std::abs(_centerDec) >= 60;
}

double StarChartPainter::raHalfSpanHours() const {
    if (poleInView()) return 12.0;
    // 8.5 degrees of sky on either side, turned into hours of right ascension. Meridians converge
    // away from the equator, so the span grows: about 0.57 h at declination 0 and 1.1 h at 59.
    return 8.5 / (15.0 * std::clamp(std::abs(std::cos(_centerDec * kFinderDegToRad)), 0.15, 1.0));
}

// ---- Paint ----

void StarChartPainter::paint(QPainter& canvas, const QSizeF& size) const {
    // Clipping is essential because grid lines, constellation lines and discs run past the chart's
    // edge. The calls go from back to front: lines first, then objects, then the coordinate box
    // and the globe on top. The final restore gives the caller back its pen, brush, font and clip,
    // which the draw methods change freely.
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, true);
    canvas.setClipRect(QRectF(QPointF(0, 0), size));
    drawGrid(canvas, size);
    drawHorizonLine(canvas, size);
    drawConstellationLines(canvas, size);
    drawFOVIndicator(canvas, size);
    drawBrightStars(canvas, size);
    drawMessierObjects(canvas, size);
    drawCelestialObjects(canvas, size);
    drawCoordinateDisplay(canvas);
    drawMiniWorld(canvas, size);
    canvas.restore();
}

// messierObjects and selectableStars are compared as pointers, not by content. A new list with
// equal records therefore repaints, while a list altered in place behind the same pointer goes
// unnoticed.
bool StarChartPainter::shouldRepaint(const StarChartPainter& old) const {
    // A NaN never equals itself, so it always repaints.
    const auto differs = [](double a, double b) { return !(a == b); };
    return differs(_centerRA, old._centerRA) || differs(_centerDec, old._centerDec) ||
           differs(_in.latitude, old._in.latitude) || differs(_in.lst, old._in.lst) || _in.time != old._in.time ||
           differs(_in.moonRA, old._in.moonRA) || differs(_in.moonDec, old._in.moonDec) ||
           differs(_in.sunRA, old._in.sunRA) || differs(_in.sunDec, old._in.sunDec) ||
           differs(_in.moonPhase, old._in.moonPhase) || differs(_in.moonSemiDiameter, old._in.moonSemiDiameter) ||
           differs(_in.sunSemiDiameter, old._in.sunSemiDiameter) || _in.planetRA != old._in.planetRA ||
           _in.planetDec != old._in.planetDec || _in.messierObjects != old._in.messierObjects ||
           _in.brightStars != old._in.brightStars || _in.selectableStars != old._in.selectableStars ||
           _in.constellationLines != old._in.constellationLines;
}

// ---- Grid ----

StarChartPainter::GridPlan StarChartPainter::gridPlan() const {
    GridPlan plan;
    // The grid stops at 88 degrees so that the meridians do not run together at the pole.
    plan.decLow = std::clamp(_centerDec - 9.75, -88.0, 88.0);
    plan.decHigh = std::clamp(_centerDec + 9.75, -88.0, 88.0);
    // On a high centre the polar side is extended to that limit: a centre at 65 would otherwise
    // end its meridians at 74.75.
    if (_centerDec >= 60) plan.decHigh = 88;
    if (_centerDec <= -60) plan.decLow = -88;

    const double span = raHalfSpanHours();
    const bool fullSky = span >= 12.0;
    // Major meridians stand 1 h apart on the full circle, 15 minutes apart when the half span
    // exceeds 0.75 h (centres beyond about 41 degrees), and 4 minutes apart otherwise.
    const double major = fullSky ? 1.0 : (span > 0.75 ? 0.25 : 1.0 / 15.0);
    // Minor lines are a quarter of the major step but at least 2 minutes apart. With 4-minute
    // majors the quarter would be 1 minute, so the 2-minute floor applies and one minor line falls
    // between two majors.
    const double minor = fullSky ? 0.25 : std::max(major / 4, 1.0 / 30.0);
    // Rounding to a multiple of the step keeps lines on round right ascensions instead of moving
    // them with the centre. A centre at 5.59 h with 4-minute steps gives a base of 5.6 h.
    const double majorBase = std::round(_centerRA / major) * major;
    for (int n = -static_cast<int>(std::ceil(span / major)); n <= static_cast<int>(std::ceil(span / major)); ++n)
        if (std::abs(n * major) <= span) plan.majorMeridians << reduceHours(majorBase + n * major);
    const double minorBase = std::round(_centerRA / minor) * minor;
    for (int n = -static_cast<int>(std::ceil(span / minor)); n <= static_cast<int>(std::ceil(span / minor)); ++n) {
        if (std::abs(n * minor) > span) continue;
        const double p = minorBase + n * minor;
        const double offMajor = std::abs(p - std::round(p / major) * major);
        // A minor line that falls on a major one is left out, or it would be painted twice in a
        // translucent colour. The tolerance of a quarter step absorbs rounding errors.
        if (offMajor < minor / 4) continue;
        plan.minorMeridians << reduceHours(p);
    }
    // Starts at the first even declination inside the range: a lower end of -3.2 gives -2. Even
    // whole numbers are exact in a double, so the test for multiples of four below can compare
    // with zero.
    for (double dec = 2 * std::ceil(plan.decLow / 2); dec <= plan.decHigh; dec += 2) {
        const bool onFour = std::fmod(std::abs(dec), 4.0) == 0.0;
        // The second value is the pen width, which makes every other circle heavier.
        plan.decCircles << std::pair(dec, onFour ? 0.5 : 0.3);
    }
    return plan;
}

void StarChartPainter::drawGrid(QPainter& canvas, const QSizeF& size) const {
    const GridPlan plan = gridPlan();
    const QColor green = finderAt(0xFF4CAF50, 30);
    canvas.setBrush(Qt::NoBrush);
    canvas.setPen(finderPen(green, 0.5));
    for (double ra : plan.majorMeridians) drawRaMeridian(canvas, size, ra, plan.decLow, plan.decHigh);
    canvas.setPen(finderPen(green, 0.3));
    for (double ra : plan.minorMeridians) drawRaMeridian(canvas, size, ra, plan.decLow, plan.decHigh);

    const double span = raHalfSpanHours();
    const bool fullSky = span >= 12.0;
    // Sampling interval in hours. The full circle uses 0.1 h, or 1.5 degrees. A partial arc uses a
    // fortieth of its half span, but not less than 0.02 h: at the equator 0.57 / 40 would be
    // 0.014, so 0.02 applies.
    const double step = fullSky ? 0.1 : std::max(span / 40, 0.02);
    QColor red = finderArgb(0xFFF44336);
    red.setAlpha(77);
    for (const auto& [dec, width] : plan.decCircles) {
        canvas.setPen(finderPen(red, width));
        drawDecCircle(canvas, size, dec, span, step, fullSky);
    }
}

void StarChartPainter::drawRaMeridian(QPainter& canvas, const QSizeF& size, double ra, double decLow,
                                      double decHigh) const {
    QPainterPath path;
    bool any = false;
    bool joined = false;
    // Sampled every half degree. A sample beyond the 50-pixel margin breaks the line, and the next
    // usable one starts a new piece, so no stroke bridges the gap. The margin lets the line run
    // past the edge, where the clip cuts it.
    for (double dec = decLow; dec <= decHigh; dec += 0.5) {
        const QPointF p = worldToScreen(size, ra, dec);
        if (!finderWithin(p, size, 50)) {
            joined = false;
            continue;
        }
        if (joined) path.lineTo(p);
        else path.moveTo(p);
        joined = true;
        any = true;
    }
    if (any) canvas.drawPath(path);
}

void StarChartPainter::drawDecCircle(QPainter& canvas, const QSizeF& size, double dec, double halfSpan, double step,
                                     bool fullSky) const {
    QPainterPath path;
    bool drawn = false;
    bool previousUsable = false;
    bool allUsable = true;
    int pieces = 0;
    std::optional<QPointF> first, previous;
    for (double t = -halfSpan; t <= halfSpan; t += step) {
        const QPointF p = worldToScreen(size, reduceHours(_centerRA + t), dec);
        if (!finderWithin(p, size, 100)) {
            previousUsable = false;
            allUsable = false;
            continue;
        }
        // A new piece begins at the first usable sample, after one outside the margin, or after a
        // jump of more than 300 pixels, which would otherwise show as a chord across the chart.
        const bool startPiece = !previous || !previousUsable || QLineF(*previous, p).length() > 300;
        if (startPiece) {
            path.moveTo(p);
            ++pieces;
        } else {
            path.lineTo(p);
        }
        if (!first) first = p;
        previous = p;
        previousUsable = true;
        drawn = true;
    }
    // A circle is closed only when it is a full one, all its samples were usable, it came out in
    // one piece and its ends are near each other. Repeated adding of the step may stop just short
    // of +12 h, and this last line fills that gap.
    if (fullSky && allUsable && pieces == 1 && first && previous && QLineF(*previous, *first).length() < 300)
        path.lineTo(*first);
    if (drawn) canvas.drawPath(path);
}

// ---- Horizon ----

QList<QPointF> StarChartPainter::findScreenIntersections(QPointF p1, QPointF p2, const QSizeF& size) {
    const double w = size.width();
    const double h = size.height();
    QList<QPointF> out;
    // Crossings are sought only when the two ends lie on different sides of an edge. On a 100 by
    // 100 chart the segment from (-50, 50) to (50, 50) crosses x = 0 at t = 0.5, giving (0, 50).
    // The edge x = 100 would need t = 1.5 and is rejected.
    const bool oneXInside = (p1.x() >= 0) != (p2.x() >= 0);
    const bool oneXBeyond = (p1.x() > w) != (p2.x() > w);
    if ((oneXInside || oneXBeyond) && std::abs(p2.x() - p1.x()) > 1e-9) {
        for (double edge : {0.0, w}) {
            const double t = (edge - p1.x()) / (p2.x() - p1.x());
            const double y = p1.y() + t * (p2.y() - p1.y());
            if (t >= 0 && t <= 1 && y >= 0 && y <= h) out << QPointF(edge, y);
        }
    }
    const bool oneYInside = (p1.y() >= 0) != (p2.y() >= 0);
    const bool oneYBeyond = (p1.y() > h) != (p2.y() > h);
    if ((oneYInside || oneYBeyond) && std::abs(p2.y() - p1.y()) > 1e-9) {
        for (double edge : {0.0, h}) {
            const double t = (edge - p1.y()) / (p2.y() - p1.y());
            const double x = p1.x() + t * (p2.x() - p1.x());
            if (t >= 0 && t <= 1 && x >= 0 && x <= w) out << QPointF(x, edge);
        }
    }
    // Ends on the chart follow the crossings, so that example returns (0, 50) and then (50, 50). A
    // segment wholly inside returns its two ends, and one that misses the chart returns nothing.
    if (finderWithin(p1, size, 0)) out << p1;
    if (finderWithin(p2, size, 0)) out << p2;
    return out;
}

void StarChartPainter::drawHorizonLine(QPainter& canvas, const QSizeF& size) const {
    // Azimuth step in degrees, four times finer for centres at 60 degrees declination or beyond.
    const double step = poleInView() ? 0.5 : 2.0;
    QList<QPointF> points;
    for (double a = 0; a < 360; a += step) {
        const auto [ra, dec] = finderHorizonPoint(a, _in.latitude, _in.lst);
        points << worldToScreen(size, ra, dec);
    }
    if (points.isEmpty()) return;
    // Repeating the first point joins the last azimuth back to 0 and closes the horizon.
    points << points.first();
    QPainterPath path;
    for (int i = 0; i + 1 < points.size(); ++i) {
        // Each segment is cut to the chart and added as its own subpath, so the order of the cut
        // points does not matter to its neighbours. A lone point adds only a moveTo and draws
        // nothing.
        const QList<QPointF> cut = findScreenIntersections(points[i], points[i + 1], size);
        if (cut.isEmpty()) continue;
        path.moveTo(cut.first());
        for (int j = 1; j < cut.size(); ++j) path.lineTo(cut[j]);
    }
    canvas.setBrush(Qt::NoBrush);
    canvas.setPen(finderPen(finderAt(0xFFFFEB3B, 50), 1));
    canvas.drawPath(path);
}

// ---- Centre cross, coordinate box, orientation globe ----

void StarChartPainter::drawFOVIndicator(QPainter& canvas, const QSizeF& size) const {
    // The cross has a fixed size of 30 pixels and does not scale with the chart.
    const double cx = size.width() / 2;
    const double cy = size.height() / 2;
    canvas.setPen(finderPen(finderAt(0xFFFFEB3B, 70), 1));
    canvas.drawLine(QPointF(cx - 15, cy), QPointF(cx + 15, cy));
    canvas.drawLine(QPointF(cx, cy - 15), QPointF(cx, cy + 15));
}

QString StarChartPainter::formatRA(double hours) {
    const SexagesimalParts p = sexagesimalParts(hours, 24);
    return finderTwoDigits(p.units) + QLatin1Char(':') + finderTwoDigits(p.minutes) + QLatin1Char(':') +
           finderTwoDigits(p.seconds);
}

QString StarChartPainter::formatDec(double degrees) {
    // The sign is taken from the whole value before the split. Between -1 and 0 the degrees part
    // is 0 and could not carry it: -0.5 must read as minus 00 degrees 30 minutes.
    const QString sign = degrees >= 0 ? QStringLiteral("+") : QStringLiteral("-");
    const SexagesimalParts p = sexagesimalParts(std::abs(degrees));
    return sign + finderTwoDigits(p.units) + QChar(0x00B0) + finderTwoDigits(p.minutes) + QChar(0x2032) +
           finderTwoDigits(p.seconds) + QChar(0x2033);
}

void StarChartPainter::drawCoordinateDisplay(QPainter& canvas) const {
    const QString line1 = QStringLiteral("RA: ") + formatRA(_centerRA);
    const QString line2 = QStringLiteral("Dec: ") + formatDec(_centerDec);
    const QFontMetricsF metrics(finderFont(10));
    const double h1 = metrics.height();
    const double h2 = metrics.height();
    const double wmax = std::max(metrics.horizontalAdvance(line1), metrics.horizontalAdvance(line2));
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(finderAt(0xFF000000, 20));
    // The box has two pixels of padding round the text, which starts at (10, 10), and two pixels
    // between the lines. Its measurements use the same size-10 font that finderText sets, so the
    // two sizes must change together.
    canvas.drawRect(QRectF(QPointF(8, 8), QPointF(8 + wmax + 4, 8 + h1 + h2 + 2 + 4)));
    canvas.setBrush(Qt::NoBrush);
    const QColor text = finderArgb(0x99FFFFFF);
    finderText(canvas, line1, QPointF(10, 10), 10, text);
    finderText(canvas, line2, QPointF(10, 10 + h1 + 2), 10, text);
}

std::pair<QPointF, bool> StarChartPainter::miniWorldDot(const QSizeF& size) const {
    const double cx = size.width() - 40;
    // The hour angle of the chart centre: positive west of the meridian, negative east of it.
    const double ha = reduceSignedHoursClosed(_in.lst - _centerRA);
    double v;
    // v is the height above the globe's middle, with west up. It rises to the rim at 6 h and
    // returns behind the globe: 3 h gives 7.5, 6 h gives 15, 9 h gives 7.5 again, and -9 h gives
    // -7.5.
    if (std::abs(ha) <= 6) v = ha / 6 * 15;
    else if (ha > 6) v = (1 - (ha - 6) / 6) * 15;
    else v = -(ha + 12) / 6 * 15;
    // Declination moves the dot toward N on the left, with +90 a full radius of 15 pixels from the
    // middle. The flag is true on the near side, up to 6 h from the meridian.
    return {QPointF(cx - _centerDec / 90 * 15, 40 - v), std::abs(ha) <= 6};
}

void StarChartPainter::drawMiniWorld(QPainter& canvas, const QSizeF& size) const {
    // Middle and radius (40 pixels from the right and top edges, radius 15) must match those in
    // miniWorldDot, or the dot would leave the globe.
    const double cx = size.width() - 40;
    canvas.setBrush(Qt::NoBrush);
    canvas.setPen(finderPen(finderArgb(0x3DFFFFFF), 1));
    canvas.drawEllipse(QPointF(cx, 40), 15, 15);
    canvas.setPen(finderPen(finderArgb(0x1FFFFFFF), 1));
    canvas.drawLine(QPointF(cx, 25), QPointF(cx, 55));
    canvas.drawLine(QPointF(cx - 15, 40), QPointF(cx + 15, 40));
    const auto [dot, filled] = miniWorldDot(size);
    // A solid dot marks the near side and a faint ring the far side.
    if (filled) {
        canvas.setPen(Qt::NoPen);
        canvas.setBrush(finderArgb(0xFFFFEB3B));
    } else {
        canvas.setPen(finderPen(finderAt(0xFFFFEB3B, 30), 1));
        canvas.setBrush(Qt::NoBrush);
    }
    canvas.drawEllipse(dot, 2, 2);
    canvas.setBrush(Qt::NoBrush);

    const QColor text = finderArgb(0xB3FFFFFF);
    const QFontMetricsF metrics(finderFont(10));
    const double h = metrics.height();
    // The letters follow the chart's own orientation: north left, south right, west above and east
    // below.
    finderText(canvas, QStringLiteral("S"), QPointF(cx + 20, 40 - h / 2), 10, text);
    finderText(canvas, QStringLiteral("N"), QPointF(cx - 27, 40 - h / 2), 10, text);
    const double ew = metrics.horizontalAdvance(QStringLiteral("E"));
    finderText(canvas, QStringLiteral("E"), QPointF(cx - ew / 2, 57), 10, text);
    const double ww = metrics.horizontalAdvance(QStringLiteral("W"));
    finderText(canvas, QStringLiteral("W"), QPointF(cx - ww / 2, 25 - 2 - h), 10, text);
}

// ---- Constellations, stars and Messier objects ----

void StarChartPainter::drawConstellationLines(QPainter& canvas, const QSizeF& size) const {
    if (!_in.constellationLines || _in.constellationLines->isEmpty() || !_in.brightStars) return;
    // Maps star numbers to records inside the inputs' list, so a segment's ends are found without
    // searching. The pointers are used only during this call. If two stars share a number, the
    // later one wins.
    QHash<qint64, const BrightStar*> byHip;
    for (const BrightStar& star : *_in.brightStars)
        if (star.hip()) byHip.insert(*star.hip(), &star);
    if (byHip.isEmpty()) return;
    const double w = size.width();
    const double h = size.height();
    canvas.setBrush(Qt::NoBrush);
    canvas.setPen(finderPen(whiteAt(28), 0.8, Qt::RoundCap));
    for (auto figure = _in.constellationLines->cbegin(); figure != _in.constellationLines->cend(); ++figure) {
        for (const ConstellationSegment& pair : figure.value()) {
            const BrightStar* a = byHip.value(pair[0], nullptr);
            const BrightStar* b = byHip.value(pair[1], nullptr);
            // A segment that names a star absent from the bright-star list is skipped, and the
            // rest of the figure is still drawn.
            if (!a || !b) continue;
            const RaDec pa = catalogPlace(a->ra(), a->dec());
            const RaDec pb = catalogPlace(b->ra(), b->dec());
            // One end in view is enough to keep the line, since it may enter the chart from a star
            // outside.
            if (!catalogObjectInView(size, pa.raHours, pa.decDeg) && !catalogObjectInView(size, pb.raHours, pb.decDeg))
                continue;
            const QPointF p = worldToScreen(size, pa.raHours, pa.decDeg);
            const QPointF q = worldToScreen(size, pb.raHours, pb.decDeg);
            // Drops lines whose ends both lie more than a chart width beyond the same edge, as
            // they cannot cross the chart.
            if ((p.x() < -w && q.x() < -w) || (p.x() > 2 * w && q.x() > 2 * w) || (p.y() < -w && q.y() < -w) ||
                (p.y() > h + w && q.y() > h + w))
                continue;
            // A far end can project a great distance away, so overlong lines are dropped. On a 400
            // by 600 chart the limit is 900 pixels.
            if (QLineF(p, q).length() > 1.5 * std::max(w, h)) continue;
            canvas.drawLine(p, q);
        }
    }
}

double StarChartPainter::starDotRadius(double magnitude) {
    // Brighter stars have smaller magnitudes and get larger dots: magnitude 2 gives radius 2,
    // while 0 would give 4 and is held at 3. From magnitude 3 on the radius is 1.
    return std::clamp(4 - magnitude, 1.0, 3.0);
}

bool StarChartPainter::starHasLabel(const BrightStar& star) {
    return star.mag() < 2 || (star.properName() && !star.properName()->isEmpty());
}

void StarChartPainter::drawBrightStars(QPainter& canvas, const QSizeF& size) const {
    if (!_in.brightStars || _in.brightStars->isEmpty()) return;
    // Both pointers are set only from stars that have a distance, so the later dereferences of
    // distance() hold. They cover the stars placed on this chart, not the whole catalogue.
    const BrightStar* closest = nullptr;
    const BrightStar* farthest = nullptr;
    int filtered = 0;
    const double h8 = finderTextHeight(8);
    for (const BrightStar& star : *_in.brightStars) {
        const std::optional<QPointF> point = _cataloguePoint(size, star.ra(), star.dec());
        if (!point) continue;
        const QPointF p = *point;
        if (const auto distance = star.distance()) {
            // Stars farther than 549 are still drawn, but they are counted instead of competing
            // for the closest and farthest notes. On equal distances the star met first is kept.
            if (*distance <= 549) {
                if (!closest || *distance < *closest->distance()) closest = &star;
                if (!farthest || *distance > *farthest->distance()) farthest = &star;
            } else {
                ++filtered;
            }
        }
        QColor colour = star.starColor();
        colour.setAlpha(153);
        canvas.setPen(Qt::NoPen);
        canvas.setBrush(colour);
        const double r = starDotRadius(star.mag());
        canvas.drawEllipse(p, r, r);
        if (starHasLabel(star))
            finderText(canvas, star.shortName(), QPointF(p.x() + 4, p.y() - h8 - 4), 8, whiteAt(60));
    }
    canvas.setBrush(Qt::NoBrush);
    const double h10 = finderTextHeight(10);
    const double hh = size.height();
    const auto note = [](const BrightStar& star) {
        return star.shortName() + QLatin1Char(' ') + QString::number(*star.distance(), 'f', 2) + QStringLiteral(" ly");
    };
    // Each note has its own fixed row counted up from the bottom, so a missing one leaves its row
    // empty and the others stay in place.
    if (closest)
        finderText(canvas, QStringLiteral("Closest: ") + note(*closest), QPointF(10, hh - 3 * h10 - 5), 10, whiteAt(70));
    if (farthest)
        finderText(canvas, QStringLiteral("Farthest: ") + note(*farthest), QPointF(10, hh - 2 * h10 - 5), 10,
                   whiteAt(70));
    if (filtered > 0)
        finderText(canvas, QStringLiteral("Filtered: %1 stars > 549 ly").arg(filtered), QPointF(10, hh - h10 - 5), 10,
                   whiteAt(70));
}

void StarChartPainter::drawMessierObjects(QPainter& canvas, const QSizeF& size) const {
    if (!_in.messierObjects || _in.messierObjects->isEmpty()) return;
    const double h8 = finderTextHeight(8);
    for (const MessierCatalogue& object : *_in.messierObjects) {
        const std::optional<QPointF> point = _cataloguePoint(size, object.ra(), object.dec());
        if (!point) continue;
        const QPointF p = *point;
        canvas.setPen(Qt::NoPen);
        canvas.setBrush(finderArgb(0xFFFFEB3B));
        canvas.drawEllipse(p, 2, 2);
        finderText(canvas, object.name(), QPointF(p.x() + 4, p.y() - h8 - 4), 8, whiteAt(60));
    }
    canvas.setBrush(Qt::NoBrush);
}

// ---- Moon, Sun and planets ----

std::optional<StarChartPainter::PlanetStyle> StarChartPainter::planetStyle(TrackedObject planet) {
    switch (planet) {
    case TrackedObject::mercury: return PlanetStyle{"Mercury", 0xFFBDBDBD, 0.00093};
    case TrackedObject::venus: return PlanetStyle{"Venus", 0xFFFFF176, 0.00233};
    case TrackedObject::mars: return PlanetStyle{"Mars", 0xFFEF5350, 0.0013};
    case TrackedObject::jupiter: return PlanetStyle{"Jupiter", 0xFFFFB74D, 0.02734};
    case TrackedObject::saturn: return PlanetStyle{"Saturn", 0xFFFFF59D, 0.02298};
    case TrackedObject::uranus: return PlanetStyle{"Uranus", 0xFF4DD0E1, 0.00952};
    case TrackedObject::neptune: return PlanetStyle{"Neptune", 0xFF42A5F5, 0.01016};
    // Objects without a style, among them any added to the enumeration later, are skipped by the
    // planet loop in drawCelestialObjects.
    default: return std::nullopt;
    }
}

// Rounded before it is compared with 16, so 0.156 becomes 16 and does not count as thin, while
// 0.154 becomes 15 and does.
int StarChartPainter::moonPercentage(double phase) {
    return static_cast<int>(std::round(phase * 100));
}

// Direction from the Moon to the Sun in radians, counted from north through increasing right
// ascension. With both at declination 0 and the Sun 6 h ahead it is a quarter turn, due east. The
// inputs need no folding because the difference goes through sine and cosine.
double StarChartPainter::illuminationAngle() const {
    const double delta = (_in.sunRA - _in.moonRA) * 15.0 * kFinderDegToRad;
    const double ds = _in.sunDec * kFinderDegToRad;
    const double dm = _in.moonDec * kFinderDegToRad;
    return std::atan2(std::cos(ds) * std::sin(delta),
                      std::sin(ds) * std::cos(dm) - std::cos(ds) * std::sin(dm) * std::cos(delta));
}

double StarChartPainter::projectedRadius(const QSizeF& size, double ra, double dec, double angularRadius) const {
    // Measures the pixels between the place and a point angularRadius north of it, so the disc
    // follows the local scale. On a chart 400 pixels wide, 0.25 degrees near the middle is about
    // 10 pixels.
    return QLineF(worldToScreen(size, ra, dec), worldToScreen(size, ra, dec + angularRadius)).length();
}

void StarChartPainter::drawMoon(QPainter& canvas, QPointF p, double r, int percentage, bool thin, double cosI,
                                double chi) const {
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(thin ? QColor(Qt::transparent) : whiteAt(10));
    canvas.drawEllipse(p, 1.5 * r, 1.5 * r);
    canvas.save();
    canvas.translate(p);
    // The disc is drawn with its lit limb to the left, where the chart has north. Qt turns
    // clockwise for positive angles, so the minus sign swings the limb from left toward the
    // bottom, which is east. The two translations make the disc's middle the pivot.
    canvas.rotate(-chi / kFinderDegToRad);
    canvas.translate(-p);
    canvas.setBrush(finderAt(0xFF000000, 80));
    canvas.drawEllipse(p, r, r);
    QPainterPath lit;
    lit.moveTo(p.x(), p.y() - r);
    // Traces the boundary between light and dark from top to bottom as half an ellipse. cosI = 1
    // puts it on the right limb and lights the whole disc, 0 makes it a straight line and lights
    // half, and -1 puts it on the left limb and lights nothing.
    for (double m = -r; m <= r; m += 1) {
        // Rounding could make the value under the root slightly negative at the ends, hence the
        // lower bound of zero.
        const double f = std::sqrt(std::max(0.0, 1 - (m / r) * (m / r)));
        lit.lineTo(p.x() + f * r * cosI, p.y() + m);
    }
    lit.lineTo(p.x() + r, p.y() + r);
    lit.lineTo(p.x(), p.y() + r);
    // Bottom, through the left-most point, back to the top: the half facing north before rotating.
    lit.arcTo(QRectF(p.x() - r, p.y() - r, 2 * r, 2 * r), -90, -180);
    lit.closeSubpath();
    QPainterPath disc;
    disc.addEllipse(p, r, r);
    canvas.setBrush(percentage >= 16 ? whiteAt(90) : finderAt(0xFFFDD835, 90));
    // The path runs out to a corner of the disc's bounding square, and intersecting it with the
    // disc trims whatever lies outside.
    canvas.drawPath(lit.intersected(disc));
    canvas.restore();
}

void StarChartPainter::drawSun(QPainter& canvas, QPointF p, double r) const {
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(finderAt(0xFFFFEB3B, 10));
    canvas.drawEllipse(p, 1.5 * r, 1.5 * r);
    canvas.setBrush(finderArgb(0xFFFFEB3B));
    canvas.drawEllipse(p, r, r);
    canvas.setBrush(Qt::NoBrush);
    canvas.setPen(finderPen(finderArgb(0xFFFFEB3B), 1.5));
    canvas.drawEllipse(p, r, r);
}

void StarChartPainter::drawCelestialObjects(QPainter& canvas, const QSizeF& size) const {
    const double h8 = finderTextHeight(8);
    // The Moon and the Sun, each where its place is known (not 0, 0) and near the chart, named above.
    const auto body = [&](double ra, double dec, double semiDiameter, const QString& name, const auto& draw) {
        // Both coordinates must be exactly zero to count as unknown. A body at right ascension 0
        // with another declination is drawn.
        if (ra == 0 && dec == 0) return;
        const QPointF p = worldToScreen(size, ra, dec);
        const double r = projectedRadius(size, ra, dec, semiDiameter);
        if (!finderWithin(p, size, 100)) return;
        draw(p, r);
        finderText(canvas, name, QPointF(p.x() + 4, p.y() - r - h8 - 4), 8, whiteAt(60));
    };
    body(_in.moonRA, _in.moonDec, _in.moonSemiDiameter, QStringLiteral("Moon"), [&](QPointF p, double r) {
        const int percentage = moonPercentage(_in.moonPhase);
        // The lit fraction from 0 to 1 becomes the boundary's position from -1 to 1, so 0.25 gives
        // -0.5, a crescent.
        drawMoon(canvas, p, r, percentage, percentage < 16, 2 * _in.moonPhase - 1, illuminationAngle());
    });
    body(_in.sunRA, _in.sunDec, _in.sunSemiDiameter, QStringLiteral("Sun"),
         [&](QPointF p, double r) { drawSun(canvas, p, r); });
    if (!_in.planetRA || !_in.planetDec) return;
    for (auto it = _in.planetRA->cbegin(); it != _in.planetRA->cend(); ++it) {
        const std::optional<double> dec = _in.planetDec->value(it.key(), std::nullopt);
        const std::optional<PlanetStyle> style = planetStyle(it.key());
        // A planet needs both coordinates and a style. The declination lookup yields an empty
        // value for a missing key, so the two maps need not have the same keys.
        if (!it.value() || !dec || !style) continue;
        const QPointF p = worldToScreen(size, *it.value(), *dec);
        if (!finderWithin(p, size, 50)) continue;
        // The radius scales with the chart's width but stays at 2 pixels or more. Jupiter's factor
        // gives 2.73 pixels at a width of 1000, and Mars' 0.13 is raised to 2.
        const double r = std::max(style->sizeFactor * size.width() / 10, 2.0);
        canvas.setPen(Qt::NoPen);
        canvas.setBrush(finderArgb(style->argb));
        canvas.drawEllipse(p, r, r);
        finderText(canvas, QString::fromLatin1(style->label), QPointF(p.x() + 4, p.y() - r - h8 - 4), 8, whiteAt(60));
    }
    canvas.setBrush(Qt::NoBrush);
}

// ---- Hit-test positions ----

std::optional<QPointF> StarChartPainter::getObjectPosition(const QSizeF& size, double ra, double dec) const {
    const QPointF p = worldToScreen(size, ra, dec);
    // Objects up to 50 pixels outside the chart still get a position, so a dot or label that
    // overlaps the edge is not lost.
    if (!finderWithin(p, size, 50)) return std::nullopt;
    return p;
}

// The number in each pair is the record's index in the full list, not in the result, so skipped
// records leave gaps such as 0, 3, 7. A null list gives an empty result.
template <typename Records>
QList<std::pair<int, QPointF>> StarChartPainter::_cataloguePositions(const QSizeF& size, const Records* records) const {
    QList<std::pair<int, QPointF>> out;
    if (!records) return out;
    for (int i = 0; i < records->size(); ++i)
        if (const auto p = _cataloguePoint(size, records->at(i).ra(), records->at(i).dec())) out.append({i, *p});
    return out;
}

std::optional<QPointF> StarChartPainter::_cataloguePoint(const QSizeF& size, double ra, double dec) const {
    const RaDec place = catalogPlace(ra, dec);
    // The angular test comes before the projection, so distant catalogue objects neither cost a
    // projection nor fill the memo.
    if (!catalogObjectInView(size, place.raHours, place.decDeg)) return std::nullopt;
    return getObjectPosition(size, place.raHours, place.decDeg);
}

QList<std::pair<int, QPointF>> StarChartPainter::getSelectableStarPositions(const QSizeF& size) const {
    // These come from selectableStars, a separate list from the brightStars that drawBrightStars
    // paints.
    return _cataloguePositions(size, _in.selectableStars.get());
}

QList<std::pair<int, QPointF>> StarChartPainter::getMessierPositions(const QSizeF& size) const {
    return _cataloguePositions(size, _in.messierObjects.get());
}

QList<std::pair<TrackedObject, QPointF>> StarChartPainter::getPlanetaryPositions(const QSizeF& size) const {
    QList<std::pair<TrackedObject, QPointF>> out;
    // Both maps are required, and a planet without either coordinate is left out. The 50-pixel
    // margin matches the planet loop in drawCelestialObjects, but planetStyle is not consulted
    // here, so a key without a style can be returned.
    if (!_in.planetRA || !_in.planetDec) return out;
    for (auto it = _in.planetRA->cbegin(); it != _in.planetRA->cend(); ++it) {
        const std::optional<double> dec = _in.planetDec->value(it.key(), std::nullopt);
        if (!it.value() || !dec) continue;
        if (const auto p = getObjectPosition(size, *it.value(), *dec)) out.append({it.key(), *p});
    }
    return out;
}
