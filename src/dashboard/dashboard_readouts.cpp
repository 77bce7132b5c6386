/*
 * Converts one dashboard snapshot into four rows of ready-to-draw tiles, with texts, gauge
 * fractions and colour roles already decided. Each row builder first gates its values by the
 * snapshot's own flag for that source, so that stale data turns into missing values, then hands
 * them to shared tile helpers that format whatever is present. The formatters and threshold
 * functions at the top also serve callers outside. Nothing here keeps state, so the result depends
 * on the snapshot alone.
 */
#include "dashboard/dashboard_readouts.h"

#include "astronomy/angle_reduction.h"
#include "platform/formats.h"

#include <algorithm>
#include <cmath>
#include <functional>

QString camFieldCaption(CamField field) {
    switch (field) {
    case CamField::autoMode:
        return QStringLiteral("AUTO");
    case CamField::gain:
        return QStringLiteral("GAIN");
    case CamField::gamma:
        return QStringLiteral("GAMMA");
    case CamField::exp:
        return QStringLiteral("EXP");
    }
    // Reached just for a value outside the enum; leaving out a default case lets the compiler
    // point out a new field that has no caption.
    return {};
}

// Both limits are inclusive, and the alarm is tested first, so alarmAt must not be below
// warningAt. For rain with limits 10 and 2.5, a value of 2.5 is a warning and 10 an alarm.
DashRole roleAtLeast(double value, double alarmAt, double warningAt) {
    if (value >= alarmAt) return DashRole::alarm;
    if (value >= warningAt) return DashRole::warning;
    return DashRole::good;
}

DashWord describeMountStatus(qint64 code) {
    switch (code) {
    case 0:
        return {QStringLiteral("Idle"), DashRole::good};
    case 1:
        return {QStringLiteral("Tracking"), DashRole::good};
    case 2:
        return {QStringLiteral("Slewing"), DashRole::warning};
    case 3:
        return {QStringLiteral("Error"), DashRole::alarm};
    default:
        return {QStringLiteral("Unknown"), DashRole::dim};
    }
}

// Several bits may be set at once, and the first match wins, so the tests run from most to least
// pressing. 0x10005 reads as "Under-volt"; 0x10000 is reported when none of the four lowest bits
// is set.
DashWord describeThrottle(qint64 flags) {
    if (flags & 0x1) return {QStringLiteral("Under-volt"), DashRole::alarm};
    if (flags & 0x6) return {QStringLiteral("Throttled"), DashRole::warning};
    if (flags & 0x8) return {QStringLiteral("Temp limit"), DashRole::warning};
    if (flags & 0x10000) return {QStringLiteral("Low V earlier"), DashRole::warning};
    return {QStringLiteral("OK"), DashRole::good};
}

// The unit is chosen from the unrounded rate, in steps of 1024: 1536 gives 1.5, shown as "2 KB/s",
// and 1572864 gives "1.5 MB/s".
QString formatRate(double r) {
    if (r >= 1048576) return toFixed(r / 1048576, 1) + QStringLiteral(" MB/s");
    if (r < 1024) return QString::number(roundHalfAwayFromZero(r)) + QStringLiteral(" B/s");
    return QString::number(roundHalfAwayFromZero(r / 1024)) + QStringLiteral(" KB/s");
}

std::pair<QString, QString> splitRa(double hours) {
    const double h = std::isfinite(hours) ? reduceHours(hours) : 0.0;
    // Rounding to whole seconds before splitting lets the carry reach minutes and hours: 5.999999
    // h is 21599.9964 s, rounds to 21600 and reads 06h 00m 00s. The modulo turns a value rounded
    // up to 86400 back to 0.
    qint64 s = roundHalfAwayFromZero(h * 3600) % 86400;
    if (s < 0) s += 86400;
    return {zeroPadded(s / 3600, 2) + QStringLiteral("h ") + zeroPadded(s % 3600 / 60, 2) + QStringLiteral("m"),
            zeroPadded(s % 60, 2) + QStringLiteral("s")};
}

std::pair<QString, QString> splitDec(double degrees) {
    // The sign is kept apart from the number because whole degrees would lose it: -0.5 must read
    // -00° 30′, not +00° 30′.
    const bool negative = degrees < 0; // false for -0.0 and NaN
    // Works on the magnitude in arcseconds, so both signs round alike. For -5.51 that is 19836,
    // split into 5°, 30′ and 36″; a value that is not finite counts as 0.
    const qint64 s = std::isfinite(degrees) ? roundHalfAwayFromZero(std::fabs(degrees) * 3600) : 0;
    return {QString(negative ? QChar('-') : QChar('+')) + zeroPadded(s / 3600, 2) + QStringLiteral("° ") +
                zeroPadded(s % 3600 / 60, 2) + QStringLiteral("′"),
            zeroPadded(s % 60, 2) + QStringLiteral("″")};
}

