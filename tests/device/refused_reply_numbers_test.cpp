// Numbers off the sky in the telescope's replies (±1e300, ±inf, NaN, just past the range) through
// the real device client against the fake telescope: each is refused with one log line naming the
// reply and the value, what the client held stands, and nothing hangs.

#include "support/fake_vantrel_device_replies.h"
#include "support/hang_watchdog.h"
#include "support/role_link_fixture.h"

#include "models/mount_notifiers.h"
#include "platform/byte_codec.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace {

using Server = FakeVantrelAccessServer;

constexpr double kRefusedInf = std::numeric_limits<double>::infinity();
// NaN compares false with everything, so a check written as "below the minimum or above the
// maximum" lets it through. It needs its own case beside the infinities.
constexpr double kRefusedNaN = std::numeric_limits<double>::quiet_NaN();

// A value that must be refused, and how the log line shows it.
struct RefusedValue {
    double value;
    const char* shown;
};
const RefusedValue kRefusedNotFinite[] = {
    {1e300, "1e+300"}, {-1e300, "-1e+300"}, {kRefusedInf, "inf"}, {-kRefusedInf, "-inf"}, {kRefusedNaN, "nan"}};

class RefusedReplyNumbersTest : public RoleLinkFixture {
protected:
    // The mount notifiers are reached through free functions and outlive a fixture. They are reset
    // before and after each test, so that a slew or tracking state left by one cannot satisfy or
    // break the checks of another.
    void SetUp() override {
        RoleLinkFixture::SetUp();
        resetMountNotifiersForTests();
    }
    void TearDown() override {
        resetMountNotifiersForTests();
        RoleLinkFixture::TearDown();
    }

    // The server sends the reply; the client has handled it once the log line shows.
    void refusedWith(C command, const QByteArray& payload, const QString& line) {
        vantrel.send(Server::kMain, code(command), payload);
        EXPECT_TRUE(drive([&] { return logHas(line); })) << line.toStdString();
    }

    // Builds the expected line from its three parts, for example "TRACKED_OBJECT: RA 1e+300
    // refused".
    static QString refusal(const char* source, const char* what, const char* shown) {
        return QStringLiteral("%1: %2 %3 refused")
            .arg(QLatin1String(source), QLatin1String(what), QLatin1String(shown));
    }

    // As a member it lives from before SetUp until after TearDown, so the set-up and the
    // disconnect are covered as well as the test body.
    HangWatchdog watchdog;
};

TEST_F(RefusedReplyNumbersTest, APositionOffTheSkyLeavesTheLastOneStanding) {
    connectAsMaster();
    int positions = 0;
    QObject listener;
    // The lambda writes to a local counter. The listener is declared after that counter and so is
    // destroyed first, which ends the connection before the reference goes stale.
    QObject::connect(&client->pointing().positionUpdates(), &ChangeNotifier::changed, &listener, [&] { ++positions; });
    // A good position comes first, so that there is something to keep: RA 0 and Dec 20.25.
    // Negative zero equals zero in a comparison and so is not below the range.
    vantrel.send(Server::kMain, code(C::TRACKED_OBJECT), DeviceReplies::trackedObject(-0.0, 20.25, 45, 180, 0.0));
    ASSERT_TRUE(drive([&] { return positions == 1; }));
    EXPECT_EQ(client->state()->mountRaHours(), 0.0) << "-0 is a right ascension";

    struct Row {
        int field; // RA, Dec, altitude, azimuth, slew time
        const char* what;
    };
    const Row fields[] = {{0, "RA"}, {1, "Dec"}, {2, "altitude"}, {3, "azimuth"}, {4, "slew time"}};
    for (const Row& f : fields) {
        for (const RefusedValue& bad : kRefusedNotFinite) {
            // A finite slew time past a day is held to a day, not refused.
            if (f.field == 4 && std::isfinite(bad.value)) continue;
            // The other four figures are valid, so the refusal can only be due to the field under
            // test, and the line must name that field.
            double v[] = {3, 21, 40, 100, 12};
            v[f.field] = bad.value;
            resetDebugLogForTests();
            // These replies carry the text "Slewing" and mostly a slew time of 12, yet no slew may
            // be published: the notifier is checked for null at the end.
            refusedWith(C::TRACKED_OBJECT, DeviceReplies::trackedObject(v[0], v[1], v[2], v[3], v[4], "Slewing"),
                        refusal("TRACKED_OBJECT", f.what, bad.shown));
        }
    }
    // The range ends are 0 and 24 for RA and 90 either way for Dec; even -1e-9 is outside. The log
    // must print enough digits to tell the value from the limit: with six, 24.000001 would read as
    // 24.
    const RefusedValue justOutside[][2] = {{{24.000001, "24.000001"}, {-1e-9, "-1e-09"}},
                                           {{90.000001, "90.000001"}, {-90.5, "-90.5"}}};
    for (int field = 0; field < 2; ++field) {
        // The row number doubles as the field number: row 0 holds values for RA and row 1 for Dec.
        for (const RefusedValue& bad : justOutside[field]) {
            double v[] = {3, 21, 40, 100};
            v[field] = bad.value;
            resetDebugLogForTests();
            refusedWith(C::TRACKED_OBJECT, DeviceReplies::trackedObject(v[0], v[1], v[2], v[3]),
                        refusal("TRACKED_OBJECT", field == 0 ? "RA" : "Dec", bad.shown));
        }
    }
    // The count is still that of the first good reply, so none of the refused ones announced a
    // position.
    EXPECT_EQ(positions, 1);
    EXPECT_EQ(client->state()->mountDecDegrees(), 20.25);
    EXPECT_FALSE(client->pointing().lastGotoReply().value().has_value()) << "no GoTo reply was made of a refused one";
    EXPECT_EQ(mountSlewNotifier().value(), nullptr);
}

