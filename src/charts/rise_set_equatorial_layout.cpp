/*
 * Lays out a chart about the point of the horizon where the tracked object rises or sets, in right
 * ascension and declination. riseSetEquatorialCentre first picks the event and the centre; a
 * RiseSetEquatorialFrame built from that centre and the sidereal time then maps sky places to
 * pixels, by a stereographic or a polar projection. The other functions give the horizon line,
 * clipping, reach limits and the texts. Right ascensions are in hours and declinations in degrees,
 * and the centre sits 78 percent down the canvas in both projections.
 */
#include "charts/rise_set_equatorial_layout.h"

#include "astronomy/catalogue_to_date.h"
#include "charts/chart_angles.h"
#include "charts/chart_time_text.h"
#include "charts/rise_set_sky_layers.h"
#include "charts/sky_bodies.h"
#include "platform/formats.h"

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace {

// The stereographic radius grows without bound towards the point opposite the centre, and the
// bearing divides by a sine that vanishes at both ends; these limits, in radians, keep clear of
// both.
constexpr double kRiseSetEqFarOff = std::numbers::pi - 0.001;
constexpr double kRiseSetEqNearCentre = 0.001;

double riseSetEqSeconds(const DateTime& event, const DateTime& now) {
    // Positive while the event is still ahead, negative once it has passed.
    return std::chrono::duration<double>(event - now).count();
}

// The next event to come decides; when both have passed, the nearer one (or the rise alone).
bool riseSetEqNextIsRise(double rise, double set, bool bothPastByNearness) {
    // An event exactly now still counts as ahead. With the rise 3600 s ago and the set 7200 s
    // ahead, the set is chosen.
    const bool riseAhead = rise >= 0;
    const bool setAhead = set >= 0;
    if (riseAhead && setAhead) return rise < set;
    if (riseAhead) return true;
    if (setAhead) return false;
    return bothPastByNearness ? std::abs(rise) < std::abs(set) : true;
}

double riseSetEqScale(const QSizeF& size) {
    // Multiplied by tan(c / 2), this puts a point 5 degrees from the centre almost half a width
    // away (0.499), so the canvas spans about 10 degrees.
    return size.width() / std::tan(5 * kDegreesToRadians);
}

QPointF riseSetEqCentrePoint(const QSizeF& size) {
    return {size.width() / 2, 0.78 * size.height()};
}

std::optional<double> riseSetEqEntry(const QMap<TrackedObject, double>& map, TrackedObject key) {
    const auto found = map.constFind(key);
    // A missing key must stay distinct from a stored zero, which is a valid coordinate.
    if (found == map.constEnd()) return std::nullopt;
    return found.value();
}

std::optional<DateTime> riseSetEqTime(const QMap<TrackedObject, DateTime>& map, TrackedObject key) {
    const auto found = map.constFind(key);
    if (found == map.constEnd()) return std::nullopt;
    return found.value();
}

QString riseSetEqRaDec(const QString& ra, double dec) {
    return QStringLiteral("RA: ") + ra + QStringLiteral(" Dec: ") + riseSetFormatDec(dec);
}

// Planets, the Sun and the Moon: the core's values can stand just outside [0, 24).
QString riseSetEqBodyRaDec(double ra, double dec) {
    // A value that is not finite is passed on as it is, so that riseSetFormatRA prints dashes.
    return riseSetEqRaDec(riseSetFormatRA(std::isfinite(ra) ? reduceHours(ra) : ra), dec);
}

// A catalogue object's declination of the inputs' date, the horizon's; its catalogue one when
// its right ascension is not known.
double riseSetEqDecOfDate(const ChartInputs& in, const std::optional<double>& ra, double dec) {
    // The conversion needs both coordinates, so a declination alone cannot be brought to date.
    if (!ra) return dec;
    return CatalogueToDate(in.dateTime)(riseSetCatalogueHours(*ra), dec).decDeg;
}

} // namespace

// Tells whether the Sun and the Moon stand close enough to share one chart. The difference in
// right ascension is taken the short way round: 23.8 h and 0.3 h differ by 352.5 degrees, which
// becomes 7.5.
bool riseSetEquatorialDualMode(const ChartInputs& in) {
    double dRA = std::abs(in.moonRA * 15 - in.sunRA * 15);
    if (dRA > 180) dRA = 360 - dRA;
    return std::abs(in.moonDec - in.sunDec) < 10 && dRA < 16 && std::abs(in.moonElongation) < 15;
}