QString formatRain(double mm) {
    // Amounts that one decimal would round to 0.0 are written as a plain zero, as are negative
    // ones: 0.04 gives "0 mm", 0.05 and up keeps a decimal.
    if (mm < 0.05) return QStringLiteral("0 mm");
    if (mm < 10) return toFixed(mm, 1) + QStringLiteral(" mm");
    return QString::number(roundHalfAwayFromZero(mm)) + QStringLiteral(" mm");
}

namespace {

QString dashWholeText(double v, const QString& unit) {
    return QString::number(roundHalfAwayFromZero(v)) + unit;
}

// The three callbacks run just when a value exists, so they needn't handle a missing one; without
// it the tile keeps the default text, fraction and role of DashTile.
DashTile dashGaugeTile(const QString& label, std::optional<double> value, const std::function<double(double)>& fraction,
                       const std::function<QString(double)>& text, const std::function<DashRole(double)>& role) {
    DashTile t;
    t.kind = DashTileKind::gauge;
    t.label = label;
    if (value) {
        t.hasValue = true;
        // The fraction is stored as computed, without a limit to 0..1: a weather temperature of 50
        // gives (50 + 10) / 50 = 1.2.
        t.fraction = fraction(*value);
        t.text = text(*value);
        t.role = role(*value);
    }
    return t;
}

// The counterpart of dashGaugeTile for values without a scale: it leaves kind and fraction at
// their defaults.
DashTile dashIconTile(const QString& label, DashIcon icon, std::optional<double> value,
                      const std::function<QString(double)>& text, const std::function<DashRole(double)>& role) {
    DashTile t;
    t.label = label;
    t.icon = icon;
    if (value) {
        t.hasValue = true;
        t.text = text(*value);
        t.role = role(*value);
    }
    return t;
}

QList<DashTile> dashWeatherRow(const DashboardSnapshot& s) {
    const bool fresh = s.weatherFresh;
    // Stale weather becomes a missing value here, so the tile helpers need no knowledge of
    // freshness.
    auto when = [fresh](std::optional<double> v) { return fresh ? v : std::nullopt; };
    const auto neutral = [](double) { return DashRole::neutral; };

    DashTile cloud;
    cloud.kind = DashTileKind::cloudLayers;
    cloud.label = QStringLiteral("CLOUD");
    cloud.covers = {when(s.cloudLow), when(s.cloudMid), when(s.cloudHigh)};
    // Follows freshness alone; a single layer may still be missing inside covers.
    cloud.hasValue = fresh;

    // The temperature gauge runs from -10 to 40, so 15 sits at 25 / 50 = 0.5.
    QList<DashTile> row{
        cloud,
        dashIconTile(QStringLiteral("RAIN"), DashIcon::waterDrop, when(s.precipitation), formatRain,
                     [](double v) { return roleAtLeast(v, 10, 2.5); }),
        dashGaugeTile(
            QStringLiteral("TEMP"), when(s.temperature), [](double t) { return (t + 10) / 50; },
            [](double t) { return dashWholeText(t, QStringLiteral("°")); }, neutral),
        dashGaugeTile(
            QStringLiteral("RH"), when(s.humidity), [](double h) { return h / 100; },
            [](double h) { return dashWholeText(h, QStringLiteral("%")); },
            [](double h) { return roleAtLeast(h, 95, 80); }),
        dashIconTile(
            QStringLiteral("WIND"), DashIcon::air, when(s.wind),
            [](double v) { return dashWholeText(v, QStringLiteral(" km/h")); },
            [](double v) { return roleAtLeast(v, 40, 20); }),
        dashIconTile(
            QStringLiteral("GUST"), DashIcon::waves, when(s.gust),
            [](double v) { return dashWholeText(v, QStringLiteral(" km/h")); },
            [](double v) { return roleAtLeast(v, 50, 30); }),
    };
    // Paired with the row by index, so the order must match the tiles above. A tile added there
    // needs an entry here too, or the loop reads past the end of the array.
    const RadarWeatherDetail details[] = {RadarWeatherDetail::clouds, RadarWeatherDetail::rain,
                                          RadarWeatherDetail::temp,   RadarWeatherDetail::humidity,
                                          RadarWeatherDetail::wind,   RadarWeatherDetail::gust};
    for (int i = 0; i < row.size(); ++i) {
        row[i].detail = details[i];
        // Stale weather shows no highlight, even when a detail is selected.
        row[i].highlighted = fresh && s.detail == details[i];
    }
    return row;
}

QList<DashTile> dashComputerRow(const DashboardSnapshot& s) {
    const bool fresh = s.computerFresh;
    // The generic parameter accepts optionals of different number types and turns them all into
    // double for the tile helpers.
    auto when = [fresh](auto v) -> std::optional<double> {
        if (!fresh || !v) return std::nullopt;
        return double(*v);
    };
    std::optional<double> ramPercent;
    // The test for zero guards the division. With 3 used of 4 the result is 75, which the RAM tile
    // shows as a warning, its limits being 70 and 90.
    if (fresh && s.ramUsed && s.ramTotal && *s.ramTotal != 0)
        ramPercent = double(*s.ramUsed) / double(*s.ramTotal) * 100;

    DashTile net;
    net.kind = DashTileKind::network;
    net.label = QStringLiteral("NET");
    // The histories are handed over even when stale; the "--" texts and inactive roles are what
    // mark the data as old.
    net.rxHistory = s.rxHistory;
    net.txHistory = s.txHistory;
    net.rxText = net.txText = QStringLiteral("--");
    if (fresh && s.rxRate) net.rxText = formatRate(double(*s.rxRate));
    if (fresh && s.txRate) net.txText = formatRate(double(*s.txRate));
    net.hasValue = fresh;
    net.rxRole = fresh ? DashRole::good : DashRole::inactive;
    net.txRole = fresh ? DashRole::neutral : DashRole::inactive;

    // The role from this callback is provisional: the branches below replace it, since the colour
    // follows the throttle flags and not the voltage.
    DashTile power = dashIconTile(
        QStringLiteral("POWER"), DashIcon::bolt, when(s.supplyVolts),
        [](double v) { return toFixed(v, 2) + QStringLiteral(" V"); }, [](double) { return DashRole::inactive; });
    if (fresh && s.throttleFlags) {
        const DashWord word = describeThrottle(*s.throttleFlags);
        power.secondLine = word.text;
        power.secondRole = word.role;
        power.role = word.role;
    } else {
        // Set explicitly because dashIconTile leaves the role untouched when the voltage is
        // missing.
        power.role = DashRole::inactive;
    }

    return {
        dashGaugeTile(
            // The row is captioned "CPU" already: the gauge says what of it it shows.
            QStringLiteral("LOAD"), when(s.cpuPercent), [](double v) { return v / 100; },
            [](double v) { return dashWholeText(v, QStringLiteral("%")); },
            [](double v) { return roleAtLeast(v, 85, 60); }),
        dashGaugeTile(
            QStringLiteral("RAM"), ramPercent, [](double v) { return v / 100; },
            [](double v) { return dashWholeText(v, QStringLiteral("%")); },
            [](double v) { return roleAtLeast(v, 90, 70); }),
        dashGaugeTile(
            QStringLiteral("TEMP"), when(s.cpuTemperature), [](double t) { return (t - 20) / 65; },
            [](double t) { return dashWholeText(t, QStringLiteral("°")); },
            [](double t) { return roleAtLeast(t, 75, 60); }),
        net,
        power,
    };
}

QList<DashTile> dashMountRow(const DashboardSnapshot& s) {
    const bool valid = s.mountValid;
    // Takes plain numbers, not optionals: a single validity flag decides for the mount's values as
    // a group.
    auto when = [valid](double v) { return valid ? std::optional<double>(v) : std::nullopt; };
    const auto neutral = [](double) { return DashRole::neutral; };

    DashTile mount;
    // The row is captioned "MOUNT": the first tile says the mount's state.
    mount.label = QStringLiteral("STATE");
    // Valid data is not enough: the mount hardware must be reported as present too, or the tile
    // reads "Offline".
    const bool present = valid && s.mountHardwarePresent;
    mount.icon = present ? DashIcon::link : DashIcon::linkOff;
    if (present) {
        const DashWord word = describeMountStatus(s.mountStatus);
        mount.text = word.text;
        mount.role = word.role;
    } else {
        mount.text = QStringLiteral("Offline");
        // A missing mount is an alarm while the connection stands; with no connection it is merely
        // inactive.
        mount.role = s.connected ? DashRole::alarm : DashRole::inactive;
    }
    mount.hasValue = present;
    // Depends on validity, not presence, so the driver name still appears under "Offline" when the
    // data is valid but the hardware is absent.
    if (valid) {
        mount.secondLine = s.mountDriver;
        mount.secondRole = mount.role;
    }

    DashTile ra = dashIconTile(
        QStringLiteral("RA"), DashIcon::compass, when(s.raHours), [](double h) { return splitRa(h).first; }, neutral);
    DashTile dec = dashIconTile(
        QStringLiteral("DEC"), DashIcon::verticalArrows, when(s.decDegrees), [](double d) { return splitDec(d).first; },
        neutral);
    // The seconds go on the second line, from the same split that gave the first, so a carry in
    // rounding shows in both. They bypass the helper and therefore need their own validity test.
    if (valid) {
        ra.secondLine = splitRa(s.raHours).second;
        ra.secondRole = DashRole::neutral;
        dec.secondLine = splitDec(s.decDegrees).second;
        dec.secondRole = DashRole::neutral;
    }
    // The battery limits are exclusive, unlike those of roleAtLeast: 50 is already a warning and
    // 20 an alarm. The mount temperature gauge spans -20 to 50, so 15 gives 35 / 70 = 0.5.
    return {
        mount,
        dashGaugeTile(
            QStringLiteral("POWER"), when(s.battery), [](double v) { return v / 100; },
            [](double v) { return dashWholeText(v, QStringLiteral("%")); },
            [](double v) { return v > 50   ? DashRole::good
                                  : v > 20 ? DashRole::warning
                                           : DashRole::alarm; }),
        dashGaugeTile(
            QStringLiteral("TEMP"), when(s.mountTemperature), [](double t) { return (t + 20) / 70; },
            [](double t) { return toFixed(t, 1) + QStringLiteral("°"); }, neutral),
        ra,
        dec,
    };
}

QList<DashTile> dashCameraRow(const DashboardSnapshot& s) {
    const bool live = s.camLive;
    // Dimming marks a live camera whose settings cannot be edited; a camera that is not live keeps
    // full opacity and shows its state through roles.
    const double dimmed = live && !s.camCanEdit ? 0.55 : 1;
    const std::optional<SkyCamValues>& c = s.cam;
    const DashRole present = c ? DashRole::neutral : DashRole::inactive;

    DashTile autoTile;
    autoTile.label = QStringLiteral("AUTO");
    autoTile.icon = DashIcon::autoExposure;
    // The mode needs a live camera, whereas gain, gamma and exposure below show the held values
    // whenever there are some.
    if (live && c) {
        const bool automatic = c->mode == 3;
        autoTile.bigText = automatic ? QStringLiteral("A") : QStringLiteral("M");
        autoTile.text = automatic ? QStringLiteral("AUTO") : QStringLiteral("MAN");
        autoTile.hasValue = true;
    }
    autoTile.role = live ? DashRole::neutral : DashRole::inactive;
    autoTile.opacity = dimmed;

    // The fraction arrives already computed, and the placeholder 0 passed without values is
    // ignored because v is then empty.
    auto gauge = [&](const QString& label, std::optional<quint16> v, double fraction) {
        DashTile t;
        t.kind = DashTileKind::gauge;
        t.label = label;
        t.role = present;
        t.opacity = dimmed;
        if (v) {
            t.text = QString::number(*v);
            t.hasValue = true;
            t.fraction = fraction;
        }
        return t;
    };
    DashTile gain =
        gauge(QStringLiteral("GAIN"), c ? std::optional<quint16>(c->gain) : std::nullopt, c ? c->gain / 100.0 : 0);
    // Maps 100..300 onto 0..1 and clamps the rest: 200 gives 0.5, and 80 would give -0.1 but is
    // held at 0.
    DashTile gamma = gauge(QStringLiteral("GAMMA"), c ? std::optional<quint16>(c->gamma) : std::nullopt,
                           c ? std::clamp((c->gamma - 100) / 200.0, 0.0, 1.0) : 0);

    DashTile exp;
    exp.label = QStringLiteral("EXP");
    exp.icon = DashIcon::timer;
    if (c) {
        exp.text = QString::number(c->exposure);
        exp.hasValue = true;
    }
    const bool automatic = c && c->mode == 3;
    // Exposure is inactive in automatic mode, without values or without edit rights; the fading on
    // the next line applies additionally, and just while live.
    exp.role = automatic || !c || !s.camCanEdit ? DashRole::inactive : DashRole::neutral;
    exp.opacity = live && (automatic || !s.camCanEdit) ? 0.35 : 1;

    autoTile.camField = CamField::autoMode;
    gain.camField = CamField::gain;
    gamma.camField = CamField::gamma;
    exp.camField = CamField::exp;
    return {autoTile, gain, gamma, exp};
}

} // namespace

DashboardRows buildDashboardRows(const DashboardSnapshot& s) {
    // The rows fill DashboardRows by position, so their order here must follow the order of its
    // members.
    return {dashWeatherRow(s), dashComputerRow(s), dashMountRow(s), dashCameraRow(s)};
}
