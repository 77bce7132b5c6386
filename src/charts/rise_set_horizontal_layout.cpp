/*
 * Turns the chart inputs into the plain values the rise/set close-up is drawn from: the event to
 * show, the centre azimuth, screen points, path breaks, label texts and info rows.
 * riseSetHorizontalEvent comes first and chooses between rise and set for the tracked object; its
 * isRiseEvent is then handed to riseSetHorizontalInfoRows and riseSetCompanionEventAz, so that the
 * info box and the companion speak of the same event. Nothing here draws or keeps state between
 * calls, apart from a constant table of type names. Missing optional inputs lead to a default
 * event or to omitted rows, not to an error.
 */
#include "charts/rise_set_horizontal_layout.h"

#include "astronomy/angle_reduction.h"
#include "astronomy/site_clock.h"
#include "charts/sky_bodies.h"

#include <QHash>

#include <cmath>

namespace {

// Altitudes in degrees at which an event is marked. They are below zero, so the mark sits under
// the horizon line: for -0.833 riseSetHorizontalToScreen gives 0.78 + 0.833 / 9, about 0.873 of
// the height. Planets take the Moon's value, stars the deep-sky one.
constexpr double kRiseSetDsoEventAlt = -0.5667;
constexpr double kRiseSetMoonEventAlt = -0.583;
constexpr double kRiseSetSunEventAlt = -0.833;

// Signed seconds from now to the event.
double riseSetOffsetSeconds(const DateTime& event, const DateTime& now) {
    // The floating-point duration keeps fractions of a second, which a cast to whole seconds would
    // drop.
    return std::chrono::duration<double>(event - now).count();
}

// Rise when the rise lies strictly nearer to now than the set; a tie gives the set.
bool riseSetNearerIsRise(const DateTime& rise, const DateTime& set, const DateTime& now) {
    // Past and coming events compete on equal terms: with a rise 2 hours ago and a set 9 hours
    // ahead, 7200 < 32400 and the rise is chosen.
    return std::abs(riseSetOffsetSeconds(rise, now)) < std::abs(riseSetOffsetSeconds(set, now));
}

// Seconds from the inputs' time to the events of the two bodies, negative once an event has
// passed.
struct RiseSetOffsets {
    double moonRise = 0, moonSet = 0, sunRise = 0, sunSet = 0;
};

RiseSetOffsets riseSetBodyOffsets(const ChartInputs& in) {
    // One missing time zeroes all four offsets, even those that could be computed. Zero counts as
    // still ahead in riseSetBodyIsRise and the strict comparison of equal offsets then fails, so a
    // body away from the horizon gets the set event.
    if (!in.moonRiseTime || !in.moonSetTime || !in.sunRiseTime || !in.sunSetTime) return {};
    return {riseSetOffsetSeconds(*in.moonRiseTime, in.dateTime), riseSetOffsetSeconds(*in.moonSetTime, in.dateTime),
            riseSetOffsetSeconds(*in.sunRiseTime, in.dateTime), riseSetOffsetSeconds(*in.sunSetTime, in.dateTime)};
}

// A body near the horizon shows the event on its side of the meridian; otherwise the next event
// to come, the rise when both have passed.
bool riseSetBodyIsRise(double alt, double az, double riseOffset, double setOffset) {
    // Both limits count as near the horizon, and azimuth 180 still counts as rising. The offsets
    // are not read here, so a body at altitude 3 and azimuth 95 keeps its rise on show after it
    // has risen.
    if (alt >= -10 && alt <= 10) return az <= 180;
    const bool riseAhead = riseOffset >= 0;
    const bool setAhead = setOffset >= 0;
    // With both to come the sooner wins: a rise in 30000 s and a set in 5000 s give the set.
    if (riseAhead && setAhead) return riseOffset < setOffset;
    if (riseAhead) return true;
    if (setAhead) return false;
    return true;
}

// An event centred on its own azimuth. The close Sun-Moon pair needs a centre apart from eventAz
// and therefore fills the struct by itself.
RiseSetEvent riseSetAt(double az, double alt, bool rise) {
    RiseSetEvent e;
    e.az = az;
    e.eventAz = az;
    e.eventAlt = alt;
    e.isRiseEvent = rise;
    return e;
}

QString riseSetTwo(double v) {
    return QString::number(v, 'f', 2);
}

QString riseSetAltAz(double alt, double az) {
    return QStringLiteral("Alt: ") + riseSetTwo(alt) + QStringLiteral("° Az: ") + riseSetTwo(az) + QStringLiteral("°");
}

} // namespace

