// Site, time, plate solving, the polar-alignment turn and small-body tracks through the real
// device client, against the fake telescope on loopback and the manual clock.

#include "support/fake_vantrel_device_replies.h"
#include "support/payload_bytes.h"
#include "support/role_link_fixture.h"

#include "astronomy/site_clock.h"
#include "models/mount_notifiers.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtEndian>

namespace {

using Server = FakeVantrelAccessServer;

// The fields hold different values, so a swapped pair in the payload would be noticed, and the
// time ends in 123 ms to show that milliseconds survive.
LocationAndTime somewhere() {
    LocationAndTime values;
    values.latitude = 47.37;
    values.longitude = 8.54;
    values.altitude = 408;
    values.timestampMs = 1'735'689'600'123;
    values.timezoneOffsetHours = 1;
    values.pressureHpa = 965.5;
    values.temperatureC = 4.5;
    return values;
}

// The site clock and the mount notifiers are global and outlive a test, so they are reset both
// before and after it. Otherwise an offset or a slew left by one test could decide the outcome of
// another.
class SiteTest : public RoleLinkFixture {
protected:
    void SetUp() override {
        RoleLinkFixture::SetUp();
        resetMountNotifiersForTests();
        SiteClock::setOffsetHours(std::nullopt);
        // Connects the client's hook to the real SiteClock, so the tests can read back what the
        // client adopted.
        client->hooks().siteClock.setSiteClockOffset = [](std::optional<double> hours) { SiteClock::setOffsetHours(hours); };
        // Records the on and off requests for guider frames in order; the sequence matters as much
        // as the number.
        client->hooks().guider.manageGuiderImageRequests = [this](bool on) { frameRequests << on; };
    }
    void TearDown() override {
        SiteClock::setOffsetHours(std::nullopt);
        resetMountNotifiersForTests();
        RoleLinkFixture::TearDown();
    }

    // Saves a relay address whose two ports lead back to the fake server. Saving is enough to make
    // the telescope count as online, even without a connection, and the clock test relies on that.
    void goOnline() {
        accounts.setSetups(QJsonArray{QJsonObject{{"id", "scope-7"}, {"name", "Roof"}}});
        accounts.setRelayTarget("scope-7", 5556, vantrel.tcpPort(Server::kBroadcast));
        accounts.setRelayTarget("scope-7", 5555, vantrel.tcpPort(Server::kMain));
        client->connection().saveConnectionSettings(QStringLiteral("relay:scope-7"));
    }

    // Answers each plate solve with this payload once it is asked for.
    void solveAnswers(QByteArray reply) {
        // The reply is captured by value because the handler runs long after this function has
        // returned.
        vantrel.setReply(code(C::PLATE_SOLVE), [reply](const QByteArray&) { return reply; });
    }