TEST_F(RefusedReplyNumbersTest, ATrackingStateOffTheSkyIsDropped) {
    connectAsMaster();
    int states = 0;
    QObject listener;
    QObject::connect(&serverTrackingStateNotifier(), &ChangeNotifier::changed, &listener, [&] { ++states; });
    // The reply carries two RA and Dec pairs. Both are checked and both are logged under the same
    // names, so the names repeat.
    const char* names[] = {"RA", "Dec", "RA", "Dec", "slew time"};
    for (int field = 0; field < 5; ++field) {
        for (const RefusedValue& bad : kRefusedNotFinite) {
            if (field == 4 && std::isfinite(bad.value)) continue;
            double v[] = {9.9, 69, 9.9, 69, 5};
            v[field] = bad.value;
            resetDebugLogForTests();
            refusedWith(C::GET_TRACKING_STATE,
                        DeviceReplies::trackingState({0x01, 1, "M81", v[0], v[1], v[2], v[3], v[4], {}}),
                        refusal("GET_TRACKING_STATE", names[field], bad.shown));
        }
    }
    resetDebugLogForTests();
    // Only the second pair is off here, at RA 25, and no slew time is sent. A good first pair does
    // not save the reply.
    refusedWith(C::GET_TRACKING_STATE, DeviceReplies::trackingState({0x01, 1, "M81", 9.9, 69, 25, 69, {}, {}}),
                refusal("GET_TRACKING_STATE", "RA", "25"));
    EXPECT_EQ(states, 0);
    EXPECT_EQ(serverTrackingStateNotifier().value(), nullptr);
    EXPECT_EQ(mountSlewNotifier().value(), nullptr);
    // The refused replies mostly carried 9.9, so finding it in the state would mean that a
    // position was stored before the checks were done.
    EXPECT_NE(client->state()->mountRaHours(), 9.9) << "a refused synced state stores no pointing";
}

TEST_F(RefusedReplyNumbersTest, AMountStatusPastTheRangeKeepsThePosition) {
    connectAsMaster();
    // The held position is set directly, without a reply. Each row below has one bad figure and
    // one good one; storing the good half alone would show, since RA 5 differs from the 5.5 held.
    client->state()->updateMountStatus(5.5, 10);
    const std::pair<double, double> rows[] = {{24.5, 10}, {-0.5, 10}, {5, 90.5}, {5, -2000}};
    for (const auto& [ra, dec] : rows) {
        resetDebugLogForTests();
        vantrel.send(Server::kMain, code(C::MOUNT_GET_STATUS), DeviceReplies::mountStatus(1, ra, dec, 4000, 2000));
        // The prefix is enough here, as the rows do not list how their values are printed. The
        // second check rules out that the status was also taken.
        EXPECT_TRUE(drive([&] { return logHas("MOUNT_GET_STATUS: "); })) << ra << " " << dec;
        EXPECT_FALSE(logHas("Essential mount status updated"));
    }
    EXPECT_EQ(client->state()->mountRaHours(), 5.5);
    EXPECT_EQ(client->state()->mountDecDegrees(), 10);
}

