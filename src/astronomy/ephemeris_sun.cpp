// The Sun's apparent place: a short heliocentric series of the Earth, rotation to FK5, IAU 1976
// precession, a twelve-term nutation and aberration. Its accuracy, about 15″, is by design: event
// searches call it thousands of times in a row.

#include "astronomy/angle_multiples.h"
#include "astronomy/angle_reduction.h"
#include "astronomy/ephemeris_calculator.h"
#include "astronomy/place_path.h"

#include <array>
#include <cmath>
#include <iterator>

namespace {

// One row A·cos(B + C·τ) of the series: amplitude in astronomical units, phase in radians,
// frequency in radians per thousand Julian years from J2000.
struct SunTerm {
    double a, b, c;
};

// A non-zero frequency in these tables must be written digit for digit as in kSunFrequencies:
// prepareSunTerms matches them with ==, and an unmatched term would be summed as a constant.
constexpr SunTerm kX0[] = {
    {0.99982928844, 1.75348568475, 6283.0758499914},
    {0.008352573, 1.7103453945, 12566.1516999828},
    {0.00561144206, 0, 0},
    {0.00010466628, 1.66722645223, 18849.2275499742},
    {0.00002438261, 1.6212134035, 25132.3033999684},
    {0.00001124136, 5.8180727623, 529.6909650946},
    {0.00000866457, 1.2795246669, 398.1490034082},
    {0.00000567783, 5.4194725518, 5507.5532386674},
};
// The rows of this table and of kY1 and kZ1 are coefficients of τ: their sum is multiplied by τ.
constexpr SunTerm kX1[] = {{0.00123403056, 0, 0}, {0.00051500156, 6.00266267204, 12566.1516999828}};
constexpr SunTerm kY0[] = {
    {0.9998921103, 0.18265890456, 6283.0758499914},
    {0.00835292314, 0.13952878991, 12566.1516999828},
    {-0.02442699036, 0, 0},
    {0.00010466965, 0.09641690558, 18849.2275499742},
    {0.00002438261, 0.05528275587, 25132.3033999684},
    {0.00001124178, 4.2481627617, 529.6909650946},
    {0.00000866469, 5.9792863163, 398.1490034082},
    {0.00000567856, 3.8493100911, 5507.5532386674},
};
constexpr SunTerm kY1[] = {{0.00093046324, 0, 0}, {0.00051506609, 4.43180499286, 12566.1516999828}};
// Z has no table free of τ, so at J2000 itself Z, and with it the latitude, is 0.
constexpr SunTerm kZ1[] = {
    {0.00227822442, 3.41372504278, 6283.0758499914},  {0.00010037681, 3.3691102517, 12566.1516999828},
    {0.00000818695, 3.3277778334, 18849.2275499742},  {0.00000266236, 3.2859411379, 25132.3033999684},
    {0.00000101856, 5.8429542924, 553.5694068238},    {0.00000079915, 3.8481744579, 19651.04848056591},
    {0.00000023775, 4.16479109734, 31749.2351907322},
};

// The series' distinct frequencies: the Earth's year and its second to fourth harmonics first, so
// that their turns come from the year's by the addition theorem.
constexpr double kSunFrequencies[] = {6283.0758499914,   12566.1516999828, 18849.2275499742, 25132.3033999684,
                                      529.6909650946,    398.1490034082,   5507.5532386674,  553.5694068238,
                                      19651.04848056591, 31749.2351907322};
constexpr int kSunFrequencyCount = sizeof kSunFrequencies / sizeof kSunFrequencies[0];

// A·cos(B + C·τ) as A cos B · cos Cτ − A sin B · sin Cτ, with the frequency's turn worked out once
// a date for every term that shares it: seven library calls a place instead of 25.
struct SunPreparedTerm {
    double aCosB, aSinB;
    int frequency; // index into kSunFrequencies, or −1 for a constant term
};

template <std::size_t N> KORVO_PLACE_PATH std::array<SunPreparedTerm, N> prepareSunTerms(const SunTerm (&terms)[N]) {
    std::array<SunPreparedTerm, N> prepared{};
    for (std::size_t i = 0; i < N; ++i) {
        int frequency = -1;
        // A row with c = 0 matches no frequency and keeps −1; {0.00561144206, 0, 0} is stored as
        // aCosB = 0.00561144206, which sum adds as it stands.
        for (int f = 0; f < kSunFrequencyCount; ++f)
            if (terms[i].c == kSunFrequencies[f]) frequency = f;
        prepared[i] = {terms[i].a * std::cos(terms[i].b), terms[i].a * std::sin(terms[i].b), frequency};
    }
    return prepared;
}

using SunTurns = std::array<AngleTurn, kSunFrequencyCount>;

KORVO_PLACE_PATH SunTurns sunTurnsAt(double tau) {
    SunTurns turns;
    // The first four turns rely on the table's order: from the year's angle x come 2x, 2x + x and
    // 2·2x. Moving those entries would give their terms the turn of another frequency.
    turns[0] = AngleTurn::of(kSunFrequencies[0] * tau);
    turns[1] = turns[0].twice();
    turns[2] = turns[1] + turns[0];
    turns[3] = turns[1].twice();
    for (int f = 4; f < kSunFrequencyCount; ++f)
        turns[f] = AngleTurn::of(kSunFrequencies[f] * tau);
    return turns;
}

template <std::size_t N>
KORVO_PLACE_PATH double sum(const std::array<SunPreparedTerm, N>& terms, const SunTurns& turns) {
    double s = 0.0;
    for (const SunPreparedTerm& term : terms) {
        if (term.frequency < 0) {
            s += term.aCosB;
        } else {
            const AngleTurn& turn = turns[term.frequency];
            s += term.aCosB * turn.cos - term.aSinB * turn.sin;
        }
    }
    return s;
}

// The phases do not depend on the date, so their sines and cosines are taken once, when the object
// is built.
struct SunSeries {
    std::array<SunPreparedTerm, std::size(kX0)> x0 = prepareSunTerms(kX0);
    std::array<SunPreparedTerm, std::size(kX1)> x1 = prepareSunTerms(kX1);
    std::array<SunPreparedTerm, std::size(kY0)> y0 = prepareSunTerms(kY0);
    std::array<SunPreparedTerm, std::size(kY1)> y1 = prepareSunTerms(kY1);
    std::array<SunPreparedTerm, std::size(kZ1)> z1 = prepareSunTerms(kZ1);
};

KORVO_PLACE_PATH const SunSeries& sunSeries() {
    // Built on the first call; C++ guarantees a single initialisation even when threads arrive
    // together, and the object is only read afterwards.
    static const SunSeries series;
    return series;
}

KORVO_PLACE_PATH double radians(double degrees) {
    return degrees * kDegreesToRadians;
}

} // namespace