// Hours between the meridian and the geometric horizon, from cos h = -tan(latitude) * tan(dec).
// Latitude 50 and declination 20 give about 7.71 h. Clamping gives 12 h for an object that never
// sets and 0 for one that never rises, where acos would return NaN.
double riseSetHorizonHourAngle(double latitude, double dec) {
    const double x = -std::tan(latitude * kDegreesToRadians) * std::tan(dec * kDegreesToRadians);
    return std::acos(std::clamp(x, -1.0, 1.0)) / kDegreesToRadians / 15;
}

RiseSetEquatorialCentre riseSetEquatorialCentre(const ChartInputs& in, const RiseSetEquatorialHome& home) {
    const TrackedObject t = in.trackedObject;
    if (t == TrackedObject::home) return {home.raHours, 0.0, home.west};
    // Needed before the dereferences below; even a star or a planet falls back to the home right
    // ascension, on the rising side, when one of these four times is absent.
    if (!in.moonRiseTime || !in.moonSetTime || !in.sunRiseTime || !in.sunSetTime) return {home.raHours, 0.0, false};

    const DateTime& now = in.dateTime;
    // Right ascension is sidereal time minus hour angle, and the hour angle is -h0 at rising and
    // +h0 at setting. With lst 2 and h0 7.71 the rise is centred at 9.71 h and the set at -5.71,
    // reduced to 18.29 h.
    const auto at = [&](bool rise, double dec) {
        const double h0 = riseSetHorizonHourAngle(in.latitude, dec);
        return RiseSetEquatorialCentre{reduceHours(rise ? in.lst + h0 : in.lst - h0), dec, !rise};
    };
    // Compares distances in time regardless of past or future, so an event 1 h ago beats one 3 h
    // ahead. A tie goes to the set.
    const auto nearerIsRise = [&](const DateTime& rise, const DateTime& set) {
        return std::abs(riseSetEqSeconds(rise, now)) < std::abs(riseSetEqSeconds(set, now));
    };

    if (t == TrackedObject::dso) {
        // An object that never rises or never sets is centred as a rise at its declination.
        if (!in.dsoDec) return at(true, 0.0);
        const double dec = riseSetEqDecOfDate(in, in.dsoRA, *in.dsoDec);
        if (!in.dsoRiseTime || !in.dsoSetTime) return at(true, dec);
        // Unlike the star and planet branches, this prefers an event still to come, and weighs
        // nearness only when both have passed.
        return at(riseSetEqNextIsRise(riseSetEqSeconds(*in.dsoRiseTime, now), riseSetEqSeconds(*in.dsoSetTime, now),
                                      true),
                  dec);
    }
    const bool moon = t == TrackedObject::moon;
    if ((moon || t == TrackedObject::sun) && riseSetEquatorialDualMode(in)) {
        const bool rise = moon ? nearerIsRise(*in.moonRiseTime, *in.moonSetTime)
                               : nearerIsRise(*in.sunRiseTime, *in.sunSetTime);
        // With both bodies on one chart the centre lies midway between their declinations at the
        // event: 10 and 14 give 12. The tracked body's times alone choose the event.
        return at(rise, rise ? (in.moonRiseDec + in.sunRiseDec) / 2 : (in.moonSetDec + in.sunSetDec) / 2);
    }
    if (t == TrackedObject::star) {
        const double dec = in.starDec ? riseSetEqDecOfDate(in, in.starRA, *in.starDec) : 0.0;
        // The azimuths only have to be present; their values play no part in the centre.
        if (!in.starRiseTime || !in.starSetTime || !in.starRiseAz || !in.starSetAz) return at(true, dec);
        return at(nearerIsRise(*in.starRiseTime, *in.starSetTime), dec);
    }
    if (isPlanet(t)) {
        const auto riseTime = riseSetEqTime(in.planetaryRiseTime, t);
        const auto setTime = riseSetEqTime(in.planetarySetTime, t);
        const auto riseRA = riseSetEqEntry(in.planetaryRiseRA, t);
        const auto riseDec = riseSetEqEntry(in.planetaryRiseDec, t);
        const auto setRA = riseSetEqEntry(in.planetarySetRA, t);
        const auto setDec = riseSetEqEntry(in.planetarySetDec, t);
        // The right ascensions serve as a check for complete data; the centre's own one comes from
        // the horizon hour angle in at().
        if (!riseTime || !setTime || !riseRA || !riseDec || !setRA || !setDec) return at(true, 0.0);
        const bool rise = nearerIsRise(*riseTime, *setTime);
        return at(rise, rise ? *riseDec : *setDec);
    }
    const double alt = moon ? in.moonAlt : in.sunAlt;
    const double az = moon ? in.moonAz : in.sunAz;
    bool rise = true;
    // Near the horizon the side of the sky decides, not the clock. A Sun just set, at altitude -1
    // and azimuth 280, keeps the set chart although its next event is the rise.
    if (alt >= -10 && alt <= 10) {
        rise = !(az > 180);
    } else {
        const DateTime& riseTime = moon ? *in.moonRiseTime : *in.sunRiseTime;
        const DateTime& setTime = moon ? *in.moonSetTime : *in.sunSetTime;
        rise = riseSetEqNextIsRise(riseSetEqSeconds(riseTime, now), riseSetEqSeconds(setTime, now), false);
    }
    if (moon) return at(rise, rise ? in.moonRiseDec : in.moonSetDec);
    return at(rise, rise ? in.sunRiseDec : in.sunSetDec);
}

