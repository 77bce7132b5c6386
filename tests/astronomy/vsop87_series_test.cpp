/*
 * Holds the planetary series tables to printed numbers in two ways: by summing them into positions
 * and by reading single coefficients. Positions go through evaluate, which turns a Julian date
 * into the series' time and sums the three coordinates separately, so a failure points to one
 * axis. Tables are reached either through tableOf, which goes by way of the coefficient map, or
 * straight from a planet's own accessor. The structural tests add what sums cannot tell: where a
 * constant term stands, how a series is closed and which series are empty. The last part checks
 * that the map hands out the same table objects on repeated calls.
 */
#include "astronomy/tables/earth_vsop87.h"
#include "astronomy/tables/jupiter_vsop87.h"
#include "astronomy/tables/mars_vsop87.h"
#include "astronomy/tables/mercury_vsop87.h"
#include "astronomy/tables/neptune_vsop87.h"
#include "astronomy/tables/saturn_vsop87.h"
#include "astronomy/tables/uranus_vsop87.h"
#include "astronomy/tables/venus_vsop87.h"
#include "astronomy/vsop87.h"
#include "astronomy/vsop87_coefficients.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

namespace {

// Rectangular heliocentric coordinates in AU, before any conversion to longitude, latitude and
// radius.
struct Xyz {
    double x, y, z;
};

// Calls the term summation directly instead of calculateFromXYZ, so the comparison with printed X,
// Y and Z has no spherical conversion and its rounding in between. The table index fixes the axis:
// 0 is X, 1 is Y, 2 is Z.
Xyz evaluate(const VSOP87SeriesTable& table, double jd) {
    // Time in thousands of Julian years of 365.25 days from J2000, the unit the coefficients are
    // made for. JD 2415020.0 lies 36525 days before J2000 and gives t = -0.1; the oldest check
    // date, 2122820.0, gives -0.9.
    const double t = (jd - 2451545.0) / 365250.0;
    return {VSOP87::_calculateTerms(table[0], t), VSOP87::_calculateTerms(table[1], t),
            VSOP87::_calculateTerms(table[2], t)};
}

// Only for the eight planets: the map returns a null pointer for other bodies, and it is
// dereferenced here without a check. The reference outlives the temporary map because the map
// holds pointers to the tables and not the tables themselves.
const VSOP87SeriesTable& tableOf(TrackedObject body) {
    return *VSOP87Coefficients::coefficients().value(body);
}

// One printed position: the Julian date and the coordinates in AU that evaluate must give for it.
struct CheckRow {
    TrackedObject body;
    double jd, x, y, z;
};

// The authors' check values of VSOP87 version A (ten dates from 2000 back to 1100 for every
// planet), printed to 1e-10 AU.
const CheckRow kAuthorsCheckValues[] = {
    {TrackedObject::mercury, 2451545.0, -.1300934115, -.4472876716, -.0245983802},
    {TrackedObject::mercury, 2415020.0, -.3897246931, -.1502242199, .0236199373},
    {TrackedObject::mercury, 2378495.0, -.1683565237, .2735108157, .0378103630},
    {TrackedObject::mercury, 2341970.0, .3256720360, .0880865802, -.0229819912},
    {TrackedObject::mercury, 2305445.0, .2314047967, -.3620120986, -.0508588210},
    {TrackedObject::mercury, 2268920.0, -.1495554398, -.4409710104, -.0218126659},
    {TrackedObject::mercury, 2232395.0, -.3938651887, -.1288399755, .0263344445},
    {TrackedObject::mercury, 2195870.0, -.1454241100, .2837569447, .0365258870},
    {TrackedObject::mercury, 2159345.0, .3340760581, .0655125084, -.0260662236},
    {TrackedObject::mercury, 2122820.0, .2146329139, -.3752296250, -.0503982597},
    {TrackedObject::venus, 2451545.0, -.7183022797, -.0326546017, .0410142975},
    {TrackedObject::venus, 2415020.0, .6971428331, -.2033631151, -.0430201136},
    {TrackedObject::venus, 2378495.0, -.5983535208, .3958502156, .0398238141},
    {TrackedObject::venus, 2341970.0, .4531193265, -.5692420969, -.0335643217},
    {TrackedObject::venus, 2305445.0, -.2501974249, .6732855399, .0229714783},
    {TrackedObject::venus, 2268920.0, .0428334458, -.7259844930, -.0114025161},
    {TrackedObject::venus, 2232395.0, .1935421816, .6940567996, -.0029302736},
    {TrackedObject::venus, 2195870.0, -.3830059585, -.6150875570, .0150920021},
    {TrackedObject::venus, 2159345.0, .5643550617, .4519394442, -.0277243709},
    {TrackedObject::venus, 2122820.0, -.6660158465, -.2753592311, .0357874175},
    {TrackedObject::earth, 2451545.0, -.1771354586, .9672416237, -.0000039000},
    {TrackedObject::earth, 2415020.0, -.1883079649, .9650688844, .0002150325},
    {TrackedObject::earth, 2378495.0, -.1993918002, .9627974368, .0004307602},
    {TrackedObject::earth, 2341970.0, -.2104654652, .9603579954, .0006472929},
    {TrackedObject::earth, 2305445.0, -.2214982928, .9578483181, .0008568250},
    {TrackedObject::earth, 2268920.0, -.2324780153, .9551975793, .0010692878},
    {TrackedObject::earth, 2232395.0, -.2435134343, .9524373311, .0012871020},
    {TrackedObject::earth, 2195870.0, -.2544603371, .9495904257, .0014962103},
    {TrackedObject::earth, 2159345.0, -.2654547156, .9465233602, .0017037737},
    {TrackedObject::earth, 2122820.0, -.2763146784, .9433985307, .0019115387},
    {TrackedObject::mars, 2451545.0, 1.3907159264, -.0134157043, -.0344677967},
    {TrackedObject::mars, 2415020.0, .4284332474, -1.3552354250, -.0389650205},
    {TrackedObject::mars, 2378495.0, -1.1119219621, -1.0963263014, .0049208507},
    {TrackedObject::mars, 2341970.0, -1.6387489524, .2507105242, .0465605913},
    {TrackedObject::mars, 2305445.0, -.8307668241, 1.4098595097, .0504536061},
    {TrackedObject::mars, 2268920.0, .6495258850, 1.3657302245, .0116922368},
    {TrackedObject::mars, 2232395.0, 1.3910394546, -.0543839267, -.0371012758},
    {TrackedObject::mars, 2195870.0, .3890073909, -1.3660431023, -.0383808949},
    {TrackedObject::mars, 2159345.0, -1.1440917096, -1.0595533316, .0082180884},
    {TrackedObject::mars, 2122820.0, -1.6278485157, .3060194814, .0494215740},
    {TrackedObject::jupiter, 2451545.0, 4.0011740268, 2.9385810077, -.1017837501},
    {TrackedObject::jupiter, 2415020.0, -3.0191224350, -4.4582563705, .0858641900},
    {TrackedObject::jupiter, 2378495.0, -.0180390004, 5.1317748839, -.0200448490},
    {TrackedObject::jupiter, 2341970.0, 1.2817318353, -5.0280079874, -.0091251590},
    {TrackedObject::jupiter, 2305445.0, -4.0547959775, 3.4799857072, .0779960099},
    {TrackedObject::jupiter, 2268920.0, 4.5891471727, -1.9870837931, -.0961092251},
    {TrackedObject::jupiter, 2232395.0, -5.4239396005, -.5085487291, .1247760378},
    {TrackedObject::jupiter, 2195870.0, 4.2423286340, 2.5898433579, -.1060307357},
    {TrackedObject::jupiter, 2159345.0, -3.3554806095, -4.2166702224, .0919417675},
    {TrackedObject::jupiter, 2122820.0, .4207861894, 5.1019591310, -.0280087663},
    {TrackedObject::saturn, 2451545.0, 6.4064068573, 6.5699929449, -.3690768029},
    {TrackedObject::saturn, 2415020.0, -.3695973750, -10.0582398188, .1916854382},
    {TrackedObject::saturn, 2378495.0, -5.6790910870, 7.1152478120, .0978521367},
    {TrackedObject::saturn, 2341970.0, 8.9934758992, -3.7883225437, -.2866389234},
    {TrackedObject::saturn, 2305445.0, -8.6570276346, -4.4809792498, .4216252073},
    {TrackedObject::saturn, 2268920.0, 5.0378574919, 7.5310625790, -.3348880611},
    {TrackedObject::saturn, 2232395.0, 1.2601620699, -10.0267935693, .1347052714},
    {TrackedObject::saturn, 2195870.0, -7.1628125747, 5.7482646991, .1724961738},
    {TrackedObject::saturn, 2159345.0, 9.3511669242, -2.1145906249, -.3231241535},
    {TrackedObject::saturn, 2122820.0, -7.9395559173, -5.8435867016, .4165601597},
    {TrackedObject::uranus, 2451545.0, 14.4318934159, -13.7343162527, -.2381421963},
    {TrackedObject::uranus, 2415020.0, -6.4810833337, -17.8526893406, .0177935238},
    {TrackedObject::uranus, 2378495.0, -18.2708335178, .9877655715, .2420344280},
    {TrackedObject::uranus, 2341970.0, -4.2214391936, 18.3160266384, .1247592568},
    {TrackedObject::uranus, 2305445.0, 16.1020987626, 11.4900726864, -.1664618891},
    {TrackedObject::uranus, 2268920.0, 17.7683247787, -9.2421595876, -.2680482375},
    {TrackedObject::uranus, 2232395.0, -.7868164612, -19.2532559478, -.0636424080},
    {TrackedObject::uranus, 2195870.0, -17.6539243375, -5.1636568776, .2124669126},
    {TrackedObject::uranus, 2159345.0, -9.8287104597, 15.7711888605, .1914817351},
    {TrackedObject::uranus, 2122820.0, 11.8546461039, 15.5595370553, -.0950189343},
    {TrackedObject::neptune, 2451545.0, 16.8121116576, -24.9916630908, .1272190171},
    {TrackedObject::neptune, 2415020.0, 1.5164557467, 29.8254538901, -.6491400216},
    {TrackedObject::neptune, 2378495.0, -20.3138943578, -22.4908255796, .9309151535},
    {TrackedObject::neptune, 2341970.0, 29.5022811950, 4.5987701114, -.7740507255},
    {TrackedObject::neptune, 2305445.0, -26.5823264272, 14.1935610229, .3196842255},
    {TrackedObject::neptune, 2268920.0, 11.1160686193, -28.0548309589, .3216732257},
    {TrackedObject::neptune, 2232395.0, 8.0214324006, 28.7234916080, -.7759058527},
    {TrackedObject::neptune, 2195870.0, -24.6234347578, -17.6514428046, .9297244003},
    {TrackedObject::neptune, 2159345.0, 29.8303563036, -2.0338910503, -.6441246887},
    {TrackedObject::neptune, 2122820.0, -22.7985170870, 19.5994768858, .1206374034},
};

} // namespace

