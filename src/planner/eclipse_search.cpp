#include "planner/eclipse_search.h"

#include "astronomy/angle_reduction.h"
#include "astronomy/coordinates.h"
#include "planner/ephemeris_routines.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace {

using std::chrono::minutes;
using std::chrono::seconds;
using M = EventFinderMath;

constexpr double kEclipseLatitudeLimit = 1.55;
constexpr double kEclipseNodeWindow = 21.0;
constexpr double kEclipseMoonParallaxFactor = 3.671715502849577; // Earth's radius / Moon's radius
constexpr double kEclipseSunParallax = 0.002442777777777778;     // 8.794″
constexpr double kEclipseShadowEnlargement = 1.02;
constexpr double kEclipseEarthRadiusKm = 6378.137;
constexpr double kEclipseMoonDefaultSemiDiameter = 0.25;
constexpr double kEclipseSunSemiDiameterSolar = 0.25;
constexpr double kEclipseSunSemiDiameterLunar = 0.266;
constexpr int kEclipseWindowSamples = 48; // either side of the syzygy, 5 minutes apart
constexpr auto kEclipseLead = minutes(30);

double eclipseSemiDiameterOr(double value, double fallback) {
    return std::isfinite(value) && value > 0 ? value : fallback;
}

// The minute on the 5-minute sample's grid where contact begins (isStart) or has just ended.
template <typename InContact> DateTime eclipseRefineContact(const DateTime& sample, bool isStart, InContact inContact) {
    DateTime t = sample;
    for (int i = -4; i <= 4; ++i) {
        const DateTime c = sample + minutes(i);
        const bool in = inContact(c);
        if (isStart && in) return c;
        if (!isStart) {
            if (!in) return c;
            t = c;
        }
    }
    return t;
}

// The least of a smooth distance within 5 minutes of the best 5-minute sample, to the second.
template <typename Distance> DateTime eclipseRefinePeak(const DateTime& sample, Distance distance) {
    double a = -300.0, b = 300.0; // seconds from the sample
    constexpr double kInvPhi = 0.6180339887498949;
    double c = b - (b - a) * kInvPhi, d = a + (b - a) * kInvPhi;
    const auto at = [&](double s) { return distance(sample + seconds(qint64(std::llround(s)))); };
    double fc = at(c), fd = at(d);
    while (b - a > 1.0) {
        if (fc <= fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - (b - a) * kInvPhi;
            fc = at(c);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + (b - a) * kInvPhi;
            fd = at(d);
        }
    }
    const DateTime best = sample + seconds(qint64(std::llround((a + b) / 2)));
    return distance(best) <= distance(sample) ? best : sample;
}

template <typename Measure>
std::optional<EclipseSearch::Contacts> eclipseContactsAround(const DateTime& syzygy, Measure measure) {
    double best = std::numeric_limits<double>::infinity();
    std::optional<DateTime> first, last, peak;
    for (int i = -kEclipseWindowSamples; i <= kEclipseWindowSamples; ++i) {
        const DateTime t = syzygy + i * minutes(5);
        const EclipseSearch::Overlap o = measure(t);
        if (o.separation < best) {
            best = o.separation;
            peak = t;
        }
        if (o.inContact) {
            last = t;
            if (!first) first = t;
        }
    }
    if (!first || !last || !peak) return std::nullopt;
    const auto inContact = [&](const DateTime& t) { return measure(t).inContact; };
    const auto distance = [&](const DateTime& t) { return measure(t).separation; };
    return EclipseSearch::Contacts{eclipseRefineContact(*first, true, inContact),
                                   eclipseRefineContact(*last, false, inContact), eclipseRefinePeak(*peak, distance)};
}

} // namespace

EclipseSearch::EclipseSearch(EventSearchSite site, Kind kind, DateTime start)
    : _site(site), _kind(kind), _start(start), _k0(M::lunationOf(M::julianDateOf(start))) {}

bool EclipseSearch::step() {
    if (_done) return true;
    ++_slices;
    const bool solar = _kind == Kind::solar;
    while (_index < kLunations) {
        const double k = _k0 + _index + (solar ? 0.0 : 0.5);
        ++_index;
        if (!syzygyNearNode(k)) continue;
        const DateTime syzygy = M::refineSyzygy(_site, M::siteInstantOfJulianDate(M::meanSyzygyJd(k)), solar);
        if (syzygy < _start) return false;
        const MoonPosition moon = _site.sky->moon(M::julianDateOf(syzygy), 0, 0, 0);
        if (std::abs(moon.betaDeg) > kEclipseLatitudeLimit) return false;
        _contacts = solar ? solarEclipseContacts(_site, syzygy) : lunarEclipseContacts(_site, syzygy);
        if (_contacts) {
            _done = true;
            return true;
        }
        return false;
    }
    _done = true;
    return true;
}

