// What the ephemeris page's views read of its state: the telescope cone's target and its take-over
// of a running slew, the home preview's hour angle, and the parsing of the server's GoTo text.

#include "ephemeris_fixture.h"

#include "astronomy/angle_reduction.h"
#include "astronomy/polar_align_math.h"
#include "astronomy/time_scales.h"
#include "planner/ephemeris_cone_seed.h"
#include "planner/ephemeris_routines.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

ServerTrackingStatePtr serverState(double pointingRa, double pointingDec, double targetRa, QString message) {
    ServerTrackingState s;
    s.pointingRa = pointingRa;
    s.pointingDec = pointingDec;
    s.targetRa = targetRa;
    s.message = std::move(message);
    return std::make_shared<const ServerTrackingState>(s);
}

void announceSlew(int seconds) {
    mountSlewNotifier().setValue(std::make_shared<const MountSlew>(MountSlew{DateTime::now(), std::chrono::seconds(seconds)}));
}

} // namespace

TEST(GotoStatusOriginTest, ParsesBothGroupsWithCheckedConversions) {
    const QString longDigits = QString(400, QLatin1Char('9'));
    struct Row {
        QString text;
        std::optional<GotoStatusOrigin> expected;
    };
    const std::vector<Row> rows{
        {QStringLiteral("GoTo M31 from RA=23.50h wait 42s"), GotoStatusOrigin{23.5, 42}},
        {QStringLiteral("wait 7s, slewing from RA=-1.25h"), GotoStatusOrigin{-1.25, 7}},
        {QStringLiteral("from RA=5h wait 10s, then from RA=7h wait 3s"), GotoStatusOrigin{5, 10}},
        {QStringLiteral("from RA=2.0h wait 3600s"), GotoStatusOrigin{2, 3600}},
        {QStringLiteral("from RA=23.50h wait 0s"), std::nullopt},
        {QStringLiteral("from RA=23.50h"), std::nullopt},
        {QStringLiteral("wait 42s"), std::nullopt},
        {QStringLiteral("From RA=23.50h wait 42s"), std::nullopt},
        // The pattern admits what is no number: a lone sign, two decimal points.
        {QStringLiteral("from RA=-h wait 42s"), std::nullopt},
        {QStringLiteral("from RA=1.2.3h wait 42s"), std::nullopt},
        // An overflowing origin, an overflowing wait, a wait no slew of the mount takes.
        {QStringLiteral("from RA=") + longDigits + QStringLiteral("h wait 42s"), std::nullopt},
        {QStringLiteral("from RA=1h wait ") + longDigits + QStringLiteral("s"), std::nullopt},
        {QStringLiteral("from RA=1h wait 3601s"), std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(parseGotoStatusOrigin(row.text), row.expected) << row.text.toStdString();
}

TEST(ConeSeedTest, StartsFromTheTextsOriginWhenThePointingSaysNothing) {
    const auto seed = [](ServerTrackingStatePtr server, std::optional<double> target = -6.0, bool ticked = true,
                         int remaining = 30) {
        return coneSeedFromLiveSlew({remaining, server.get(), ticked, 2.0, target});
    };
    const QString text = QStringLiteral("Slewing from RA=23.50h wait 42s");
    // Pointing at the target: from 2 - 23.5 = -21.5 h, that is 2.5 h, over 42 s in all.
    EXPECT_EQ(seed(serverState(5, 10, 5, text)), (ConeSeed{30, 2.5, 42}));
    // Across 0 h the pointing is 0.02 h from the target: still the same place.
    EXPECT_EQ(seed(serverState(23.99, 10, 0.01, text)), (ConeSeed{30, 2.5, 42}));
    // No pointing reported, or one that is not a number.
    EXPECT_EQ(seed(serverState(0, 0, 5, text)), (ConeSeed{30, 2.5, 42}));
    EXPECT_EQ(seed(serverState(kNaN, 10, 5, text)), (ConeSeed{30, 2.5, 42}));
    EXPECT_EQ(seed(serverState(0, 0, 5, QStringLiteral("from RA=23.50h wait 0s"))), std::nullopt);
    EXPECT_EQ(seed(serverState(kNaN, 10, 5, QString())), std::nullopt);
    // Elsewhere: from the pointing itself, the whole length unknown; a target that is not a number
    // leaves only the pointing.
    EXPECT_EQ(seed(serverState(1, 10, 5, text)), (ConeSeed{30, 1.0, std::nullopt}));
    EXPECT_EQ(seed(serverState(1, 10, kNaN, text)), (ConeSeed{30, 1.0, std::nullopt}));
    EXPECT_EQ(seed(serverState(14.5, 10, 5, text)), (ConeSeed{30, 11.5, std::nullopt}));
    EXPECT_EQ(seed(serverState(14, 10, 5, text)), (ConeSeed{30, 12.0, std::nullopt}));
    // Nothing to take over.
    EXPECT_EQ(seed(nullptr), std::nullopt);
    EXPECT_EQ(seed(serverState(1, 10, 5, text), std::nullopt), std::nullopt);
    EXPECT_EQ(seed(serverState(1, 10, 5, text), kNaN), std::nullopt);
    EXPECT_EQ(seed(serverState(1, 10, 5, text), -6.0, false), std::nullopt);
    EXPECT_EQ(seed(serverState(1, 10, 5, text), -6.0, true, 0), std::nullopt);
}

TEST(ConeSeedTest, ClosedHoursKeepBothHalfTurns) {
    EXPECT_DOUBLE_EQ(coneSeedClosedHours(-12), -12);
    EXPECT_DOUBLE_EQ(coneSeedClosedHours(-36), -12);
    EXPECT_DOUBLE_EQ(coneSeedClosedHours(12), 12);
    EXPECT_DOUBLE_EQ(coneSeedClosedHours(36), 12);
    EXPECT_DOUBLE_EQ(coneSeedClosedHours(-35), -11);
    const double far = coneSeedClosedHours(1e300);
    EXPECT_TRUE(far >= -12 && far <= 12) << far;
    EXPECT_TRUE(std::isnan(coneSeedClosedHours(-std::numeric_limits<double>::infinity())));
}

using EphemerisPageViewsTest = EphemerisFixture;

TEST_F(EphemerisPageViewsTest, TheConeAimsAtTheTrackedBodysHourAngle) {
    EphemerisScreenState& engine = initializedEngine();
    clock.advance(1350 + 1000);
    ASSERT_TRUE(engine.context().homeSnapshotReady);
    EXPECT_EQ(engine.telescopeTargetHA(), -6.0);
    mountSideNotifier().setValue(MountSide::west);
    EXPECT_EQ(engine.telescopeTargetHA(), 6.0);

    const auto tracked = [&](TrackedObjectUpdate change) {
        engine.updateTrackedObject(change);
        clock.advance(1000);
        return engine.telescopeTargetHA();
    };
    EXPECT_EQ(tracked(tracking(TrackedObject::none)), std::nullopt);
    EXPECT_EQ(tracked(tracking(TrackedObject::earth)), std::nullopt);
    EXPECT_EQ(tracked(tracking(TrackedObject::sun)), engine.sunMoon().sun().ha);
    EXPECT_TRUE(engine.sunMoon().sun().ha.has_value());
    EXPECT_EQ(tracked(tracking(TrackedObject::moon)), engine.sunMoon().moon().ha);
    const std::optional<double> saturn = tracked(tracking(TrackedObject::saturn));
    ASSERT_TRUE(saturn);
    EXPECT_EQ(saturn, engine.planets().hourAngle(TrackedObject::saturn));
    TrackedObjectUpdate star = tracking(TrackedObject::star);
    star.starName = QStringLiteral("Vega");
    star.starRA = 18.6156;
    star.starDec = 38.78;
    const std::optional<double> vega = tracked(star);
    ASSERT_TRUE(vega);
    const RaDec ofDate =
        precessJ2000ToDate(18.6156, 38.78, EphemerisRoutines::calculateJulianDate(engine.context().currentTime));
    EXPECT_NEAR(*vega, std::fmod(engine.context().lst - ofDate.raHours + 24, 24), 1e-9);
}

TEST_F(EphemerisPageViewsTest, TheHomePreviewsHourAngleStaysWithinTwelveHours) {
    const auto previewAt = [&](double lst, double ra) {
        EphemerisScreenInputs inputs;
        EphemerisScreenState& display = startPage(inputs);
        CelestialPositions p = snapshotAt(DateTime::nowUtc(), TrackedObject::home);
        p.currentLst = lst;
        positions.setValue(CelestialPositions::make(p));
        clock.advance(0);
        EXPECT_EQ(display.homeMessierHA(), std::nullopt);
        display.onHomePreviewSelected(QStringLiteral("M31"), ra);
        return display.homeMessierHA();
    };
    EXPECT_EQ(previewAt(2, 22), 4.0);
    EXPECT_EQ(previewAt(23, 10), -11.0);
    EXPECT_EQ(previewAt(23, kNaN), std::nullopt);
}

// The engine's start-up sidereal time is already that of the adopted instant, so "not 0" says
// nothing: the take-over waits for the first tick.
TEST_F(EphemerisPageViewsTest, ARunningSlewIsTakenOverOnlyOnceTheClockHasTicked) {
    serverTrackingStateNotifier().setValue(serverState(0, 0, 0, QStringLiteral("Slewing from RA=23.50h wait 42s")));
    announceSlew(42);
    EphemerisScreenState& engine = initializedEngine();
    EXPECT_NE(engine.context().lst, 0.0);
    EXPECT_FALSE(engine.hasTicked());
    EXPECT_EQ(engine.liveSlewConeSeed(), std::nullopt);
    clock.advance(1349);
    EXPECT_EQ(engine.liveSlewConeSeed(), std::nullopt) << "the first tick is still to come";
    clock.advance(1);
    ASSERT_TRUE(engine.hasTicked());
    const std::optional<ConeSeed> seed = engine.liveSlewConeSeed();
    ASSERT_TRUE(seed);
    EXPECT_EQ(seed->remainingSeconds, mountSlewNotifier().value()->remainingSeconds());
    EXPECT_EQ(seed->totalSeconds, 42);
    EXPECT_NEAR(seed->startHA, signedHourAngle(engine.context().lst, 23.5), 1e-12);
    clock.advance(41000);
    EXPECT_EQ(engine.liveSlewConeSeed(), std::nullopt) << "the slew has run out";

    // A display's clock is the engine's: it counts as ticked once it has copied a snapshot.
    EphemerisScreenState& display = startPage(EphemerisScreenInputs{});
    EXPECT_FALSE(display.hasTicked());
    clock.advance(0);
    EXPECT_TRUE(display.hasTicked());
}