// The sine and cosine of the centre's declination are kept because the stereographic mapping and
// the separation need them for each point.
RiseSetEquatorialFrame::RiseSetEquatorialFrame(RiseSetEquatorialCentre centre, double lst)
    : _centre(centre), _lst(lst), _sinDec(std::sin(centre.decDeg * kDegreesToRadians)),
      _cosDec(std::cos(centre.decDeg * kDegreesToRadians)) {}

// Finds the angular distance c from the centre and the bearing theta from north towards growing
// right ascension, then places the point at radius scale * tan(c / 2). On the rising side north is
// to the left and right ascension grows downwards. On a 1000 pixel canvas a point 1 degree north
// of the centre lands about 100 pixels to its left.
QPointF RiseSetEquatorialFrame::toScreenStereo(double dec, double raHours, const QSizeF& size) const {
    const double w = size.width();
    const double h = size.height();
    // Taken the short way round, so a chart across 0 h stays in one piece.
    const double dA = reduceSignedDegreesClosed(15 * (raHours - _centre.raHours)) * kDegreesToRadians;
    const double d = dec * kDegreesToRadians;
    const double sinD = std::sin(d);
    const double cosD = std::cos(d);
    const double cosDA = std::cos(dA);
    // Rounding can push the cosine just past 1, where acos gives NaN.
    const double c = std::acos(clampUnit(sinD * _sinDec + cosD * _cosDec * cosDA));
    if (c > kRiseSetEqFarOff) return {kFarSideMarker, kFarSideMarker};
    if (c < kRiseSetEqNearCentre) return riseSetEqCentrePoint(size);
    const double sinC = std::sin(c);
    const double theta = std::atan2(cosD * std::sin(dA) / sinC, (sinD - _sinDec * std::cos(c)) / (_cosDec * sinC));
    const double r = riseSetEqScale(size) * std::tan(c / 2);
    double x = w / 2 - r * std::cos(theta);
    double y = 0.78 * h + r * std::sin(theta);
    // The setting side is the same map turned by half about the centre point, so north is to the
    // right and right ascension grows upwards.
    if (_centre.setSide) {
        x = w - x;
        y = 1.56 * h - y;
    }
    return {x, y};
}

// Places the pole so that toScreenPolar maps the centre itself to the centre point: it steps back
// from there along the centre's own direction. A centre at declination 85 on a 1000 pixel canvas
// puts the pole 500 pixels away. A declination of exactly 0 takes the south pole.
QPointF RiseSetEquatorialFrame::polePoint(const QSizeF& size) const {
    const double pole = _centre.decDeg > 0 ? 90.0 : -90.0;
    const double k = size.width() / 10;
    const double phi0 = (15 * (_lst - _centre.raHours) + 270) * kDegreesToRadians;
    const double q0 = std::abs(pole - _centre.decDeg);
    return {size.width() / 2 - std::cos(phi0) * q0 * k, 0.78 * size.height() - std::sin(phi0) * q0 * k};
}