// The check values are rounded to 10 decimals; the full series reproduce them to that rounding,
// so a dropped, misplaced or mistyped term of any size shows.
TEST(VSOP87Series, EveryPlanetMatchesTheAuthorsCheckValues) {
    // The dates run from t = 0 down to t = -0.9. At t = 0 the series with higher powers of t add
    // nothing, so it is the older rows that test them, and the more strongly the further back they
    // lie.
    for (const CheckRow& row : kAuthorsCheckValues) {
        const Xyz p = evaluate(tableOf(row.body), row.jd);
        // The trace holds until the end of the iteration and puts planet and date into the message
        // of the three checks below; without it a failure would show two numbers but not the row
        // they belong to.
        SCOPED_TRACE(trackedObjectName(row.body).toStdString() + " at JD " + std::to_string(row.jd));
        // Rounding to ten decimals can move a printed value by up to 0.5e-10; the extra 0.1e-10
        // leaves room for floating-point error in the long sum. A wider tolerance would begin to
        // hide small terms that are missing or wrong.
        EXPECT_NEAR(p.x, row.x, 0.6e-10);
        EXPECT_NEAR(p.y, row.y, 0.6e-10);
        EXPECT_NEAR(p.z, row.z, 0.6e-10);
    }
}

// Adds dates after J2000, which the check table above does not have. With positive t the odd
// powers change sign relative to the past, so an error that happens to cancel on one side need not
// cancel on the other.
TEST(VSOP87Series, TablePositionsGivenForMercuryVenusAndMars) {
    // Published to 9 and 10 decimals.
    Xyz mercury = evaluate(mercuryCoefficients(), 2460000.5);
    // The Mercury values have nine decimals, one fewer than the Mars values below, so the
    // tolerance is ten times wider: half a unit of the ninth decimal plus a small margin.
    EXPECT_NEAR(mercury.x, 0.101763649, 0.6e-9);
    EXPECT_NEAR(mercury.y, -0.441194461, 0.6e-9);
    EXPECT_NEAR(mercury.z, -0.045388777, 0.6e-9);

    // Here t is the series' own time in Julian millennia; the loops turn it into a Julian date,
    // and evaluate turns that back.
    struct Row {
        double t, x, y, z;
    };
    for (const Row& row :
         {Row{0.0, 1.3907159264, -0.0134157043, -0.0344677967}, Row{0.1, 0.6035100109, 1.3841620295, 0.0143450272},
          Row{-0.1, 0.4284332474, -1.3552354250, -0.0389650205}}) {
        // The inverse of the step in evaluate: t = 0.1 becomes JD 2488070.0 and t = -0.1 becomes
        // JD 2415020.0, the second date of the check table.
        const Xyz mars = evaluate(marsCoefficients(), 2451545.0 + row.t * 365250.0);
        EXPECT_NEAR(mars.x, row.x, 0.6e-10);
        EXPECT_NEAR(mars.y, row.y, 0.6e-10);
        EXPECT_NEAR(mars.z, row.z, 0.6e-10);
    }
    // NAN stands for an X that has no value to compare with. Y and Z are still checked in those
    // rows.
    for (const Row& row : {Row{0.0, -0.7183023, -0.0326546017, 0.0410142975},
                           Row{0.1, NAN, 0.2373631046, -0.0361294323}, Row{-0.1, NAN, -0.2033631151, -0.0430201136}}) {
        const Xyz venus = evaluate(venusCoefficients(), 2451545.0 + row.t * 365250.0);
        // The test for NAN has to come first: a comparison with NAN is false, so EXPECT_NEAR would
        // fail whatever the table gives.
        if (!std::isnan(row.x)) {
            // This X is given to seven decimals only. It differs from the ten-decimal value
            // -0.7183022797 by about 2e-8, which the tolerance used for Y and Z would reject.
            EXPECT_NEAR(venus.x, row.x, 1e-6);
        }
        EXPECT_NEAR(venus.y, row.y, 0.6e-10);
        EXPECT_NEAR(venus.z, row.z, 0.6e-10);
    }
}

