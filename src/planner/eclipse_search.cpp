#include "planner/eclipse_search.h"

#include "astronomy/angle_reduction.h"
#include "astronomy/coordinates.h"
#include "astronomy/vsop87_corrections.h"
#include "planner/ephemeris_routines.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

namespace {

using std::chrono::minutes;
using std::chrono::seconds;
using M = EventFinderMath;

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
// Samples whose margin comes within this of contact are looked at between them: the discs close
// in on each other by at most 0.6° an hour, 0.05° a sample.
constexpr double kEclipseNearContactDeg = 0.05;

// The largest discs the series give: the Moon at 356,000 km (its perigees come no nearer than
// 356,300) and the Sun at perihelion.
constexpr double kEclipseNearestMoonKm = 356000.0;
constexpr double kEclipseLargestSunSemiDiameter = 0.2715;
// The Moon's path across the shadow (or the Sun) is tilted by the orbit's 5.1° and a little more for
// the Sun's own motion: the least separation is the latitude at the syzygy times the cosine of at
// most 6°. And a margin on top for the syzygy's own error.
constexpr double kEclipsePathTiltDeg = 6.0;
constexpr double kEclipseLatitudeMarginDeg = 0.02;

// The greatest separation of the geocentric centres at which either search can still find contact:
// the penumbra's reach for a lunar eclipse; for a solar one the discs as a site sees them, the
// Moon's parallax moving it by at most its horizontal parallax and enlarging it by up to 1/56.
double eclipseReachDeg(EclipseSearch::Kind kind) {
    const double moonSemiDiameter = std::asin(1737.1 / kEclipseNearestMoonKm) * kRadiansToDegrees;
    if (kind == EclipseSearch::Kind::lunar)
        return kEclipseShadowEnlargement * (kEclipseMoonParallaxFactor * moonSemiDiameter + kEclipseSunParallax +
                                            kEclipseLargestSunSemiDiameter) +
               moonSemiDiameter;
    const double moonParallax = std::asin(kEclipseEarthRadiusKm / kEclipseNearestMoonKm) * kRadiansToDegrees;
    return moonParallax + kEclipseSunParallax + kEclipseLargestSunSemiDiameter +
           moonSemiDiameter * (1.0 + kEclipseEarthRadiusKm / kEclipseNearestMoonKm);
}

// The Moon's latitude at a syzygy beyond which no eclipse of the kind can happen: never inside
// the search's own reach.
double eclipseLatitudeLimitDeg(EclipseSearch::Kind kind) {
    return eclipseReachDeg(kind) / std::cos(kEclipsePathTiltDeg * kDegreesToRadians) + kEclipseLatitudeMarginDeg;
}

// The site with a sky asked for the window's many samples around one syzygy: the samples and the
// contacts between them all fall within ±(4 h + 5 min) of it.
struct EclipseWindowSite {
    EclipseWindowSite(const EventSearchSite& base, const DateTime& syzygy) : site(base) {
        constexpr double kHalfWindowDays = (kEclipseWindowSamples * 5 + 10) / 1440.0;
        const double middle = M::julianDateOf(syzygy);
        sky = base.sky->forSpan(middle - kHalfWindowDays, middle + kHalfWindowDays);
        site.sky = sky.get();
    }
    std::shared_ptr<const EphemerisSky> sky;
    EventSearchSite site;
};

double eclipseSemiDiameterOr(double value, double fallback) {
    return std::isfinite(value) && value > 0 ? value : fallback;
}

// The instant, to the second, in [in, out] or [out, in] where the overlap begins or ends: the
// margin is negative at `in` and not at `out`.
template <typename Margin> DateTime eclipseContactBetween(DateTime in, DateTime out, Margin margin) {
    while (std::chrono::abs(out - in) > seconds(1)) {
        const DateTime middle = in + (out - in) / 2;
        (margin(middle) < 0 ? in : out) = middle;
    }
    return in < out ? out : in;
}

// The instant of the least of a smooth function in [lo, hi], to the second, by golden sections.
template <typename F> DateTime eclipseLeastBetween(const DateTime& lo, const DateTime& hi, F f) {
    double a = 0.0, b = double(std::chrono::duration_cast<seconds>(hi - lo).count());
    constexpr double kInvPhi = 0.6180339887498949;
    double c = b - (b - a) * kInvPhi, d = a + (b - a) * kInvPhi;
    const auto at = [&](double s) { return f(lo + seconds(qint64(std::llround(s)))); };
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
    return lo + seconds(qint64(std::llround((a + b) / 2)));
}

// The least of a smooth distance within 5 minutes of the best 5-minute sample, to the second.
template <typename Distance> DateTime eclipseRefinePeak(const DateTime& sample, Distance distance) {
    const DateTime best = eclipseLeastBetween(sample - minutes(5), sample + minutes(5), distance);
    return distance(best) <= distance(sample) ? best : sample;
}

// The contacts from 5-minute samples within 4 h of the syzygy. An overlap briefer than the step
// can fall between two samples: where the least margin of the samples lies near contact, its
// minimum between their neighbours is sought, as a grazing partial eclipse has it. Each contact is
// then found to the second between the samples around it (the first instant in contact, and the
// first out of it); an overlap that reaches an end of the window starts or ends at that sample.
template <typename Measure>
std::optional<EclipseSearch::Contacts> eclipseContactsAround(const DateTime& syzygy, Measure measure) {
    QList<DateTime> at;
    QList<EclipseSearch::Overlap> overlap;
    for (int i = -kEclipseWindowSamples; i <= kEclipseWindowSamples; ++i) {
        at << syzygy + i * minutes(5);
        overlap << measure(at.last());
    }
    const qsizetype n = at.size();
    qsizetype first = -1, last = -1, peak = 0, closest = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (overlap[i].separation < overlap[peak].separation) peak = i;
        if (overlap[i].margin < overlap[closest].margin) closest = i;
        if (overlap[i].margin < 0) {
            last = i;
            if (first < 0) first = i;
        }
    }
    const auto margin = [&](const DateTime& t) { return measure(t).margin; };
    const auto distance = [&](const DateTime& t) { return measure(t).separation; };
    std::optional<DateTime> firstContact, lastContact, peakTime;
    if (first >= 0) {
        firstContact = first > 0 ? eclipseContactBetween(at[first], at[first - 1], margin) : at[first];
        lastContact = last + 1 < n ? eclipseContactBetween(at[last], at[last + 1], margin) : at[last];
        peakTime = eclipseRefinePeak(at[peak], distance);
    } else if (closest > 0 && closest + 1 < n && overlap[closest].margin < kEclipseNearContactDeg) {
        const DateTime lo = at[closest - 1], hi = at[closest + 1];
        const DateTime deepest = eclipseLeastBetween(lo, hi, margin);
        if (!(margin(deepest) < 0)) return std::nullopt;
        firstContact = eclipseContactBetween(deepest, lo, margin);
        lastContact = eclipseContactBetween(deepest, hi, margin);
        peakTime = eclipseLeastBetween(lo, hi, distance);
    }
    if (!firstContact || !lastContact || !peakTime) return std::nullopt;
    return EclipseSearch::Contacts{*firstContact, *lastContact, *peakTime};
}

} // namespace