// Distance from the pole is linear here, a tenth of the width per degree. The 270 degrees put hour
// angle zero straight above the pole, as y grows downwards.
QPointF RiseSetEquatorialFrame::toScreenPolar(double dec, double raHours, const QSizeF& size) const {
    const double pole = _centre.decDeg > 0 ? 90.0 : -90.0;
    const QPointF p = polePoint(size);
    const double q = std::abs(pole - dec) * size.width() / 10;
    if (q < 0.001) return p;
    const double phi = (15 * (_lst - raHours) + 270) * kDegreesToRadians;
    return {p.x() + q * std::cos(phi), p.y() + q * std::sin(phi)};
}

// Measures the local scale by projecting a step of half a degree in declination: 50 pixels apart
// means 100 per degree. Returns 0 when both ends fall on one spot, as two far-side markers do, so
// callers must not divide by it unchecked.
double RiseSetEquatorialFrame::pixelsPerDegree(const QSizeF& size, double raHours, double dec) const {
    const QPointF a = toScreen(dec, raHours, size);
    const QPointF b = toScreen(dec + 0.5, raHours, size);
    const double d = std::hypot(b.x() - a.x(), b.y() - a.y());
    return d <= 1e-6 ? 0.0 : d / 0.5;
}

// The true angle on the sphere in degrees, independent of the projection and the canvas.
double RiseSetEquatorialFrame::separationFromCentre(double raHours, double dec) const {
    const double dA = reduceSignedDegreesClosed((raHours - _centre.raHours) * 15) * kDegreesToRadians;
    const double d = dec * kDegreesToRadians;
    return std::acos(clampUnit(_sinDec * std::sin(d) + _cosDec * std::cos(d) * std::cos(dA))) / kDegreesToRadians;
}

bool RiseSetEquatorialFrame::catalogObjectInView(const QSizeF& size, double raHours, double dec) const {
    const double s = size.width() / 10;
    if (polar()) {
        const double pole = _centre.decDeg > 0 ? 90.0 : -90.0;
        // Only the distance from the pole is tested, so objects of every right ascension within it
        // pass. A 1000 by 800 canvas allows 6.24 + 2 = 8.24 degrees.
        return std::abs(pole - dec) <= std::min(0.78 * size.height() / s + 2, 16.0);
    }
    return separationFromCentre(raHours, dec) <= riseSetCatalogueReachDeg(size);
}

// Gives the cosine of the largest distance from the centre worth projecting, so a point can be
// tested by its cosine without an acos. The farthest corners are the upper ones, as the centre
// sits low. A 1000 by 800 canvas with no margin reaches about 8.1 degrees, a cosine of 0.99.
double RiseSetEquatorialFrame::stereoCosReach(const QSizeF& size, double margin) const {
    const double r = std::hypot(size.width() / 2 + margin, 0.78 * size.height() + margin);
    // A little beyond the exact angle, so rounding never drops a point that lands inside.
    const double c = 2 * std::atan(r / riseSetEqScale(size)) + 0.1 * kDegreesToRadians;
    // No cosine lies below -2, so a reach of half a turn or more lets all points through.
    return c >= std::numbers::pi ? -2.0 : std::cos(c);
}

// Converts a point on the horizon, at altitude zero, to right ascension and declination. Due east,
// azimuth 90, gives declination 0 and hour angle -6 h, so a right ascension of lst + 6.
RaDec riseSetHorizontalToEquatorial(double azimuth, double latitude, double lst, double centerRA) {
    const double a = azimuth * kDegreesToRadians;
    const double phi = latitude * kDegreesToRadians;
    const double dec = std::asin(clampUnit(std::cos(phi) * std::cos(a)));
    const double cosDec = std::cos(dec);
    // At a pole of the sky or of the Earth the divisions below break down, so the centre's right
    // ascension stands in.
    if (std::abs(cosDec) < 1e-9 || std::abs(std::cos(phi)) < 1e-9) return {centerRA, dec / kDegreesToRadians};
    const double ha = std::atan2(-std::sin(a) / cosDec, -std::sin(phi) * std::sin(dec) / (std::cos(phi) * cosDec));
    return {reduceHours(lst - ha / kDegreesToRadians / 15), dec / kDegreesToRadians};
}