    QList<bool> frameRequests;
};

TEST_F(SiteTest, AViewersPushSendsNothingAndTheMastersIsFiftySixBytes) {
    connectAsViewer();
    // A viewer gets true although nothing is sent: skipping the push counts as success, so callers
    // cannot tell from the result that data went out.
    EXPECT_TRUE(client->site().sendLocationAndTime(somewhere()));
    EXPECT_TRUE(logHas("LOCATION_AND_TIME skipped - not master (Pi keeps cached observer site)"));
    runFor(500);
    EXPECT_TRUE(payloadsOf(C::LOCATION_AND_TIME).isEmpty());

    // The viewer session has to end before the fixture connects again in the other role.
    client->connection().disconnect();
    connectAsMaster();
    vantrel.setReply(code(C::LOCATION_AND_TIME), [](const QByteArray&) { return QByteArray(1, '\x01'); });
    EXPECT_TRUE(client->site().sendLocationAndTime(somewhere()));
    ASSERT_TRUE(drive([&] { return logHas("Location and time data received successfully by server"); }));
    ASSERT_EQ(payloadsOf(C::LOCATION_AND_TIME).size(), 1);
    const QByteArray push = payloadsOf(C::LOCATION_AND_TIME)[0];
    ASSERT_EQ(push.size(), 56);
    // This is the order on the wire, not that of the struct: pressure and temperature come before
    // the UTC offset. Seven doubles of 8 bytes make the 56, and the time fits exactly into a
    // double because it is far below 2^53.
    const double expected[] = {47.37, 8.54, 408, 1'735'689'600'123.0, 965.5, 4.5, 1};
    // Big-endian, unlike the plate solve and rotation requests below. Field 3, for example, is the
    // time at bytes 24 to 31.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(bigDouble(push, 8 * i), expected[i]) << "field " << i;
}

TEST_F(SiteTest, TheSiteFetchAsksOnlineTelescopesAndFallsBackToTheRelayHint) {
    // Direct: none at once, nothing sent.
    connectAsViewer();
    EXPECT_FALSE(finish(client->site().fetchObserverSite()).has_value());
    EXPECT_TRUE(payloadsOf(C::LOCATION_AND_TIME).isEmpty());
    client->connection().disconnect();

    goOnline();
    client->connection().setRelaySiteHint(-33.9, 18.4, 20);
    // Not connected: the hint.
    std::optional<ObserverSite> site = finish(client->site().fetchObserverSite());
    ASSERT_TRUE(site.has_value());
    EXPECT_EQ(site->latitude, -33.9);
    // Follows from the longitude: 18.4 / 15 is 1.23 hours, which is 1.0 to the nearest half hour.
    EXPECT_EQ(site->utcOffsetHours, 1.0);

    connectAsViewer();
    // The device's own site.
    vantrel.setReply(code(C::LOCATION_AND_TIME), [](const QByteArray& request) -> std::optional<QByteArray> {
        // The same code serves both directions: an empty payload asks for the site and a filled
        // one pushes it. Only the question gets the site as its answer here.
        if (!request.isEmpty()) return std::nullopt;
        return DeviceReplies::site(1, 52.5, 13.4, 34, 2);
    });
    site = finish(client->site().fetchObserverSite());
    ASSERT_TRUE(site.has_value());
    EXPECT_EQ(site->latitude, 52.5);
    EXPECT_EQ(site->longitude, 13.4);
    EXPECT_EQ(site->elevation, 34);
    EXPECT_EQ(site->utcOffsetHours, 2);
    EXPECT_EQ(payloadsOf(C::LOCATION_AND_TIME).last(), QByteArray());

    // A site at latitude 0 is no site: the hint.
    vantrel.setReply(code(C::LOCATION_AND_TIME), [](const QByteArray&) { return DeviceReplies::site(1, 0, 13.4, 34, 2); });
    site = finish(client->site().fetchObserverSite());
    ASSERT_TRUE(site.has_value());
    EXPECT_EQ(site->latitude, -33.9);

    // No answer: the hint once the 6 s have passed; an acknowledgement does not end the wait.
    vantrel.setReply(code(C::LOCATION_AND_TIME), [](const QByteArray&) { return QByteArray(1, '\x01'); });
    auto waiting = testing_support::startTask(client->site().fetchObserverSite());
    ASSERT_TRUE(drive([&] { return logHas("Location and time data received successfully by server"); }));
    // Pending after 5 s and done within two more, which puts the limit of 6 s between the two
    // checks.
    clock.advance(5000);
    testing_support::processEvents();
    EXPECT_FALSE(waiting->done);
    ASSERT_TRUE(drive([&] { return waiting->done; }, 2000));
    ASSERT_TRUE(waiting->value->has_value());
    // The longitude tells the sources apart: 18.4 comes from the hint, while the device reported
    // 13.4 earlier.
    EXPECT_EQ((*waiting->value)->longitude, 18.4);
}

TEST_F(SiteTest, AdoptingTheSiteClockOnOnlineTelescopes) {
    // The four values are latitude, longitude, elevation and UTC offset. The offset of 5 is valid,
    // so the clock stays unset only because the connection is direct.
    client->site().adoptSiteClock({47, 8, 0, 5});
    EXPECT_EQ(SiteClock::offsetHours(), std::nullopt) << "a direct connection uses the computer's own zone";

    goOnline();
    struct Row {
        double longitude;
        double offset;
        std::optional<double> expected;
    };
    // An offset of 0 counts as unknown and is worked out from the longitude at 15 degrees an hour,
    // to the nearest half hour: -172 / 15 is -11.47 and becomes -11.5. Any other offset in range
    // is taken as it is, including quarter hours and the limit of -14.
    const Row rows[] = {{7.6, 0, 0.5}, {-172, 0, -11.5}, {179.9, 0, 12.0}, {10, 5.75, 5.75}, {10, -14, -14.0}};
    for (const Row& row : rows) {
        client->site().adoptSiteClock({40, row.longitude, 0, row.offset});
        EXPECT_EQ(SiteClock::offsetHours(), row.expected) << row.longitude << " " << row.offset;
    }
    // Relies on the last row above having left the clock at -14; that value staying shows that 15
    // was ignored and not cut to 14.
    client->site().adoptSiteClock({40, 10, 0, 15});
    EXPECT_EQ(SiteClock::offsetHours(), -14.0) << "an offset outside -14..14 leaves the clock as it was";
}

TEST_F(SiteTest, PlateSolveRepliesAtTheirLengthEdges) {
    connectAsMaster();
    VantrelState& state = *client->state();
    // The mount position becomes the hint in the solve request, so it has to be set before the
    // solve starts.
    state.updateMountStatus(5.5, -20.25);

    solveAnswers(DeviceReplies::plateSolve(0, true, 5.51, -20.2, "solved"));
    EXPECT_TRUE(finish(client->site().plateSolve(true)));
    const QByteArray request = payloadsOf(C::PLATE_SOLVE).last();
    // One byte for the sync flag and two little-endian doubles for the hint: 1 + 8 + 8 = 17.
    ASSERT_EQ(request.size(), 17);
    EXPECT_EQ(request[0], '\x01');
    EXPECT_EQ(littleDouble(request, 1), 5.5);
    EXPECT_EQ(littleDouble(request, 9), -20.25);
    EXPECT_FALSE(state.plateSolveInProgress());
    EXPECT_EQ(state.plateSolveMessage(), "solved");
    EXPECT_TRUE(state.plateSolveSynced());
    EXPECT_EQ(state.plateSolveRaHours(), 5.51);
    EXPECT_EQ(state.plateSolveCaptureUnixSec(), 0) << "108 bytes carry no capture time";
    EXPECT_TRUE(logHas("PLATE_SOLVE queued (sync=true hint RA=5.5000h Dec=-20.250)"));
    EXPECT_TRUE(logHas("PLATE_SOLVE status=0 synced=true RA=5.51000h Dec=-20.2000 rot=12.50° mountFOV=1.250° astapFOV=1.200° msg=solved"));

    // A longer reply that also carries the capture time. Its status of 3 makes the call return
    // false, but the capture time is still stored.
    solveAnswers(DeviceReplies::plateSolve(3, false, 0, 0, "no stars", 1'700'000'000.5));
    EXPECT_FALSE(finish(client->site().plateSolve(false)));
    EXPECT_EQ(state.plateSolveCode(), 3);
    EXPECT_EQ(state.plateSolveCaptureUnixSec(), 1'700'000'000.5);

    // One byte below the minimum of 108. The reply starts with status 0, but the length is checked
    // first, so the code becomes 1 and the message "short" is not taken over.
    solveAnswers(DeviceReplies::plateSolve(0, false, 1, 1, "short").left(107));
    EXPECT_FALSE(finish(client->site().plateSolve(false)));
    EXPECT_EQ(state.plateSolveMessage(), "bad response");
    EXPECT_EQ(state.plateSolveCode(), 1);
    EXPECT_TRUE(logHas("PLATE_SOLVE response too short: 107"));
}

TEST_F(SiteTest, APlateSolveTimesOutAndASecondCallerJoinsIt) {
    connectAsMaster();
    VantrelState& state = *client->state();
    auto first = testing_support::startTask(client->site().plateSolve(false));
    // Joins the solve already running: it sends nothing, waits for the same outcome and ends
    // together with the first.
    auto second = testing_support::startTask(client->site().plateSolve(false));
    EXPECT_TRUE(logHas("plateSolve: already in progress"));
    ASSERT_TRUE(drive([&] { return payloadsOf(C::PLATE_SOLVE).size() == 1; }));
    // Just below the limit of 120 s; the drive of up to 2 s that follows carries the clock past
    // it.
    clock.advance(119000);
    testing_support::processEvents();
    EXPECT_FALSE(first->done);
    ASSERT_TRUE(drive([&] { return first->done && second->done; }, 2000));
    EXPECT_FALSE(*first->value);
    EXPECT_FALSE(*second->value);
    EXPECT_EQ(payloadsOf(C::PLATE_SOLVE).size(), 1) << "the second caller sent nothing";
    EXPECT_EQ(state.plateSolveMessage(), "timeout");
    EXPECT_FALSE(state.plateSolveInProgress());
    EXPECT_TRUE(logHas("PLATE_SOLVE timed out after 120s"));
}

TEST_F(SiteTest, GuiderFramesAreRestartedOnlyWhenTheyWereWantedAndStillAre) {
    connectAsMaster();
    VantrelState& state = *client->state();
    solveAnswers(DeviceReplies::plateSolve(0, false, 1, 1, "ok"));
    EXPECT_TRUE(finish(client->site().plateSolve(false)));
    EXPECT_TRUE(frameRequests.isEmpty()) << "frames not wanted: left alone";

    // With guider mode active, frames are stopped before the solve and started again after it,
    // which gives false and then true.
    state.updateGuiderActiveStatus(true);
    EXPECT_TRUE(finish(client->site().plateSolve(false)));
    EXPECT_EQ(frameRequests, (QList<bool>{false, true}));

    // The user switched guider mode off during the solve.
    frameRequests.clear();
    // Without a stored reply the third solve stays open, so guider mode can change in the middle
    // of it. The test then sends the answer by hand.
    vantrel.clearReply(code(C::PLATE_SOLVE));
    auto solving = testing_support::startTask(client->site().plateSolve(false));
    // Two solves came before in this test, so the third request shows that this one is on its way.
    ASSERT_TRUE(drive([&] { return payloadsOf(C::PLATE_SOLVE).size() == 3; }));
    state.updateGuiderActiveStatus(false);
    vantrel.send(Server::kMain, code(C::PLATE_SOLVE), DeviceReplies::plateSolve(0, false, 1, 1, "ok"));
    ASSERT_TRUE(drive([&] { return solving->done; }));
    // The mode is looked at again when the solve ends: the frames had been stopped, but nobody
    // wants them any more, so no true follows.
    EXPECT_EQ(frameRequests, QList<bool>{false});
}

TEST_F(SiteTest, PlateSolvingIsForTheConnectedMaster) {
    // The connection is checked before the role, so a client without a connection hears about that
    // and not about being no master.
    EXPECT_FALSE(finish(client->site().plateSolve(false)));
    EXPECT_TRUE(logHas("plateSolve: not connected"));
    connectAsViewer();
    EXPECT_FALSE(finish(client->site().plateSolve(false)));
    EXPECT_TRUE(logHas("plateSolve: master client only"));
    EXPECT_EQ(finish(client->site().polarAlignRotate(5)).message, "master client only");
}

TEST_F(SiteTest, PolarAlignRotationRepliesAndRefusals) {
    EXPECT_EQ(finish(client->site().polarAlignRotate(5)).message, "not connected");
    connectAsMaster();
    vantrel.setReply(code(C::POLAR_ALIGN_ROTATE), [](const QByteArray&) {
        // The length of 12 carries the text past its inner zero byte. The client reads only up to
        // that zero, so "junk" must not appear in the message.
        return DeviceReplies::polarAlignRotate(0, 12.5, QByteArray("turning\0junk", 12));
    });
    const PolarAlignRotation turned = finish(client->site().polarAlignRotate(-7.25));
    EXPECT_TRUE(turned.ok);
    // 12.5 s is rounded to 13, and the same whole number goes to the slew notifier and the
    // countdown of the status line.
    EXPECT_EQ(turned.waitSec, 13);
    EXPECT_EQ(turned.message, "turning");
    EXPECT_EQ(littleDouble(payloadsOf(C::POLAR_ALIGN_ROTATE).last(), 0), -7.25);
    EXPECT_TRUE(logHas("POLAR_ALIGN_ROTATE queued (dHA=-7.25°)"));
    ASSERT_NE(mountSlewNotifier().value(), nullptr);
    EXPECT_EQ(mountSlewNotifier().value()->duration.count(), 13);
    EXPECT_EQ(statusLine.shown.last().text, "Polar align: rotating RA axis");
    EXPECT_EQ(statusLine.shown.last().countdownSeconds, 13);

    // Clears the slew of the first rotation, which would otherwise still be there when its absence
    // is checked below.
    resetMountNotifiersForTests();
    vantrel.setReply(code(C::POLAR_ALIGN_ROTATE), [](const QByteArray&) { return DeviceReplies::polarAlignRotate(0, 0.4, {}); });
    const PolarAlignRotation quick = finish(client->site().polarAlignRotate(1));
    EXPECT_TRUE(quick.ok);
    // 0.4 s rounds down to 0. The rotation still counts as successful, but without a wait no slew
    // is announced.
    EXPECT_EQ(quick.waitSec, 0);
    EXPECT_EQ(mountSlewNotifier().value(), nullptr);

    // Eleven bytes are one short of the 12 that come before the message, so even a status of 0 is
    // not accepted.
    vantrel.setReply(code(C::POLAR_ALIGN_ROTATE), [](const QByteArray&) { return QByteArray(11, '\0'); });
    const PolarAlignRotation bad = finish(client->site().polarAlignRotate(1));
    EXPECT_EQ(bad.message, "bad response");
    EXPECT_FALSE(bad.ok);

    // A message runs to byte 76 at most.
    vantrel.setReply(code(C::POLAR_ALIGN_ROTATE), [](const QByteArray&) {
        return DeviceReplies::polarAlignRotate(2, 3, QByteArray(80, 'm'));
    });
    // The message starts at byte 12, so the end at byte 76 leaves room for 64 of the 80
    // characters. The status of 2 makes it a refusal, and the text is still passed on.
    const PolarAlignRotation refused = finish(client->site().polarAlignRotate(1));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, QString(64, 'm'));

    vantrel.clearReply(code(C::POLAR_ALIGN_ROTATE));
    auto waiting = testing_support::startTask(client->site().polarAlignRotate(1));
    // A second rotation is turned away at once, unlike a second plate solve, which joins the
    // first. The turn asked for may be a different one, as it is here with 2 against 1.
    EXPECT_EQ(finish(client->site().polarAlignRotate(2)).message, "rotation already pending");
    ASSERT_TRUE(drive([&] { return waiting->done; }, 20000));
    EXPECT_EQ(waiting->value->message, "no reply from server");
}

TEST_F(SiteTest, SmallBodyTracksAreCutToFortySamples) {
    connectAsMaster();
    SmallBodyEphemeris track;
    track.name = QStringLiteral("C/2023 A3");
    track.kind = QStringLiteral("comet");
    track.t0 = 1'700'000'000;
    track.stepSec = 0;
    // The values depend on the index, so reading the last sample sent shows that the first forty
    // were kept and not a selection.
    for (int i = 0; i < 100; ++i) track.samples << SmallBodySample{track.t0 + i, 10.0 + i / 100.0, -5.0 - i};
    ASSERT_TRUE(client->site().sendSmallBodyEphemeris(track));
    ASSERT_TRUE(drive([&] { return payloadsOf(C::SMALL_BODY_EPHEMERIS).size() == 1; }));
    const QByteArray sent = payloadsOf(C::SMALL_BODY_EPHEMERIS)[0];
    // The header takes 44 bytes and a sample 8, so 40 samples give 44 + 320 = 364. No sample times
    // are sent; the start time and the step stand in for them.
    ASSERT_EQ(sent.size(), 364);
    EXPECT_EQ(sent.first(9), QByteArray("C/2023 A3"));
    EXPECT_EQ(littleDouble(sent, 32), 1'700'000'000.0);
    EXPECT_EQ(qFromLittleEndian<quint16>(sent.constData() + 40), 1) << "a step of 0 is sent as 1";
    EXPECT_EQ(sent[42], char(40));
    EXPECT_EQ(sent[43], char(4));
    // Sample 39 is the last one kept, at byte 44 + 312 = 356: 10 + 0.39 and -5 - 39.
    EXPECT_EQ(littleFloat(sent, 44 + 8 * 39), float(10.39));
    EXPECT_EQ(littleFloat(sent, 48 + 8 * 39), float(-44.0));

    track.kind = QStringLiteral("asteroid");
    track.stepSec = 100000;
    track.samples.resize(2);
    // Built without sending: the two samples are kept as they are, giving 44 + 16 = 60 bytes.
    const QByteArray two = VantrelSite::buildSmallBodyEphemeris(track);
    EXPECT_EQ(two.size(), 60);
    // The step field has 16 bits, so 100000 is held at the largest value; plain truncation would
    // give 34464.
    EXPECT_EQ(qFromLittleEndian<quint16>(two.constData() + 40), 65535);
    EXPECT_EQ(two[43], char(3));

    // One sample is too few for a track: sending returns false and logs an error, while two were
    // enough above.
    track.samples.resize(1);
    EXPECT_FALSE(client->site().sendSmallBodyEphemeris(track));
    EXPECT_TRUE(logHas("Error sending small-body ephemeris: "));
}

} // namespace