// Takes the size of the present elongation, so its sign does not matter; 15 itself is outside.
bool riseSetSunMoonPair(const ChartInputs& in) {
    return std::abs(in.moonElongation) < 15;
}

// Narrower than riseSetSunMoonPair, which it includes. This test moves the chart's centre to the
// midpoint of the two events, while the info rows and the painter's outlines follow the wider one;
// a pair can thus be outlined on a chart centred on one body's event.
bool riseSetDualObjectMode(const ChartInputs& in) {
    if (isPlanet(in.trackedObject)) return false;
    return std::abs(in.moonAlt - in.sunAlt) < 15 && riseSetAzimuthGap(in.moonAz, in.sunAz) < 10 &&
           riseSetSunMoonPair(in);
}

RiseSetEvent riseSetHorizontalEvent(const ChartInputs& in, RiseSetHomeSide home) {
    const DateTime& now = in.dateTime;
    switch (in.trackedObject) {
    case TrackedObject::home: {
        // Home lies on the horizon itself, at altitude 0, and counts as rising unless it stands in
        // the west.
        RiseSetEvent e = riseSetAt(home.azimuth, 0.0, !home.west);
        return e;
    }
    case TrackedObject::dso:
        // All four values are needed before a choice is made; with one absent the chart falls back
        // to a rise due east, at azimuth 90.
        if (!in.dsoRiseTime || !in.dsoSetTime || !in.dsoRiseAz || !in.dsoSetAz)
            return riseSetAt(90, kRiseSetDsoEventAlt, true);
        if (riseSetNearerIsRise(*in.dsoRiseTime, *in.dsoSetTime, now))
            return riseSetAt(*in.dsoRiseAz, kRiseSetDsoEventAlt, true);
        return riseSetAt(*in.dsoSetAz, kRiseSetDsoEventAlt, false);
    case TrackedObject::star:
        if (!in.starRiseTime || !in.starSetTime || !in.starRiseAz || !in.starSetAz) {
            RiseSetEvent e = riseSetAt(90, kRiseSetDsoEventAlt, true);
            // The text is only carried here; the painter's constructor hands it to the log.
            e.warning = QStringLiteral("\nWARNING: Missing star rise/set times or azimuths, using defaults");
            return e;
        }
        if (riseSetNearerIsRise(*in.starRiseTime, *in.starSetTime, now))
            return riseSetAt(*in.starRiseAz, kRiseSetDsoEventAlt, true);
        return riseSetAt(*in.starSetAz, kRiseSetDsoEventAlt, false);
    default:
        break;
    }

    // Whatever is neither a planet nor the Moon is treated as the Sun from here on,
    // TrackedObject::none included.
    const RiseSetOffsets off = riseSetBodyOffsets(in);
    if (riseSetDualObjectMode(in)) {
        const bool moon = in.trackedObject == TrackedObject::moon;
        // In a close pair the event nearer in time decides, past or coming, and altitude plays no
        // part as it does in riseSetBodyIsRise. A tie gives the set.
        const bool rise = moon ? std::abs(off.moonRise) < std::abs(off.moonSet)
                               : std::abs(off.sunRise) < std::abs(off.sunSet);
        RiseSetEvent e;
        e.isRiseEvent = rise;
        e.eventAlt = moon ? kRiseSetMoonEventAlt : kRiseSetSunEventAlt;
        e.eventAz = moon ? (rise ? in.moonRiseAz : in.moonSetAz) : (rise ? in.sunRiseAz : in.sunSetAz);
        const double companion = riseSetCompanionEventAz(in, moon, rise);
        // The centre lies midway between the two events. Across north a plain mean would point
        // south, 359 and 3 averaging to 181, so a turn is added first: (359 + 3 + 360) / 2 = 361,
        // which reduces to 1.
        e.az = std::abs(e.eventAz - companion) > 180 ? reduceDegrees((e.eventAz + companion + 360) / 2)
                                                     : (e.eventAz + companion) / 2;
        return e;
    }

    if (isPlanet(in.trackedObject)) {
        const TrackedObject p = in.trackedObject;
        // An empty map earns a warning; maps that merely lack this planet lead to the same default
        // event without one.
        if (in.planetaryRiseTime.isEmpty() || in.planetarySetTime.isEmpty() || in.planetaryRiseAz.isEmpty() ||
            in.planetarySetAz.isEmpty()) {
            RiseSetEvent e = riseSetAt(90, kRiseSetMoonEventAlt, true);
            e.warning = QStringLiteral("WARNING: No planetary maps available");
            return e;
        }
        if (!in.planetaryRiseTime.contains(p) || !in.planetarySetTime.contains(p) || !in.planetaryRiseAz.contains(p) ||
            !in.planetarySetAz.contains(p))
            return riseSetAt(90, kRiseSetMoonEventAlt, true);
        if (riseSetNearerIsRise(in.planetaryRiseTime.value(p), in.planetarySetTime.value(p), now))
            return riseSetAt(in.planetaryRiseAz.value(p), kRiseSetMoonEventAlt, true);
        return riseSetAt(in.planetarySetAz.value(p), kRiseSetMoonEventAlt, false);
    }
    if (in.trackedObject == TrackedObject::moon) {
        const bool rise = riseSetBodyIsRise(in.moonAlt, in.moonAz, off.moonRise, off.moonSet);
        return riseSetAt(rise ? in.moonRiseAz : in.moonSetAz, kRiseSetMoonEventAlt, rise);
    }
    const bool rise = riseSetBodyIsRise(in.sunAlt, in.sunAz, off.sunRise, off.sunSet);
    return riseSetAt(rise ? in.sunRiseAz : in.sunSetAz, kRiseSetSunEventAlt, rise);
}