// The Earth's place from the series is turned into the Sun's direction and precessed to the date;
// nutation and aberration follow as small shifts, because they are worked out from the direction
// of date.
KORVO_PLACE_PATH SunPosition EphemerisCalculator::calculateSunPosition(double jd) {
    const double tau = millenniaSinceJ2000(jd);
    const double T = centuriesSinceJ2000(jd);

    const SunSeries& series = sunSeries();
    const SunTurns turns = sunTurnsAt(tau);
    const double X = sum(series.x0, turns) + sum(series.x1, turns) * tau;
    const double Y = sum(series.y0, turns) + sum(series.y1, turns) * tau;
    const double Z = sum(series.z1, turns) * tau;

    const double R = std::sqrt(X * X + Y * Y + Z * Z);
    // Taken from X, Y and Z before the change of sign and the rotation below, so both angles stay
    // the Earth's own, on the series' ecliptic.
    const double lambda = reduceDegrees(std::atan2(Y, X) * kRadiansToDegrees);
    const double beta = std::atan2(Z, std::sqrt(X * X + Y * Y)) * kRadiansToDegrees;

    // The minus signs turn Sun-to-Earth into Earth-to-Sun; 0.917482 and 0.397777, the cosine and
    // sine of about 23.44°, tilt the ecliptic axes to the equatorial ones that precession works
    // in.
    const double x1 = -(X + 0.000000440360 * Y - 0.000000190919 * Z);
    const double y1 = -(-0.000000479966 * X + 0.917482137087 * Y - 0.397776982902 * Z);
    const double z1 = -(0.397776982902 * Y + 0.917482137087 * Z);

    const auto [x2, y2, z2] = precessFromJ2000({x1, y1, z1}, precessionAnglesIau1976(jd));
    double alpha0 = std::atan2(y2, x2);
    const double delta0 = std::atan2(z2, std::sqrt(x2 * x2 + y2 * y2));
    const double alpha0Hours = reduceHours(12.0 * alpha0 / std::numbers::pi);

    const double L = radians(280.4665 + 36000.7698 * T);
    const double M = radians(357.52911 + 35999.05029 * T - 0.0001537 * T * T);
    const AngleTurn omega = AngleTurn::of(radians(125.04452 - 1934.136261 * T));
    const AngleTurn l = AngleTurn::of(L), m = AngleTurn::of(M);
    const AngleTurn lPrime = AngleTurn::of(radians(218.3165 + 481267.8813 * T));
    const AngleTurn mPrime = AngleTurn::of(radians(134.9634114 + 477198.8676313 * T));
    const AngleTurn d = AngleTurn::of(radians(297.8502042 + 445267.1115168 * T));
    const AngleTurn twoOmega = omega.twice(), twoL = l.twice(), twoM = m.twice();

    struct NutationRow {
        AngleTurn argument;
        double psi, eps;
    };
    // Coefficients are in arcseconds: psi goes with the sine, eps with the cosine. Sums such as
    // twoL + l combine turns already known, without further library calls.
    const NutationRow rows[] = {
        {omega, -17.1996, 9.2025},
        {twoOmega, 0.2062, -0.0895},
        {twoL, -1.3187, 0.5522},
        {m, -0.1589, 0.0684},
        {lPrime.twice(), -0.2274, 0.0988},
        {mPrime, 0.0675, -0.0291},
        {twoL + l, -0.014, 0.006},
        {m + mPrime, -0.0051, 0.0022},
        {l - mPrime, -0.0052, 0.0023},
        {l + mPrime, -0.0033, 0.0014},
        {mPrime.twice() + mPrime, 0.0173, -0.0075},
        {d, -0.011, 0.0047},
    };
    double dPsi = 0.0, dEps = 0.0;
    for (const NutationRow& row : rows) {
        dPsi += row.psi * row.argument.sin;
        dEps += row.eps * row.argument.cos;
    }

    const double eps = radians(meanObliquityRoundedDeg(T) + dEps / 3600.0);

    const double e = 0.016708634 - 0.000042037 * T - 0.0000001267 * T * T;
    // Equation of the centre in degrees; added to L it gives the Sun's true longitude.
    const double C =
        (1.914602 - 0.004817 * T) * m.sin + (0.019993 - 0.000101 * T) * twoM.sin + 0.000289 * (twoM + m).sin;
    const double sun = L + radians(C);
    // One closed step in place of iterating Kepler's equation: with e near 0.0167 the remainder is
    // of order e³, a few millionths of a radian.
    const double E = M + e * m.sin * (1 + e * m.cos);
    const double nu = 2 * std::atan2(std::sqrt(1 + e) * std::sin(E / 2), std::sqrt(1 - e) * std::cos(E / 2));
    const double rPrime = 1.000001018 * (1 - e * e) / (1 + e * std::cos(nu));
    // Aberration in arcseconds, scaled by this elliptic distance; the series' R serves the
    // returned distance and semi-diameter.
    const double kappa = 20.49552 / rPrime;

    const double cA = std::cos(alpha0), sA = std::sin(alpha0), cD = std::cos(delta0), sD = std::sin(delta0);
    const double cS = std::cos(sun), sS = std::sin(sun), cE = std::cos(eps), sE = std::sin(eps);
    // Dividing by cD turns a shift along the parallel into one of right ascension; the Sun's
    // declination stays within about 23.5°, so cD does not come near 0.
    const double dAlpha = cE * dPsi + (0.00264 * omega.sin + 0.000063 * twoOmega.sin) / cD -
                          kappa * (cA * cS * cE + sA * sS) / cD + 0.03916 / cD;
    const double dDelta = dPsi * sE * cA + dEps * sA + (0.00264 * omega.cos + 0.000063 * twoOmega.cos) * sD -
                          kappa * (cE * cS * (std::tan(eps) * cD - sA * sD) + cA * sD * sS) +
                          e * kappa * (cA * sD * cS - sE * sA * sD * sS) + 0.0386;

    // 54000 is 3600 arcseconds times 15 degrees per hour, so 54″ moves the place by 0.001 h. The
    // hours are reduced again since the shift can carry them past 0 or 24. The semi-diameter is
    // 0.26656° at 1 au.
    return {reduceHours(alpha0Hours + dAlpha / 54000.0),
            delta0 * kRadiansToDegrees + dDelta / 3600.0,
            R,
            lambda,
            beta,
            0.2665638888888889 / R};
}