DateTime EclipseSearch::result() const {
    return _contacts ? _contacts->firstContact - kEclipseLead : _start;
}

bool EclipseSearch::syzygyNearNode(double k) {
    const double T = k / 1236.85;
    const double T2 = T * T;
    double F = 160.7108 + 390.67050284 * k - 0.0016118 * T2 - 0.00000227 * T2 * T + 0.000000011 * T2 * T2;
    F = reduceDegrees(F);
    const double d = std::min({F, std::abs(F - 180.0), 360.0 - F});
    return d <= kEclipseNodeWindow; // false for not-a-number
}

EclipseSearch::Overlap EclipseSearch::solarEclipseSeparation(const EventSearchSite& site, const DateTime& t) {
    const double jd = M::julianDateOf(t);
    const SunPosition sun = site.sky->sun(jd);
    const MoonPosition moon = site.sky->moon(jd, site.latitude, site.longitude, site.elevation / 1000.0);
    const double sep = M::angularSeparationDeg(sun.raHours, sun.decDeg, moon.raHours, moon.decDeg);
    // The Moon's semi-diameter is the geocentric one; seen from the site it is larger by up to 1/60
    // (the observer stands nearer by the Earth's radius times the sine of its altitude), which moves
    // a grazing contact by minutes.
    double moonSemiDiameter = eclipseSemiDiameterOr(moon.semiDiameterDeg, kEclipseMoonDefaultSemiDiameter);
    if (moon.distanceKm > 0) {
        const double alt = EphemerisRoutines::calculateHorizontalCoordinates(moon.raHours, moon.decDeg, jd,
                                                                             site.latitude, site.longitude)
                               .altDeg;
        moonSemiDiameter *= 1.0 + std::sin(alt * kDegreesToRadians) * kEclipseEarthRadiusKm / moon.distanceKm;
    }
    const double limit = eclipseSemiDiameterOr(sun.semiDiameterDeg, kEclipseSunSemiDiameterSolar) + moonSemiDiameter;
    return {sep < limit, sep};
}

std::optional<EclipseSearch::Contacts> EclipseSearch::solarEclipseContacts(const EventSearchSite& site,
                                                                           const DateTime& newMoon) {
    return eclipseContactsAround(newMoon, [&](const DateTime& t) { return solarEclipseSeparation(site, t); });
}

namespace {

// The Moon's distance from the shadow's axis and whether it touches the penumbra, from one Sun and
// one geocentric Moon.
EclipseSearch::Overlap eclipseLunarOverlap(const EventSearchSite& site, const DateTime& t,
                                           std::optional<double> givenGamma) {
    const double jd = M::julianDateOf(t);
    const SunPosition sun = site.sky->sun(jd);
    const MoonPosition moon = site.sky->moon(jd, 0, 0, 0);
    const double antiRa = reduceHours(sun.raHours + 12.0);
    const double gamma =
        givenGamma ? *givenGamma : M::angularSeparationDeg(moon.raHours, moon.decDeg, antiRa, -sun.decDeg);
    const double sM = std::isfinite(moon.semiDiameterDeg) ? moon.semiDiameterDeg : kEclipseMoonDefaultSemiDiameter;
    const double sS = eclipseSemiDiameterOr(sun.semiDiameterDeg, kEclipseSunSemiDiameterLunar);
    const double radius =
        sM > 0 ? kEclipseShadowEnlargement * (kEclipseMoonParallaxFactor * sM + kEclipseSunParallax + sS) : 0.0;
    return {gamma < radius + sM, gamma};
}

} // namespace

double EclipseSearch::lunarEclipseGamma(const EventSearchSite& site, const DateTime& t) {
    return eclipseLunarOverlap(site, t, std::nullopt).separation;
}

bool EclipseSearch::isMoonInEarthPenumbra(const EventSearchSite& site, const DateTime& t, std::optional<double> gamma) {
    return eclipseLunarOverlap(site, t, gamma).inContact;
}

std::optional<EclipseSearch::Contacts> EclipseSearch::lunarEclipseContacts(const EventSearchSite& site,
                                                                           const DateTime& fullMoon) {
    return eclipseContactsAround(fullMoon,
                                 [&](const DateTime& t) { return eclipseLunarOverlap(site, t, std::nullopt); });
}