QPointF riseSetHorizontalToScreen(double az, double alt, double centerAz, const QSizeF& size) {
    // Folding the difference keeps a window across north whole: azimuth 1 with the centre at 359
    // gives 2 rather than -358, so x is 0.7 of the width.
    const double d = reduceSignedDegreesClosed(az - centerAz);
    // The height spans 9 degrees, from altitude 7.02 at the top to -1.98 at the bottom, against 10
    // degrees across the width. Points outside the window are not clipped; callers test for that.
    return {size.width() * (d / 10 + 0.5), size.height() * (0.78 - alt / 9)};
}

double riseSetAzimuthGap(double a, double b) {
    // The difference is folded once, so the two azimuths must lie within a turn of each other: 350
    // and 10 give 340, then 20.
    double d = std::abs(a - b);
    if (d > 180) d = 360 - d;
    return d;
}

bool riseSetPathBreaks(QPointF previous, double previousAz, double previousAlt, QPointF point, double az,
                       double alt, double width) {
    const double dAz = riseSetAzimuthGap(az, previousAz);
    const double dAlt = std::abs(alt - previousAlt);
    // Screen distance catches the wrap of the mapping: a path passing the azimuth opposite the
    // centre flips from +180 to -180, 36 widths away, and would otherwise streak across the chart.
    const double dist = std::hypot(point.x() - previous.x(), point.y() - previous.y());
    // The zone is judged by the new point's altitude alone. Near the zenith azimuth swings fast,
    // so its jumps are tolerated there, while altitude is held tightly: a step from 79 to 85 is 6
    // and breaks. Elsewhere a step of up to 25 degrees passes.
    const bool nearZenith = std::abs(alt) > 80;
    const bool nearHorizon = std::abs(alt) < 10;
    const bool crossing = (alt < 0 && previousAlt > 0) || (alt > 0 && previousAlt < 0);
    return dist > width / 2 || (nearHorizon && dAz > 120) || (!nearZenith && dAz > 150) || (crossing && dAlt > 30) ||
           (nearHorizon && dAlt > 25) || (nearZenith && dAlt > 5) || (!nearHorizon && !nearZenith && dAlt > 25);
}