EclipseSearch::EclipseSearch(EventSearchSite site, Kind kind, DateTime start)
    : _site(site), _kind(kind), _start(start), _k0(M::lunationOf(M::julianDateOf(start))),
      _latitudeLimit(eclipseLatitudeLimitDeg(kind)) {}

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
        const MoonPosition moon = _site.sky->geocentricMoon(M::julianDateOf(syzygy));
        if (std::abs(moon.betaDeg) > _latitudeLimit) return false;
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
    const MoonPosition moon =
        site.sky->moon(jd, TopocentricSite{site.latitude, site.longitude, site.elevation / 1000.0});
    // Both discs as the site sees them: the Sun's parallax (up to 8.8″) decides whether a grazing
    // partial eclipse happens at all.
    const Correction sunParallax = VSOP87::_calculateParallax({sun.raHours, sun.decDeg, sun.distanceAu}, jd,
                                                              site.latitude, site.longitude, site.elevation);
    const double sep = M::angularSeparationDeg(sun.raHours + sunParallax.raHours, sun.decDeg + sunParallax.decDeg,
                                               moon.raHours, moon.decDeg);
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
    return {sep < limit, sep, sep - limit};
}

std::optional<EclipseSearch::Contacts> EclipseSearch::solarEclipseContacts(const EventSearchSite& site,
                                                                           const DateTime& newMoon) {
    const EclipseWindowSite window(site, newMoon);
    return eclipseContactsAround(newMoon, [&](const DateTime& t) { return solarEclipseSeparation(window.site, t); });
}

namespace {

// The Moon's distance from the shadow's axis and whether it touches the penumbra, from one Sun and
// one geocentric Moon.
EclipseSearch::Overlap eclipseLunarOverlap(const EventSearchSite& site, const DateTime& t) {
    const double jd = M::julianDateOf(t);
    const SunPosition sun = site.sky->sun(jd);
    const MoonPosition moon = site.sky->geocentricMoon(jd);
    const double antiRa = reduceHours(sun.raHours + 12.0);
    const double gamma = M::angularSeparationDeg(moon.raHours, moon.decDeg, antiRa, -sun.decDeg);
    const double sM = std::isfinite(moon.semiDiameterDeg) ? moon.semiDiameterDeg : kEclipseMoonDefaultSemiDiameter;
    const double sS = eclipseSemiDiameterOr(sun.semiDiameterDeg, kEclipseSunSemiDiameterLunar);
    const double radius =
        sM > 0 ? kEclipseShadowEnlargement * (kEclipseMoonParallaxFactor * sM + kEclipseSunParallax + sS) : 0.0;
    return {gamma < radius + sM, gamma, gamma - (radius + sM)};
}

} // namespace

std::optional<EclipseSearch::Contacts> EclipseSearch::lunarEclipseContacts(const EventSearchSite& site,
                                                                           const DateTime& fullMoon) {
    const EclipseWindowSite window(site, fullMoon);
    return eclipseContactsAround(fullMoon, [&](const DateTime& t) { return eclipseLunarOverlap(window.site, t); });
}