// Checks the rectangular sum and the spherical result for the same date, so a fault in the
// conversion can be told from one in the table. X is negative and Y positive, which puts the
// longitude in the second quadrant: an arc tangent of Y/X that ignored the signs would give about
// -79.6° instead of 100.378°.
TEST(VSOP87Series, EarthAtJ2000GivesTheKnownPlace) {
    const Spherical earth = VSOP87::calculateFromXYZ(earthCoefficients(), 2451545.0);
    const Xyz p = evaluate(earthCoefficients(), 2451545.0);
    EXPECT_NEAR(p.x, -0.177135, 1e-6);
    EXPECT_NEAR(p.y, 0.967242, 1e-6);
    // Z is only -3.9e-6 AU, so the 1e-6 allowed for X and Y would accept an error of a quarter of
    // its size.
    EXPECT_NEAR(p.z, -0.0000039, 1e-7);
    EXPECT_NEAR(earth.radiusAu, 0.983328, 1e-6);
    EXPECT_NEAR(earth.longitudeDeg, 100.378, 1e-3);
}

// Every table: X, Y, Z (three coordinates by type), six series each, every non-empty series closed by
// exactly one all-zero term, and the first published term in place.
TEST(VSOP87Series, TablesHaveTheirShapeClosingTermsAndFirstTerms) {
    // The amplitude, phase and frequency of the first term of X at power 0, in that order.
    struct Anchor {
        TrackedObject body;
        double a, b, c;
    };
    const Anchor anchors[] = {
        {TrackedObject::mercury, 0.37546291728, 4.39651506942, 26087.9031415742},
        {TrackedObject::venus, 0.72211281391, 3.17575836361, 10213.285546211},
        {TrackedObject::earth, 0.99982928844, 1.75348568475, 6283.0758499914},
        {TrackedObject::mars, 1.51769936383, 6.20403346548, 3340.6124266998},
        {TrackedObject::jupiter, 5.19663470114, 0.59945082355, 529.6909650946},
        {TrackedObject::saturn, 9.51638335797, 0.87441380794, 213.299095438},
        {TrackedObject::uranus, 19.17370730359, 5.48133416489, 74.7815985673},
        {TrackedObject::neptune, 30.05890004476, 5.31211340029, 38.1330356378},
    };
    for (const Anchor& anchor : anchors) {
        const VSOP87SeriesTable& table = tableOf(anchor.body);
        SCOPED_TRACE(trackedObjectName(anchor.body).toStdString());
        for (const VSOP87Coordinate& coordinate : table) {
            // An ASSERT, so that a wrong count ends the test here; the checks after the loop index
            // series up to power 5 and rely on all six being present.
            ASSERT_EQ(coordinate.size(), 6u);
            for (const VSOP87Series& series : coordinate) {
                // An empty series has no closing term either, and calling back() on it would be
                // undefined. Uranus X at power 5 is such a case.
                if (series.empty()) continue;
                int zeros = 0;
                // All three numbers have to be zero for a term to count. A constant term has
                // frequency 0 as well, and may have phase 0, but its amplitude is not zero.
                for (const VSOP87Term& term : series)
                    zeros += term.amplitude == 0 && term.phase == 0 && term.frequency == 0;
                // The count finds a missing closing term (0) and a doubled one (2), but not one in
                // the wrong place; the checks on back() below make sure the series ends with
                // zeros.
                EXPECT_EQ(zeros, 1);
                EXPECT_EQ(series.back().amplitude, 0.0);
                EXPECT_EQ(series.back().frequency, 0.0);
            }
        }
        const VSOP87Term first = table[0][0][0];
        // Exact equality is right here because the coefficients are read and not computed. A
        // tolerance could let a wrong last digit through.
        EXPECT_EQ(first.amplitude, anchor.a);
        EXPECT_EQ(first.phase, anchor.b);
        EXPECT_EQ(first.frequency, anchor.c);
    }
    // The published Earth series hold more terms than some older counts (X t^0 843 + 1).
    EXPECT_EQ(earthCoefficients()[0][0].size(), 844u);
    // Empty means size 0, without even the closing term. The size of 4 for Jupiter below, on the
    // other hand, is three terms and the closing one.
    EXPECT_TRUE(uranusCoefficients()[0][5].empty());
    EXPECT_TRUE(neptuneCoefficients()[2][4].empty());
    EXPECT_EQ(jupiterCoefficients()[2][5].size(), 4u);
    // A constant term is summed like any other and ends nothing: Mercury's X t^0, third term.
    const VSOP87Term constant = mercuryCoefficients()[0][0][2];
    // With frequency 0 the argument of the cosine does not change with t, so the term shifts X by
    // a fixed amount. Code that took a zero frequency for the end of the series would lose this
    // term and all that follow it.
    EXPECT_EQ(constant.amplitude, 0.02625615963);
    EXPECT_EQ(constant.frequency, 0.0);
}