// Fits a straight line through the projected horizon points, or takes its slope from the latitude
// when there are fewer than two.
QLineF riseSetHorizonLine(const QList<QPointF>& projected, const QSizeF& size, double latitude, bool setSide) {
    // From the centre point the farthest corner is at most 0.93 of the longer side away, so this
    // length carries the line past the canvas.
    const double reach = std::max(size.width(), size.height());
    QPointF through = riseSetEqCentrePoint(size);
    QPointF dir;
    if (projected.size() >= 2) {
        double mx = 0, my = 0;
        for (const QPointF& p : projected) {
            mx += p.x();
            my += p.y();
        }
        mx /= projected.size();
        my /= projected.size();
        double sxx = 0, syy = 0, sxy = 0;
        for (const QPointF& p : projected) {
            sxx += (p.x() - mx) * (p.x() - mx);
            syy += (p.y() - my) * (p.y() - my);
            sxy += (p.x() - mx) * (p.y() - my);
        }
        // The main axis of the scatter, which, unlike a fit of y on x, also handles a vertical
        // line: points (0, 0) and (0, 10) give 90 degrees.
        const double angle = std::atan2(2 * sxy, sxx - syy) / 2;
        through = QPointF(mx, my);
        dir = QPointF(std::cos(angle), std::sin(angle));
    } else {
        // At latitude 50 the line tilts by 40 degrees, falling to the right on the rising side.
        // The southern hemisphere and the setting side each mirror it, so together they cancel
        // out.
        const double a = (90 - std::abs(latitude)) * kDegreesToRadians;
        double sinA = std::sin(a);
        if (latitude < 0) sinA = -sinA;
        if (setSide) sinA = -sinA;
        dir = QPointF(std::cos(a), sinA);
    }
    return {through - reach * dir, through + reach * dir};
}

// Narrows the range t0 to t1 of the segment edge by edge. On a 100 by 100 canvas the segment from
// (-50, 50) to (150, 50) enters at 0.25 and leaves at 0.75, which gives x from 0 to 100.
std::optional<QLineF> riseSetClipLineToRect(QPointF p0, QPointF p1, const QSizeF& size) {
    const double dx = p1.x() - p0.x();
    const double dy = p1.y() - p0.y();
    double t0 = 0, t1 = 1;
    const double ps[4] = {-dx, dx, -dy, dy};
    const double qs[4] = {p0.x(), size.width() - p0.x(), p0.y(), size.height() - p0.y()};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this edge, so there is no crossing to divide for: the segment is wholly
        // inside or outside it.
        if (std::abs(ps[i]) < 1e-12) {
            if (qs[i] < 0) return std::nullopt;
            continue;
        }
        const double r = qs[i] / ps[i];
        // A negative value means the segment enters across this edge and raises t0; a positive one
        // means it leaves and lowers t1.
        if (ps[i] < 0) {
            if (r > t1) return std::nullopt;
            t0 = std::max(t0, r);
        } else {
            if (r < t0) return std::nullopt;
            t1 = std::min(t1, r);
        }
    }
    if (!(t0 <= t1)) return std::nullopt;
    return QLineF(p0 + t0 * QPointF(dx, dy), p0 + t1 * QPointF(dx, dy));
}

// Whole degrees from the pole that cover the canvas vertically, with one to spare, from 1 to 12.
// With a width of 1000, a height of 800 and the pole at y 124, the extent of 676 pixels gives 7 +
// 1 = 8.
int riseSetPolarReach(QPointF pole, const QSizeF& size) {
    const double k = size.width() / 10;
    const double extent = std::max(pole.y(), size.height() - pole.y());
    if (!(k > 0) || !std::isfinite(extent)) return 1;
    return static_cast<int>(std::min(12.0, std::ceil(extent / k) + 1));
}