bool riseSetAzimuthLabelHighlighted(double labelAz, double eventAz, std::optional<double> companionEventAz) {
    // Labels stand at whole degrees, so a gap under a half finds the nearest: an event at 93.6
    // lights 94 and one at 359.7 lights 0, while one at exactly 93.5 lights neither neighbour.
    if (riseSetAzimuthGap(eventAz, labelAz) < 0.5) return true;
    return companionEventAz && riseSetAzimuthGap(labelAz, *companionEventAz) < 0.5;
}

double riseSetCompanionEventAz(const ChartInputs& in, bool moonFirst, bool isRise) {
    // The first body's isRise picks the companion's event as well, so a rise is set beside a rise.
    if (moonFirst) return isRise ? in.sunRiseAz : in.sunSetAz;
    return isRise ? in.moonRiseAz : in.moonSetAz;
}

QString riseSetFormatAzimuth(double azimuth) {
    return riseSetTwo(azimuth) + QStringLiteral("°");
}

// Prints the fields as they stand, without a change of clock; riseSetFormatDateTime converts to
// the site's clock before it calls this.
QString riseSetFormatTime(const DateTime& t) {
    return QStringLiteral("%1:%2:%3")
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'));
}

QString riseSetFormatDateTime(const DateTime& t) {
    const DateTime local = SiteClock::toLocal(t);
    return QStringLiteral("%1-%2-%3 ")
               .arg(local.year())
               .arg(local.month(), 2, 10, QLatin1Char('0'))
               .arg(local.day(), 2, 10, QLatin1Char('0')) +
           riseSetFormatTime(local);
}

QString riseSetDsoTypeDescription(const QString& code) {
    static const QHash<QString, QString> kRiseSetDsoTypes{
        {QStringLiteral("GX"), QStringLiteral("Galaxy")},
        {QStringLiteral("GC"), QStringLiteral("Globular Cluster")},
        {QStringLiteral("OC"), QStringLiteral("Open Cluster")},
        {QStringLiteral("PN"), QStringLiteral("Planetary Nebula")},
        {QStringLiteral("NB"), QStringLiteral("Nebula")},
        {QStringLiteral("DN"), QStringLiteral("Dark Nebula")},
        {QStringLiteral("DS"), QStringLiteral("Double Star")},
        {QStringLiteral("G"), QStringLiteral("Galaxy")},
        {QStringLiteral("C"), QStringLiteral("Cluster")},
        {QStringLiteral("N"), QStringLiteral("Nebula")},
        {QStringLiteral("SNR"), QStringLiteral("Supernova Remnant")},
        {QStringLiteral("EN"), QStringLiteral("Emission Nebula")},
        {QStringLiteral("RN"), QStringLiteral("Reflection Nebula")},
        {QStringLiteral("PG"), QStringLiteral("Peculiar Galaxy")},
        {QStringLiteral("AGN"), QStringLiteral("Active Galactic Nucleus")},
        {QStringLiteral("QSO"), QStringLiteral("Quasar")},
        {QStringLiteral("BL"), QStringLiteral("BL Lacertae Object")},
        {QStringLiteral("BN"), QStringLiteral("Bright Nebula")},
    };
    // The upper-casing serves the lookup alone: gx gives Galaxy, while an unlisted code comes back
    // in the case it was given.
    return kRiseSetDsoTypes.value(code.toUpper(), code);
}

QString riseSetDsoSize(double arcMinutes) {
    // 90 gives 1.5° and 8 gives 8.0′.
    if (arcMinutes >= 60) return QString::number(arcMinutes / 60, 'f', 1) + QStringLiteral("°");
    return QString::number(arcMinutes, 'f', 1) + QStringLiteral("′");
}