// The lists are compared in order, so the planets must come out from Mercury to Neptune and not
// merely be present.
TEST(VSOP87Coefficients, MapsTheEightPlanetsToTheOneTableEach) {
    const VSOP87CoefficientMap first = VSOP87Coefficients::coefficients();
    const VSOP87CoefficientMap second = VSOP87Coefficients::coefficients();
    EXPECT_EQ(first.keys(), QList<TrackedObject>({TrackedObject::mercury, TrackedObject::venus, TrackedObject::earth,
                                                  TrackedObject::mars, TrackedObject::jupiter, TrackedObject::saturn,
                                                  TrackedObject::uranus, TrackedObject::neptune}));
    // Compares addresses, not contents: the map must point at the very table the accessor returns.
    // The loop below asks the same of two separately fetched maps, which would fail if
    // coefficients() built new tables on each call.
    EXPECT_EQ(first.value(TrackedObject::earth), &earthCoefficients());
    for (TrackedObject body : first.keys())
        EXPECT_EQ(first.value(body), second.value(body));
    // Bodies without a series give a null pointer, so a caller can test the pointer and need not
    // ask for the key first.
    for (TrackedObject body : {TrackedObject::sun, TrackedObject::moon, TrackedObject::home, TrackedObject::none,
                               TrackedObject::star, TrackedObject::dso})
        EXPECT_EQ(first.value(body), nullptr);
}