QString riseSetEdgeLabelText(double raHours) {
    qint64 hours = static_cast<qint64>(std::floor(raHours));
    qint64 minutes = roundHalfAwayFromZero(60 * (raHours - std::floor(raHours)));
    // Rounding can reach a full hour: 23.995 h has 59.7 minutes, which becomes 60 and carries to
    // 24, shown as 00:00.
    if (minutes >= 60) {
        minutes = 0;
        hours += 1;
    }
    return zeroPadded(hours % 24, 2) + QLatin1Char(':') + zeroPadded(minutes, 2);
}

bool riseSetEquatorialPathBreaks(QPointF previous, QPointF point, double width) {
    // Negated so that a NaN point breaks the path as well. On a 900 pixel canvas a jump above 300
    // pixels starts a new piece.
    return !(std::hypot(point.x() - previous.x(), point.y() - previous.y()) <= width / 3);
}

QString riseSetFormatRA(double raHours) {
    if (!std::isfinite(raHours)) return QStringLiteral("--:--:--");
    const SexagesimalParts p = sexagesimalParts(reduceHours(raHours));
    return zeroPadded(p.units % 24, 2) + QLatin1Char(':') + zeroPadded(p.minutes, 2) + QLatin1Char(':') +
           zeroPadded(p.seconds, 2);
}

QString riseSetFormatCatalogueRA(double value) {
    // Above 24 the value can only be degrees: 83.25 becomes 5.55 h and reads 05:33:00. A value of
    // 24 or less is taken as hours.
    return riseSetFormatRA(value > 24 ? value / 15 : value);
}

QString riseSetFormatDec(double dec) {
    if (!std::isfinite(dec)) return QStringLiteral("--° --' --\"");
    // Whole arc-seconds, truncated; the tiny margin keeps 1.35 from reading 1° 20' 59".
    const qint64 total = static_cast<qint64>(std::floor(std::abs(dec) * 3600 + 1e-7));
    // The sign comes from the value itself, since the whole degrees of -0.5 are zero and would
    // lose it; it reads -00° 30' 00".
    return (dec >= 0 ? QStringLiteral("+") : QStringLiteral("-")) + zeroPadded(total / 3600, 2) +
           QStringLiteral("° ") + zeroPadded(total / 60 % 60, 2) + QStringLiteral("' ") + zeroPadded(total % 60, 2) +
           QLatin1Char('"');
}

QString riseSetEquatorialDsoTypeDescription(const QString& code) {
    static const QStringList kRiseSetEqDsoCodes{QStringLiteral("GX"), QStringLiteral("GC"), QStringLiteral("OC"),
                                                QStringLiteral("PN"), QStringLiteral("NB"), QStringLiteral("DN"),
                                                QStringLiteral("DS")};
    // A code outside the list is shown unchanged.
    return kRiseSetEqDsoCodes.contains(code) ? riseSetDsoTypeDescription(code) : code;
}

