// Numbers no sky can hold, given to the ephemeris page from outside the engine (the tracked object,
// a published snapshot, the site): each is refused with a log line, what the page had stays, and
// the page keeps ticking. A watchdog fails a test that does not return.

#include "ephemeris_fixture.h"

#include "support/hang_watchdog.h"
#include "support/log_lines.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN fails every ordered comparison, so a range check written as "below the low end or above the
// high end" would let it through. That is why it stands in both tables beside the infinities.
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

// The label goes into the failure messages, so a failing round of a loop can be told from the
// others.
struct BadNumber {
    const char* label;
    double value;
};
// Values beyond any range, and those just past an end of right ascension's and declination's.
const BadNumber kBadRa[] = {{"1e300", 1e300},     {"-1e300", -1e300}, {"inf", kInf},    {"-inf", -kInf},
                            {"NaN", kNotANumber}, {"24+", 24.000001}, {"0-", -0.000001}};
const BadNumber kBadDec[] = {
    {"1e300", 1e300}, {"-inf", -kInf}, {"NaN", kNotANumber}, {"90+", 90.000001}, {"-90-", -90.000001}};

// Builds a complete star change, name included, so that a caller can spoil one coordinate and
// leave nothing else to refuse.
TrackedObjectUpdate trackingStar(double ra, double dec) {
    TrackedObjectUpdate change;
    change.trackedObject = TrackedObject::star;
    change.starName = QStringLiteral("Test star");
    change.starRA = ra;
    change.starDec = dec;
    return change;
}

} // namespace

using OutOfRangeInputsTest = EphemerisFixture;

TEST_F(OutOfRangeInputsTest, ATrackedObjectOffTheSkyIsRefusedAndTheEngineKeepsTicking) {
    HangWatchdog watchdog;
    EphemerisScreenState& engine = initializedEngine();
    // The baseline of the test: each refused change has to leave exactly these two numbers, hence
    // the plain equality on doubles further down.
    engine.updateTrackedObject(trackingStar(6.7525, -16.7161));
    ASSERT_EQ(engine.context().trackedObject, TrackedObject::star);
    // Sends one bad change, runs a second of ticks and looks at both coordinates and the log. The
    // log keeps growing through the loops, so the count is taken before the change and must rise
    // by exactly one; two lines would mean the same refusal was reported again by the tick.
    const auto check = [&](const char* label, TrackedObjectUpdate change, const char* field) {
        const qsizetype logged = loggedLines(QStringLiteral("Ephemeris tracked object: ") + field).size();
        engine.updateTrackedObject(change);
        clock.advance(1000);
        EXPECT_EQ(engine.fixedObjects().star().ra, 6.7525) << field << " " << label;
        EXPECT_EQ(engine.fixedObjects().star().dec, -16.7161) << field << " " << label;
        EXPECT_EQ(loggedLines(QStringLiteral("Ephemeris tracked object: ") + field).size(), logged + 1)
            << field << " " << label;
    };
    // The good partner coordinate (10.0 here, 3.0 in the next loop) differs from the baseline on
    // purpose. A change taken by halves, with the bad right ascension dropped but the declination
    // stored, would show as 10.0 instead of -16.7161.
    for (const BadNumber& bad : kBadRa)
        check(bad.label, trackingStar(bad.value, 10.0), "starRA");
    for (const BadNumber& bad : kBadDec)
        check(bad.label, trackingStar(3.0, bad.value), "starDec");
    // This change also switches the kind of object, so it tests more than the coordinates: the
    // engine must still track the star afterwards.
    TrackedObjectUpdate dso = tracking(TrackedObject::dso);
    dso.dsoRA = kInf;
    dso.dsoDec = 10.0;
    check("inf", dso, "dsoRA");
    EXPECT_EQ(engine.context().trackedObject, TrackedObject::star) << "the refused change is dropped whole";

    // Minus zero is zero: taken, and its events computed.
    engine.updateTrackedObject(trackingStar(-0.0, 20.0));
    clock.advance(1000);
    // Zero of either sign passes, since -0.0 == 0.0; what counts is that 6.7525 has been replaced.
    EXPECT_EQ(engine.fixedObjects().star().ra, 0.0);
    // One event of the three is enough to show that the computation ran with the new place.
    EXPECT_TRUE(engine.fixedObjects().star().riseTime || engine.fixedObjects().star().setTime ||
                engine.fixedObjects().star().transitTime);
}