// Terms the published series are recognised by: constant terms (frequency 0, phase 0 or the
// printed 3.14159265359) in their places, and the last published term of some series.
TEST(VSOP87Series, ConstantAndLastTermsInTheirPlaces) {
    // Names one term by planet, coordinate letter, power of t and place in the series, with the
    // three numbers expected there.
    struct Row {
        TrackedObject body;
        const char* coordinate;
        int power;
        int position; // from 1; −1 is the last published term, before the closing term
        double a, b, c;
    };
    const Row rows[] = {
        {TrackedObject::venus, "X", 0, 2, 0.00486448018, 0, 0},
        {TrackedObject::venus, "Y", 5, 3, 0.00000000018, 0, 0},
        {TrackedObject::venus, "Z", 3, 2, 0.00000013656, 3.14159265359, 0},
        {TrackedObject::mars, "X", 5, 10, 0.00000000087, 3.14159265359, 0},
        {TrackedObject::mars, "Y", 0, 3, 0.08655481102, 0, 0},
        {TrackedObject::jupiter, "X", 0, 2, 0.3666264232, 3.14159265359, 0},
        {TrackedObject::jupiter, "Z", 5, -1, 1.081e-8, 0.05498457769, 515.463871093},
        {TrackedObject::jupiter, "X", 0, -1, 3.73e-9, 1.51273456935, 9264.1099372412},
        {TrackedObject::saturn, "X", 0, 5, 0.04244797817, 0, 0},
        {TrackedObject::uranus, "X", 0, 2, 1.32272523872, 0, 0},
        {TrackedObject::uranus, "X", 4, 1, 6.2987e-7, 3.14159265359, 0},
        {TrackedObject::uranus, "Z", 3, -1, 4.869e-8, 4.99593945023, 11.0457002639},
        {TrackedObject::neptune, "Y", 1, 1, 0.00352947493, 3.14159265359, 0},
        {TrackedObject::neptune, "Z", 3, 1, 0.00000124222, 3.06928911462, 38.1330356378},
    };
    for (const Row& row : rows) {
        // The position of the letter in "XYZ" is the table index, so "Y" gives 1. Another letter
        // would give npos and index far outside the table; rows must keep to these three, and to
        // powers from 0 to 5.
        const VSOP87Series series = tableOf(row.body)[std::string_view("XYZ").find(row.coordinate[0])][row.power];
        // Position 1 becomes index 0. For -1 the closing term at size - 1 is skipped: Jupiter Z at
        // power 5 has size 4, so index 2 is its last real term.
        const std::size_t index = row.position > 0 ? row.position - 1 : series.size() - 2;
        SCOPED_TRACE(trackedObjectName(row.body).toStdString() + " " + row.coordinate + std::to_string(row.power));
        // Also catches a series too short for position -1: size() - 2 is unsigned and wraps to a
        // huge number, which stops the test here before the series is indexed.
        ASSERT_LT(index, series.size());
        EXPECT_EQ(series[index].amplitude, row.a);
        EXPECT_EQ(series[index].phase, row.b);
        EXPECT_EQ(series[index].frequency, row.c);
    }
    // A negative constant adds −A at every t: the printed phase is 2.07e-13 above π.
    EXPECT_EQ(std::cos(3.14159265359), -1.0);
}