// Builds the label and value rows from the top down, each kind of object returning from its own
// branch. The caller chooses the event through isRise, which should agree with the side of the
// centre. A row whose data is absent is left out.
QList<RiseSetInfoRow> riseSetEquatorialInfoRows(const ChartInputs& in, bool isRise, const RiseSetEquatorialHome& home) {
    QList<RiseSetInfoRow> rows{{QStringLiteral("Date"), riseSetFormatDateTime(in.dateTime)}};
    const QString word = isRise ? QStringLiteral("Rise") : QStringLiteral("Set");
    const QString event = QStringLiteral("Event");
    const QString eventTime = QStringLiteral("Event Time");
    const TrackedObject t = in.trackedObject;

    if (t == TrackedObject::home) {
        rows.append({event, home.west ? QStringLiteral("Home (West horizon)") : QStringLiteral("Home (East horizon)")});
        rows.append({QStringLiteral("Position"), QStringLiteral("HA: ") +
                                                     (home.haHours >= 0 ? QStringLiteral("+") : QString()) +
                                                     toFixed(home.haHours, 1) + QStringLiteral("h  Dec: ") +
                                                     toFixed(0.0, 1) + QStringLiteral("°")});
        return rows;
    }
    if (t == TrackedObject::dso) {
        rows.append({event, in.dsoName.value_or(QStringLiteral("DSO")) + QLatin1Char(' ') + word});
        const std::optional<DateTime> time = isRise ? in.dsoRiseTime : in.dsoSetTime;
        if (time) rows.append({eventTime, riseSetFormatDateTime(*time)});
        if (in.dsoType) rows.append({QStringLiteral("Type"), riseSetEquatorialDsoTypeDescription(*in.dsoType)});
        // This is the catalogue place as given, while the chart's centre uses the declination of
        // date, so the two can differ slightly.
        if (in.dsoRA && in.dsoDec)
            rows.append({QStringLiteral("Position"), riseSetEqRaDec(riseSetFormatCatalogueRA(*in.dsoRA), *in.dsoDec)});
        return rows;
    }
    if (t == TrackedObject::star) {
        rows.append({event, in.starName.value_or(QStringLiteral("Star")) + QLatin1Char(' ') + word});
        // Both times must be known, although just one is shown.
        if (in.starRiseTime && in.starSetTime)
            rows.append({eventTime, riseSetFormatDateTime(isRise ? *in.starRiseTime : *in.starSetTime)});
        if (in.starRA && in.starDec)
            rows.append({QStringLiteral("Current Position"),
                         riseSetEqRaDec(riseSetFormatCatalogueRA(*in.starRA), *in.starDec)});
        if (isRise && in.starRiseAz) rows.append({QStringLiteral("Rise Azimuth"), riseSetFormatAzimuth(*in.starRiseAz)});
        if (!isRise && in.starSetAz) rows.append({QStringLiteral("Set Azimuth"), riseSetFormatAzimuth(*in.starSetAz)});
        return rows;
    }
    const bool moon = t == TrackedObject::moon;
    if (!moon && t != TrackedObject::sun) {
        rows.append({event, planetLabel(t) + QLatin1Char(' ') + word});
        const auto riseTime = riseSetEqTime(in.planetaryRiseTime, t);
        const auto setTime = riseSetEqTime(in.planetarySetTime, t);
        if (riseTime && setTime) rows.append({eventTime, riseSetFormatDateTime(isRise ? *riseTime : *setTime)});
        const auto ra = planetValue(in.planetaryRA, t);
        const auto dec = planetValue(in.planetaryDec, t);
        if (ra && dec) rows.append({QStringLiteral("Current Position"), riseSetEqBodyRaDec(*ra, *dec)});
        const auto eventRA = riseSetEqEntry(isRise ? in.planetaryRiseRA : in.planetarySetRA, t);
        const auto eventDec = riseSetEqEntry(isRise ? in.planetaryRiseDec : in.planetarySetDec, t);
        // The place at the event, shown beside the current one because a planet moves between the
        // two.
        if (eventRA && eventDec)
            rows.append({isRise ? QStringLiteral("Rise Position") : QStringLiteral("Set Position"),
                         riseSetEqBodyRaDec(*eventRA, *eventDec)});
        return rows;
    }
    rows.append({event, (moon ? QStringLiteral("Moon") : QStringLiteral("Sun")) + QLatin1Char(' ') + word});
    const std::optional<DateTime> time =
        moon ? (isRise ? in.moonRiseTime : in.moonSetTime) : (isRise ? in.sunRiseTime : in.sunSetTime);
    if (time) rows.append({eventTime, riseSetFormatDateTime(*time)});
    // Both positions are listed whichever event is chosen.
    rows.append({QStringLiteral("Rise Position"), moon ? riseSetEqBodyRaDec(in.moonRiseRA, in.moonRiseDec)
                                                       : riseSetEqBodyRaDec(in.sunRiseRA, in.sunRiseDec)});
    rows.append({QStringLiteral("Set Position"), moon ? riseSetEqBodyRaDec(in.moonSetRA, in.moonSetDec)
                                                      : riseSetEqBodyRaDec(in.sunSetRA, in.sunSetDec)});
    if (moon) {
        // The elongation carries a sign, and the row shows its size alone.
        rows.append({QStringLiteral("Elongation"), riseSetFormatAzimuth(std::abs(in.moonElongation))});
        rows.append({QStringLiteral("Illumination"), toFixed(in.moonIllumination * 100, 2) + QStringLiteral("%")});
    }
    return rows;
}