TEST_F(OutOfRangeInputsTest, ADisplayRefusesASnapshotOffTheSkyAndKeepsThePreviousOne) {
    HangWatchdog watchdog;
    EphemerisScreenState& display = startPage(altAzDisplayInputs());
    clock.advance(0);
    CelestialPositions good = snapshotAt(DateTime::nowUtc(), TrackedObject::star);
    good.starName = QStringLiteral("Sirius");
    good.starRA = 6.7525;
    good.starDec = -16.7161;
    positions.setValue(CelestialPositions::make(good));
    // Without this the refusals below would prove nothing, as a display that takes no snapshot at
    // all would keep its old values too.
    ASSERT_EQ(display.fixedObjects().star().ra, 6.7525);
    // The sidereal time serves as the mark of a whole snapshot: every bad one in the loop carries
    // another value, so a display that took any of it up to that field is caught.
    const double lst = display.context().lst;

    using Field = std::optional<double> CelestialPositions::*;
    // Pointers to members let one loop spoil each of these optional fields. Fields of another type
    // do not fit the alias and are tried one by one after the loop.
    const std::pair<const char*, Field> fields[] = {
        {"starRA", &CelestialPositions::starRA},
        {"dsoRA", &CelestialPositions::dsoRA},
        {"serverTrackedObjectDec", &CelestialPositions::serverTrackedObjectDec}};
    for (const auto& [name, field] : fields) {
        for (const BadNumber& bad : kBadRa) {
            // The table is made for right ascension, and two of its values, 24.000001 and
            // -0.000001, are sound declinations. NaN is not skipped, because abs(NaN) < 90 is
            // false.
            if (std::string(name) == "serverTrackedObjectDec" && std::abs(bad.value) < 90) continue;
            CelestialPositions snapshot = good;
            // The wrap keeps the shifted time below 24 (23.5 gives 0.5), so the planted field is
            // the only thing wrong with the snapshot.
            snapshot.currentLst = std::fmod(lst + 1, 24);
            snapshot.*field = bad.value;
            const qsizetype logged = loggedLines(QStringLiteral("Ephemeris snapshot: ") + name).size();
            positions.setValue(CelestialPositions::make(snapshot));
            clock.advance(1000);
            EXPECT_EQ(display.context().lst, lst) << name << " " << bad.label;
            EXPECT_EQ(display.fixedObjects().star().ra, 6.7525) << name << " " << bad.label;
            EXPECT_EQ(loggedLines(QStringLiteral("Ephemeris snapshot: ") + name).size(), logged + 1)
                << name << " " << bad.label << ": logged once, though every listener looked";
        }
    }
    // A plain number field and a planet's value are checked as well.
    CelestialPositions moonOff = good;
    moonOff.moonDec = -kInf;
    positions.setValue(CelestialPositions::make(moonOff));
    CelestialPositions planetOff = good;
    planetOff.planetaryRA[TrackedObject::mars] = 1e300;
    positions.setValue(CelestialPositions::make(planetOff));
    // A Moon wider than a degree would have the charts draw a disc the size of the sky.
    CelestialPositions moonWide = good;
    moonWide.moonSemiDiameter = 180;
    positions.setValue(CelestialPositions::make(moonWide));
    // The clock has not moved since these three were published, so the refusals must be logged as
    // the value is set and not at a later tick. The text holds field and value, which tells the
    // three apart.
    EXPECT_EQ(loggedLines(QStringLiteral("Ephemeris snapshot: moonDec -inf refused")).size(), 1);
    EXPECT_EQ(loggedLines(QStringLiteral("Ephemeris snapshot: planetaryRA mars 1e+300 refused")).size(), 1);
    EXPECT_EQ(loggedLines(QStringLiteral("Ephemeris snapshot: moonSemiDiameter 180 refused")).size(), 1);
    EXPECT_EQ(display.context().lst, lst);

    // A sound snapshot after them is taken again.
    CelestialPositions next = good;
    next.currentLst = std::fmod(lst + 2, 24);
    positions.setValue(CelestialPositions::make(next));
    // Refusals must not shut the display off. The step of two hours differs from the one hour of
    // the refused snapshots, so this value can only come from the sound one.
    EXPECT_EQ(display.context().lst, next.currentLst);
}

TEST_F(OutOfRangeInputsTest, AnEngineBuiltWithASiteOffTheGlobeWaitsForASoundOne) {
    HangWatchdog watchdog;
    // Each pair has one bad half and one sound half, so that both halves are seen to be checked.
    const std::pair<double, double> sites[] = {
        {kNotANumber, 50}, {10, 1e300}, {-kInf, 50}, {360.000001, 50}, {10, -90.000001}};
    for (const auto& [longitude, latitude] : sites) {
        const qsizetype logged = loggedLines(QStringLiteral("Ephemeris site: ")).size();
        EphemerisScreenState& engine = startPage(engineInputs(longitude, latitude));
        clock.advance(1000);
        // A site is adopted whole or not at all: for {NaN, 50} the latitude must stay 0 as well,
        // although 50 alone would be fine.
        EXPECT_EQ(engine.context().longitude, 0.0) << longitude << " " << latitude;
        EXPECT_EQ(engine.context().latitude, 0.0) << longitude << " " << latitude;
        EXPECT_EQ(loggedLines(QStringLiteral("Ephemeris site: ")).size(), logged + 1);
        // The frame's late start-up brings the sound site, which is adopted.
        engine.updateInputs(engineInputs(10, 50));
        clock.advance(1000);
        EXPECT_EQ(engine.context().longitude, 10.0);
        EXPECT_EQ(engine.context().latitude, 50.0);
        // The next site gets a page of its own, so that the log count and the adopted site of this
        // round do not mix with it.
        pages.clear();
    }
}