TEST_F(RefusedReplyNumbersTest, ASolutionOffTheSkyIsAFailedSolve) {
    connectAsMaster();
    VantrelState& state = *client->state();
    state.updateMountStatus(5.5, -20.25);
    struct Row {
        double ra, dec;
        const char* line;
    };
    const Row rows[] = {
        {1e300, 10, "PLATE_SOLVE: RA 1e+300 refused"},      {kRefusedInf, 10, "PLATE_SOLVE: RA inf refused"},
        {-kRefusedInf, 10, "PLATE_SOLVE: RA -inf refused"}, {kRefusedNaN, 10, "PLATE_SOLVE: RA nan refused"},
        {24.25, 10, "PLATE_SOLVE: RA 24.25 refused"},       {5, 91, "PLATE_SOLVE: Dec 91 refused"},
        {5, -1e300, "PLATE_SOLVE: Dec -1e+300 refused"}};
    for (const Row& row : rows) {
        resetDebugLogForTests();
        // The row is copied into the reply function, because that function stays installed after
        // this pass of the loop has ended.
        vantrel.setReply(code(C::PLATE_SOLVE), [row](const QByteArray&) {
            return DeviceReplies::plateSolve(0, true, row.ra, row.dec, "solved");
        });
        // The reply itself reports code 0 and success, so the failure comes from the range check
        // alone. The client then puts its own message and a code other than 0 in place of the
        // device's.
        EXPECT_FALSE(finish(client->site().plateSolve(true))) << row.line;
        EXPECT_TRUE(logHas(row.line)) << row.line;
        EXPECT_EQ(state.plateSolveMessage(), "solution out of range");
        EXPECT_NE(state.plateSolveCode(), 0);
        EXPECT_EQ(state.plateSolveRaHours(), 0);
        // The solve must not move the mount's position: it keeps the 5.5 set at the start.
        EXPECT_EQ(state.mountRaHours(), 5.5);
    }
    // A failed solve with figures off the sky keeps the device's reason.
    vantrel.setReply(code(C::PLATE_SOLVE), [](const QByteArray&) {
        // The device already reports a failure with code 3, so the bad figures must not replace
        // its reason with the out-of-range message. The infinite capture time is stored as 0.
        return DeviceReplies::plateSolve(3, false, kRefusedNaN, kRefusedNaN, "no stars", kRefusedInf);
    });
    EXPECT_FALSE(finish(client->site().plateSolve(false)));
    EXPECT_EQ(state.plateSolveMessage(), "no stars");
    EXPECT_EQ(state.plateSolveCode(), 3);
    EXPECT_EQ(state.plateSolveCaptureUnixSec(), 0);

    // A good solution with a field of view or capture time off its range keeps its place, without
    // that figure.
    vantrel.setReply(code(C::PLATE_SOLVE), [](const QByteArray&) {
        QByteArray reply = DeviceReplies::plateSolve(0, true, 5.6, -20.1, "solved", -kRefusedInf);
        ByteWriter fov(Endian::Little);
        fov.f64(kRefusedNaN);
        // Eight bytes are replaced by eight, so the reply keeps its length and the fields behind
        // this one stay where the client reads them.
        reply.replace(36, 8, fov.take()); // the solver's field of view
        return reply;
    });
    resetDebugLogForTests();
    EXPECT_TRUE(finish(client->site().plateSolve(false)));
    EXPECT_EQ(state.plateSolveRaHours(), 5.6);
    EXPECT_EQ(state.plateSolveFov(), 0);
    // The other field of view in the same reply is kept, so a bad figure costs only itself. RA and
    // Dec are different: without them there is no solution.
    EXPECT_EQ(state.plateSolveMountFov(), 1.25);
    EXPECT_EQ(state.plateSolveCaptureUnixSec(), 0);
    EXPECT_TRUE(logHas("PLATE_SOLVE: FOV nan refused"));
    EXPECT_TRUE(logHas("PLATE_SOLVE: capture time -inf refused"));
}