// Starts with the date, then each kind of tracked object appends its rows in its own branch and
// returns. Rows with absent inputs are left out rather than shown empty, so a row's position in
// the list is not fixed. isRise has to be the choice of riseSetHorizontalEvent, or the box would
// contradict the chart.
QList<RiseSetInfoRow> riseSetHorizontalInfoRows(const ChartInputs& in, bool isRise, RiseSetHomeSide home) {
    QList<RiseSetInfoRow> rows{{QStringLiteral("Date"), riseSetFormatDateTime(in.dateTime)}};
    const QString word = isRise ? QStringLiteral("Rise") : QStringLiteral("Set");
    const QString azLabel = isRise ? QStringLiteral("Rise Azimuth") : QStringLiteral("Set Azimuth");
    const TrackedObject t = in.trackedObject;

    // The rows a deep-sky object, a planet and a star share.
    const auto fixed = [&](const QString& name, std::optional<DateTime> rise, std::optional<DateTime> set,
                           std::optional<double> alt, std::optional<double> az, std::optional<double> riseAz,
                           std::optional<double> setAz) {
        rows.append({QStringLiteral("Event"), name + QLatin1Char(' ') + word});
        // Both times are required although one is printed, in step with the event choice, which
        // also falls back to its default when either is absent.
        if (rise && set) rows.append({QStringLiteral("Event Time"), riseSetFormatDateTime(isRise ? *rise : *set)});
        if (alt && az) rows.append({QStringLiteral("Current Position"), riseSetAltAz(*alt, *az)});
        if (riseAz && setAz) rows.append({azLabel, riseSetFormatAzimuth(isRise ? *riseAz : *setAz)});
    };
    // QMap::value returns a default-constructed time for an absent key, which would print like a
    // real date. Testing first turns absence into nullopt, and so into no row.
    const auto mapTime = [](const QMap<TrackedObject, DateTime>& m, TrackedObject p) -> std::optional<DateTime> {
        if (!m.contains(p)) return std::nullopt;
        return m.value(p);
    };
    const auto mapValue = [](const QMap<TrackedObject, double>& m, TrackedObject p) -> std::optional<double> {
        if (!m.contains(p)) return std::nullopt;
        return m.value(p);
    };

    if (t == TrackedObject::dso) {
        fixed(in.dsoName.value_or(QStringLiteral("DSO")), in.dsoRiseTime, in.dsoSetTime, in.dsoAlt, in.dsoAz,
              in.dsoRiseAz, in.dsoSetAz);
        if (in.dsoType) rows.append({QStringLiteral("Type"), riseSetDsoTypeDescription(*in.dsoType)});
        if (in.dsoSize) rows.append({QStringLiteral("Size"), riseSetDsoSize(*in.dsoSize)});
        return rows;
    }
    if (isPlanet(t)) {
        fixed(planetLabel(t), mapTime(in.planetaryRiseTime, t), mapTime(in.planetarySetTime, t),
              planetValue(in.planetaryAlt, t), planetValue(in.planetaryAz, t), mapValue(in.planetaryRiseAz, t),
              mapValue(in.planetarySetAz, t));
        return rows;
    }
    if (t == TrackedObject::star) {
        fixed(in.starName.value_or(QStringLiteral("Star")), in.starRiseTime, in.starSetTime, in.starAlt, in.starAz,
              in.starRiseAz, in.starSetAz);
        return rows;
    }
    if (t == TrackedObject::home) {
        rows.append({QStringLiteral("Event"), home.west ? QStringLiteral("Home (West horizon)")
                                                        : QStringLiteral("Home (East horizon)")});
        rows.append({QStringLiteral("Position"), riseSetAltAz(0.0, home.azimuth)});
        return rows;
    }

    const bool moon = t == TrackedObject::moon;
    const QString body = moon ? QStringLiteral("Moon") : QStringLiteral("Sun");
    if (riseSetSunMoonPair(in)) {
        rows.append({QStringLiteral("Event"), body + QLatin1Char(' ') + word});
        // The figures at the event are shown as a set: with one of them absent the box ends after
        // the event row.
        if (!in.sunAltAtEvent || !in.sunAzAtEvent || !in.moonAltAtEvent || !in.moonAzAtEvent ||
            !in.moonElongationAtEvent || !in.moonPhaseAtEvent)
            return rows;
        rows.append({QStringLiteral("Sun Position"), riseSetAltAz(*in.sunAltAtEvent, *in.sunAzAtEvent)});
        rows.append({QStringLiteral("Moon Position"), riseSetAltAz(*in.moonAltAtEvent, *in.moonAzAtEvent)});
        rows.append({QStringLiteral("Elongation"), riseSetFormatAzimuth(std::abs(*in.moonElongationAtEvent))});
        rows.append({QStringLiteral("Illumination"), riseSetTwo(*in.moonPhaseAtEvent * 100) + QStringLiteral("%")});
        if (isRise) return rows;

        // Whether the young crescent can be seen this evening.
        const double a = *in.moonAltAtEvent;
        // The altitudes compared below are those at the event, but this elongation is the one at
        // the inputs' time.
        const double e = in.moonElongation;
        // Holds only while the Moon is the tracked body. With the Moon at 1.5, the Sun at -0.8 and
        // e = 5, the first row reads Cleared because 5 > 3.8; the second reads Not Cleared, as
        // neither 5 > 6.4 nor 1.5 > 3 holds.
        const bool moonAbove = moon && a > *in.sunAltAtEvent;
        const auto cleared = [](bool ok) { return ok ? QStringLiteral("Cleared") : QStringLiteral("Not Cleared"); };
        rows.append(RiseSetInfoRow{});
        rows.append({QStringLiteral("Mabims 3.8° | 2°"), cleared((moonAbove && e > 3.8) || a > 2)});
        rows.append({QStringLiteral("Mabims 6.4° | 3°"), cleared((moonAbove && e > 6.4) || a > 3)});
        // Stays unset, and its row is left out, when the elongation does not settle the matter and
        // a setting time is missing.
        std::optional<bool> visible;
        if (moonAbove && e > 6.4) {
            visible = true;
        } else if (in.moonSetTime && in.sunSetTime) {
            // The cast drops the seconds: a Moon setting 21 min 59 s after the Sun counts as 21
            // and misses the limit of 22.
            const auto lag = std::chrono::duration_cast<std::chrono::minutes>(*in.moonSetTime - *in.sunSetTime);
            visible = lag.count() >= 22;
        }
        if (visible)
            rows.append({QStringLiteral("Odeh Visibility"),
                         *visible ? QStringLiteral("Visible") : QStringLiteral("Not Visible")});
        return rows;
    }
    // With nothing tracked the date stands alone.
    if (t != TrackedObject::sun && !moon) return rows;
    rows.append({QStringLiteral("Event"), body + QLatin1Char(' ') + word});
    const std::optional<DateTime> time =
        moon ? (isRise ? in.moonRiseTime : in.moonSetTime) : (isRise ? in.sunRiseTime : in.sunSetTime);
    if (time) rows.append({QStringLiteral("Event Time"), riseSetFormatDateTime(*time)});
    const double az = moon ? (isRise ? in.moonRiseAz : in.moonSetAz) : (isRise ? in.sunRiseAz : in.sunSetAz);
    rows.append({QStringLiteral("Position"), QStringLiteral("Az: ") + riseSetFormatAzimuth(az)});
    rows.append({QStringLiteral("Elongation"), riseSetFormatAzimuth(std::abs(in.moonElongation))});
    // Rounded to a whole percent, unlike the two decimals of the pair: 0.437 gives 44%.
    rows.append({QStringLiteral("Illumination"),
                 QString::number(std::lround(in.moonIllumination * 100)) + QStringLiteral("%")});
    return rows;
}

QList<QLineF> riseSetDashPieces(QPointF from, QPointF to) {
    QList<QLineF> pieces;
    const QLineF whole(from, to);
    const double length = whole.length();
    // The negated comparison also turns away NaN. An infinite length must be refused because the
    // loop below would never reach its end.
    if (!(length > 0) || !std::isfinite(length)) return pieces;
    // s is a distance in pixels, divided by the length to give the fraction pointAt takes. A
    // length of 23 yields pieces 0 to 5, 10 to 15 and 20 to 23, the last one cut short by the min.
    for (double s = 0; s < length; s += 10) pieces.append(QLineF(whole.pointAt(s / length),
                                                                 whole.pointAt(std::min(s + 5, length) / length)));
    return pieces;
}