TEST_F(RefusedReplyNumbersTest, APolarTurnWithAWaitOffTheClockIsABadResponse) {
    connectAsMaster();
    // Beside the values that are not usable numbers at all, the list has a negative wait and one
    // just over an hour, 3601 s, so both ends of the range are tested.
    for (const RefusedValue& bad :
         {RefusedValue{1e300, "1e+300"}, RefusedValue{kRefusedInf, "inf"}, RefusedValue{kRefusedNaN, "nan"},
          RefusedValue{-5, "-5"}, RefusedValue{3601, "3601"}}) {
        resetDebugLogForTests();
        vantrel.setReply(code(C::POLAR_ALIGN_ROTATE),
                         [bad](const QByteArray&) { return DeviceReplies::polarAlignRotate(0, bad.value, "turning"); });
        const PolarAlignRotation turned = finish(client->site().polarAlignRotate(5));
        EXPECT_FALSE(turned.ok) << bad.shown;
        // The reply said "turning"; that text is dropped with the wait. Taking the reply as good
        // would leave the caller waiting for a time that makes no sense.
        EXPECT_EQ(turned.message, "bad response");
        EXPECT_TRUE(logHas(refusal("POLAR_ALIGN_ROTATE", "wait", bad.shown))) << bad.shown;
    }
    // No slew was announced either, so a refused wait cannot keep the controls locked.
    EXPECT_EQ(mountSlewNotifier().value(), nullptr);
}

TEST_F(RefusedReplyNumbersTest, ASiteOffTheGlobeGivesTheRelayHint) {
    accounts.setSetups(QJsonArray{QJsonObject{{"id", "scope-7"}, {"name", "Roof"}}});
    accounts.setRelayTarget("scope-7", 5556, vantrel.tcpPort(Server::kBroadcast));
    accounts.setRelayTarget("scope-7", 5555, vantrel.tcpPort(Server::kMain));
    client->connection().saveConnectionSettings(QStringLiteral("relay:scope-7"));
    // The hint lies south of the equator while the replies lie north or are not numbers, so the
    // latitude alone tells which source was used.
    client->connection().setRelaySiteHint(-33.9, 18.4, 20);
    connectAsViewer();
    struct Row {
        double latitude, longitude, elevation, offset;
        const char* line;
    };
    // Each row spoils one figure of an otherwise good site: just past 90 and 180 degrees, an
    // elevation of 1e300 and a UTC offset of 14.5 hours among them.
    const Row rows[] = {{kRefusedNaN, 13.4, 34, 2, "LOCATION_AND_TIME: latitude nan refused"},
                        {90.5, 13.4, 34, 2, "LOCATION_AND_TIME: latitude 90.5 refused"},
                        {52.5, -kRefusedInf, 34, 2, "LOCATION_AND_TIME: longitude -inf refused"},
                        {52.5, 180.5, 34, 2, "LOCATION_AND_TIME: longitude 180.5 refused"},
                        {52.5, 13.4, 1e300, 2, "LOCATION_AND_TIME: elevation 1e+300 refused"},
                        {52.5, 13.4, 34, kRefusedNaN, "LOCATION_AND_TIME: UTC offset nan refused"},
                        {52.5, 13.4, 34, 14.5, "LOCATION_AND_TIME: UTC offset 14.5 refused"}};
    for (const Row& row : rows) {
        resetDebugLogForTests();
        vantrel.setReply(code(C::LOCATION_AND_TIME), [row](const QByteArray&) {
            return DeviceReplies::site(1, row.latitude, row.longitude, row.elevation, row.offset);
        });
        const std::optional<ObserverSite> site = finish(client->site().fetchObserverSite());
        ASSERT_TRUE(site.has_value()) << row.line;
        // In most rows the reply's latitude of 52.5 is itself valid, yet the hint's is returned.
        // The site is taken whole or not at all, so good and bad figures are not mixed.
        EXPECT_EQ(site->latitude, -33.9) << row.line;
        EXPECT_TRUE(logHas(row.line)) << row.line;
    }
}

} // namespace
