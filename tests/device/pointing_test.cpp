// Mount pointing and tracking through the real device client, against the fake telescope on
// loopback and the manual clock.

#include "support/fake_vantrel_device_replies.h"
#include "support/log_lines.h"
#include "support/payload_bytes.h"
#include "support/role_link_fixture.h"

#include "models/mount_notifiers.h"
#include "platform/byte_codec.h"

#include <QtEndian>

namespace {

using Server = FakeVantrelAccessServer;

// Checks how the client packs mount commands and what it makes of the replies, down to single
// bytes and lengths. A test brings up the link, calls the client or lets the fake server send a
// payload, then drives the event loop under the manual clock until a condition holds. Results are
// read in four places: the payloads the server received, the client's stored state, the
// process-wide mount notifiers, and the log and status line. The link needs a decided role before
// a GoTo will go out, so most tests start with connectAsMaster.
class PointingTest : public RoleLinkFixture {
protected:
    // The mount notifiers are reached through free functions and outlive a test, so a slew or
    // tracking state left by one test would be seen by the next. They are reset after the base has
    // set up, and in TearDown before the base takes its part down.
    void SetUp() override {
        RoleLinkFixture::SetUp();
        resetMountNotifiersForTests();
    }
    void TearDown() override {
        resetMountNotifiersForTests();
        RoleLinkFixture::TearDown();
    }

    // The server sends a reply of this code on the main port; the client has handled it once the
    // condition holds.
    void serverSends(C command, const QByteArray& payload, const std::function<bool()>& handled) {
        // ASSERT_TRUE leaves this helper but not the test that called it, so after a failure the
        // following lines still run. The condition has to be false before the call, otherwise it
        // says nothing about this reply.
        vantrel.send(Server::kMain, code(command), payload);
        ASSERT_TRUE(drive(handled));
    }
    // For payloads that change nothing but the log, so there is no state to wait on. The size is
    // taken before sending, and any new line ends the wait. A line that repeats one already kept
    // raises its count without growing the log, so each call needs a payload whose line is new.
    // The result of drive is ignored; the caller's logHas check is what fails.
    void serverSendsAndSettles(C command, const QByteArray& payload) {
        const int before = int(log().size());
        vantrel.send(Server::kMain, code(command), payload);
        drive([&] { return int(log().size()) > before; });
    }
};

TEST_F(PointingTest, TrackedObjectPayloadsByteForByte) {
    connectAsMaster();
    ASSERT_TRUE(client->pointing().sendTrackedObject("M31", 0.712, 41.269, {TrackedObject::dso, false, 2.5}));
    ASSERT_TRUE(client->pointing().sendTrackedObject("Vega", 18.6, 38.8, {TrackedObject::star, false, std::nullopt}));
    // Sending only hands the command over, so the test waits until the server has both. They are
    // then read by index, in the order sent.
    ASSERT_TRUE(drive([&] { return payloadsOf(C::TRACKED_OBJECT).size() == 2; }));
    const QByteArray goTo = payloadsOf(C::TRACKED_OBJECT)[0];
    // 32 bytes of name, two 8-byte doubles, one byte of kind, one flag byte and the optional
    // double: 32 + 16 + 2 + 8 = 58.
    ASSERT_EQ(goTo.size(), 58);
    EXPECT_EQ(goTo.first(32), QByteArray("M31") + QByteArray(29, '\0'));
    EXPECT_EQ(littleDouble(goTo, 32), 0.712);
    EXPECT_EQ(littleDouble(goTo, 40), 41.269);
    EXPECT_EQ(goTo[48], '\x01');
    EXPECT_EQ(goTo[49], '\x00');
    EXPECT_EQ(littleDouble(goTo, 50), 2.5);
    const QByteArray star = payloadsOf(C::TRACKED_OBJECT)[1];
    // Without the optional double its 8 bytes are left off rather than sent as zero, so the length
    // alone, 50 or 58, tells the two forms apart.
    ASSERT_EQ(star.size(), 50);
    EXPECT_EQ(star[48], '\x02');

    // Every kind but the two catalogue kinds is sent as 0.
    for (const std::optional<TrackedObject> kind :
         {std::optional<TrackedObject>(), std::optional(TrackedObject::sun), std::optional(TrackedObject::moon),
          std::optional(TrackedObject::jupiter), std::optional(TrackedObject::home)}) {
        // The payload builder is called on the class and needs no link, so these cases are checked
        // without sending anything.
        EXPECT_EQ(VantrelPointing::buildTrackedObject("x", 0, 0, {kind, false, std::nullopt})[48], '\x00');
    }
    // The kind and the flag sit in separate bytes: the flag is set here although no kind is given.
    // A forced GoTo sets this same byte.
    EXPECT_EQ(VantrelPointing::buildTrackedObject("x", 0, 0, {std::nullopt, true, std::nullopt})[49], '\x01');
}

TEST_F(PointingTest, ANameCutToItsFieldNeverEndsInABrokenCharacter) {
    const QByteArray exact(32, 'a');
    EXPECT_EQ(VantrelPointing::buildTrackedObject(QString::fromLatin1(exact), 0, 0).first(32), exact)
        << "32 bytes fill the field with no terminating zero";
    EXPECT_EQ(VantrelPointing::buildTrackedObject(QString(40, 'b'), 0, 0).first(32), QByteArray(32, 'b'));
    // 31 ASCII bytes and a two-byte "é": the whole "é" does not fit and is left out.
    const QString straddling = QString(31, 'c') + QStringLiteral("é and more");
    // 31 + 2 bytes make 33, one more than the field holds. A plain cut at 32 would keep the first
    // byte of "é" alone, which is not valid UTF-8; the cut falls back to 31 and the last byte is
    // padding.
    const QByteArray field = VantrelPointing::buildTrackedObject(straddling, 0, 0).first(32);
    EXPECT_EQ(field, QByteArray(31, 'c') + QByteArray(1, '\0'));
    // The padding byte is kept out of the decode, so this checks the name's own bytes.
    EXPECT_TRUE(decodeUtf8Strict(field.first(31)).has_value());
    // A four-byte character after 30 bytes is left out whole too.
    const QByteArray emoji = VantrelSite::buildSmallBodyEphemeris(
                                 {QString(30, 'd') + QStringLiteral("\U0001F320"), "comet", 0, 60, {{0, 1, 2}, {60, 1, 2}}})
                                 .first(32);
    // 30 + 4 bytes make 34, so a cut at 32 would keep half the character. The small-body payload
    // comes from another builder, and its name field has to follow the same rule.
    EXPECT_EQ(emoji, QByteArray(30, 'd') + QByteArray(2, '\0'));
}

// One command code carries several kinds of reply, told apart by payload length: 0 and 1 byte, 32
// for a position, 40 with a slew time, and longer with a message. The two counters show which
// notifier a reply reached, since a position update need not be a GoTo reply.
TEST_F(PointingTest, TrackedObjectRepliesByLength) {
    connectAsMaster();
    int positions = 0;
    QObject listener;
    QObject::connect(&client->pointing().positionUpdates(), &ChangeNotifier::changed, &listener, [&] { ++positions; });
    int replies = 0;
    QObject::connect(&client->pointing().lastGotoReply(), &ChangeNotifier::changed, &listener, [&] { ++replies; });

    // 32 bytes: a position only.
    serverSends(C::TRACKED_OBJECT, DeviceReplies::trackedObject(1.5, 20.25, 45, 180), [&] { return positions == 1; });
    EXPECT_EQ(client->pointing().positionUpdates().value()->az, 180);
    EXPECT_EQ(client->state()->mountRaHours(), 1.5);
    EXPECT_EQ(client->state()->mountDecDegrees(), 20.25);

    // 40 bytes, a slew under half a second and no message: no slew, no text, no reply.
    statusLine.clear();
    // 0.4 s rounds to 0 whole seconds, which counts as no slew. The position in the same payload
    // is still taken, so the position counter is what the wait can rely on.
    serverSends(C::TRACKED_OBJECT, DeviceReplies::trackedObject(2, 21, 0, 0, 0.4), [&] { return positions == 2; });
    EXPECT_EQ(mountSlewNotifier().value(), nullptr);
    EXPECT_TRUE(statusLine.shown.isEmpty());
    EXPECT_EQ(replies, 0);

    // A slew announced with its message, counting down; the "owns the slew" filter applies only
    // without a slew.
    serverSends(C::TRACKED_OBJECT, DeviceReplies::trackedObject(3, 22, 0, 0, 11.5, "ann owns the slew"),
                [&] { return replies == 1; });
    ASSERT_NE(mountSlewNotifier().value(), nullptr);
    // 11.5 rounds up to 12, and the same rounded number appears in the slew, the countdown, the
    // GoTo reply and the log.
    EXPECT_EQ(mountSlewNotifier().value()->duration.count(), 12);
    ASSERT_EQ(statusLine.shown.size(), 1);
    EXPECT_EQ(statusLine.shown[0].text, "ann owns the slew");
    EXPECT_EQ(statusLine.shown[0].countdownSeconds, 12);
    EXPECT_TRUE(client->pointing().lastGotoReply().value()->ok);
    EXPECT_EQ(client->pointing().lastGotoReply().value()->slewSeconds, 12);
    EXPECT_TRUE(logHas("Mount slewing (12 s): ann owns the slew"));

    // Without a slew: "Already" is a success, shown for the default time; other messages fail,
    // and "owns the slew" is not shown.
    struct Row {
        double slew;
        QByteArray message;
        bool ok;
        bool shown;
    };
    // A row whose message starts with "slew skipped" also counts as success. The -3 row shows that
    // a negative slew time is treated like none: "Already there" is judged by its text and shown
    // without a countdown.
    const Row rows[] = {{0, "Already tracking M31", true, true},
                        {0, "slew skipped: parked", true, true},
                        {0, "Mount busy", false, true},
                        {0, "bob owns the slew", false, false},
                        {-3, "Already there", false, true}};
    for (const Row& row : rows) {
        statusLine.clear();
        // lastGotoReply announces once per row, so the wait is for one more than before; the
        // reply's own values could equal those of the previous row.
        const int before = replies;
        // The text ends at the first zero byte. The "junk" after it must reach neither the reply's
        // message nor the status line.
        serverSends(C::TRACKED_OBJECT, DeviceReplies::trackedObject(4, 5, 0, 0, row.slew, row.message + '\0' + "junk"),
                    [&] { return replies == before + 1; });
        EXPECT_EQ(client->pointing().lastGotoReply().value()->ok, row.ok) << row.message.constData();
        EXPECT_EQ(client->pointing().lastGotoReply().value()->message, QString::fromLatin1(row.message));
        EXPECT_EQ(statusLine.texts(), row.shown ? QStringList{QString::fromLatin1(row.message)} : QStringList{})
            << row.message.constData();
        if (row.shown) {
            EXPECT_EQ(statusLine.shown[0].durationMs, DisplaySnackBar::kDefaultDurationMs);
        }
    }

    // Lengths that carry nothing usable.
    serverSendsAndSettles(C::TRACKED_OBJECT, QByteArray::fromHex("01020304050607080910"));
    EXPECT_TRUE(logHas("Unknown payload format - could not parse tracked object response"));
    EXPECT_TRUE(logHas("Payload length: 10"));
    EXPECT_TRUE(logHas("First few bytes: 01 02 03 04 05 06 07 08"));
    serverSendsAndSettles(C::TRACKED_OBJECT, QByteArray());
    EXPECT_TRUE(logHas("Empty payload received for tracked object response"));
    // A single byte is a plain verdict without position or text: 1 is accepted here, and 0 is the
    // refusal used in the forced GoTo test.
    serverSendsAndSettles(C::TRACKED_OBJECT, QByteArray(1, '\x01'));
    EXPECT_TRUE(logHas("Tracked object request processed successfully by server"));
}

TEST_F(PointingTest, PositionPollingSendsEverySecondUnlessPaused) {
    connectAsMaster();
    client->pointing().startPositionPolling("M42", TrackedObject::dso, 5.59, -5.39);
    ASSERT_TRUE(client->pointing().currentTrackedTarget().has_value());
    EXPECT_EQ(client->pointing().currentTrackedTarget()->name, "M42");
    // One millisecond short of the interval, so a poll sent at once on starting would show up
    // here.
    runFor(999);
    EXPECT_TRUE(payloadsOf(C::TRACKED_OBJECT).isEmpty()) << "the first poll goes out after one second";
    ASSERT_TRUE(drive([&] { return payloadsOf(C::TRACKED_OBJECT).size() == 1; }, 2000));
    const QByteArray poll = payloadsOf(C::TRACKED_OBJECT)[0];
    EXPECT_EQ(poll.size(), 50);
    EXPECT_EQ(poll[48], '\x01');
    // A poll is the 50-byte command with the flag clear. A forced GoTo has the same length and
    // differs in this byte.
    EXPECT_EQ(poll[49], '\x00');

    client->pointing().setPositionPollingPaused(true);
    // Three intervals pass, so a poll that was merely delayed by the pause would have gone out.
    runFor(3000);
    EXPECT_EQ(payloadsOf(C::TRACKED_OBJECT).size(), 1);
    client->pointing().setPositionPollingPaused(false);
    ASSERT_TRUE(drive([&] { return payloadsOf(C::TRACKED_OBJECT).size() == 2; }, 2000));

    client->pointing().stopPositionPolling();
    // Stopping forgets the target as well as the timer, whereas the pause above leaves both in
    // place for resuming.
    EXPECT_FALSE(client->pointing().currentTrackedTarget().has_value());
    runFor(3000);
    EXPECT_EQ(payloadsOf(C::TRACKED_OBJECT).size(), 2);
}

// A minute of once-a-second position checks, each accepted by the server: the debug log keeps
// each line the poll repeats once, with its count, so it neither fills the log nor pushes older
// lines out.
TEST_F(PointingTest, TheOnceASecondPositionPollKeepsOneLogLineWithItsCount) {
    connectAsMaster();
    addDebugMessage(QStringLiteral("A line from before the polling"));
    client->pointing().startPositionPolling("M42", TrackedObject::dso, 5.59, -5.39);
    const QString accepted = QStringLiteral("Tracked object request processed successfully by server");
    // Each poll is answered before the next one is awaited, and the wait on the count keeps
    // requests and log entries in step. Otherwise the final counts could be read while a reply was
    // still on its way.
    const auto pollAccepted = [&](int poll) {
        ASSERT_TRUE(drive([&] { return payloadsOf(C::TRACKED_OBJECT).size() == poll; }, 2000));
        serverSends(C::TRACKED_OBJECT, QByteArray(1, '\x01'), [&] { return loggedTimes(accepted) == poll; });
    };
    for (int poll = 1; poll <= 60; ++poll)
        pollAccepted(poll);
    for (const QString& line :
         {accepted, QStringLiteral("Simple response received: SUCCESS"),
          QStringLiteral("Sending command ID: %1 with payload size: 50").arg(int(code(C::TRACKED_OBJECT)))}) {
        // loggedLines counts the entries kept and loggedTimes the repeats they stand for: one
        // entry, 60 times, for each of the three texts.
        EXPECT_EQ(loggedLines(line).size(), 1) << line.toStdString();
        EXPECT_EQ(loggedTimes(line), 60) << line.toStdString();
    }
    // If each poll added even one line of its own, the log would hold at least 60. The three
    // repeated texts alone would make 180.
    EXPECT_LT(log().size(), 60) << log().join(u'\n').toStdString();
    EXPECT_TRUE(logHas("A line from before the polling"));
}

TEST_F(PointingTest, ASecondForcedGotoJoinsTheFirstAndPollingResumesAfterIt) {
    connectAsMaster();
    client->pointing().startPositionPolling("M13", TrackedObject::dso, 16.69, 36.46);
    // Counted from a baseline, so the check below is on the increase: two calls may announce one
    // expected slew, not two.
    const qint64 expectedBefore = gotoSlewExpectedNotifier().value();
    auto first = testing_support::startTask(client->pointing().forceGotoTrackedTarget());
    auto second = testing_support::startTask(client->pointing().forceGotoTrackedTarget());
    EXPECT_TRUE(client->pointing().positionPollingPaused());
    EXPECT_EQ(gotoSlewExpectedNotifier().value(), expectedBefore + 1);
    ASSERT_TRUE(drive([&] { return payloadsOf(C::TRACKED_OBJECT).size() == 1; }));
    // Three seconds is three poll intervals yet well within the ten seconds a forced GoTo waits,
    // so the first GoTo is still pending and the single payload cannot be explained by a timeout.
    runFor(3000); // polls stay quiet meanwhile
    ASSERT_EQ(payloadsOf(C::TRACKED_OBJECT).size(), 1);
    EXPECT_EQ(payloadsOf(C::TRACKED_OBJECT)[0].size(), 50);
    EXPECT_EQ(payloadsOf(C::TRACKED_OBJECT)[0][49], '\x01');

    // Sent directly rather than through serverSends because the wait is on both tasks: one reply
    // has to complete the two callers.
    vantrel.send(Server::kMain, code(C::TRACKED_OBJECT), DeviceReplies::trackedObject(16.7, 36.5, 0, 0, 20, "Slewing to M13"));
    ASSERT_TRUE(drive([&] { return first->done && second->done; }));
    ASSERT_TRUE(first->value->has_value());
    ASSERT_TRUE(second->value->has_value());
    EXPECT_EQ((*first->value)->message, "Slewing to M13");
    EXPECT_EQ((*second->value)->slewSeconds, 20);
    // The GoTo took the pause itself, so it has to release it when it ends; otherwise the mount's
    // position would stop being polled.
    EXPECT_FALSE(client->pointing().positionPollingPaused());
    ASSERT_TRUE(drive([&] { return payloadsOf(C::TRACKED_OBJECT).size() == 2; }, 2000)) << "polling resumed";
}

TEST_F(PointingTest, AForcedGotoEndsByRefusalOrAfterTenSeconds) {
    connectAsMaster();
    client->pointing().startPositionPolling("M57", TrackedObject::dso, 18.89, 33.03);
    client->pointing().setPositionPollingPaused(true); // a centring run holds the polls itself
    // The fake server now answers each such command with the one-byte refusal, so the GoTo ends
    // without the clock having to reach its limit.
    vantrel.setReply(code(C::TRACKED_OBJECT), [](const QByteArray&) { return QByteArray(1, '\x00'); });
    const std::optional<TargetGotoReply> refused = finish(client->pointing().forceGotoTrackedTarget());
    // A refusal is a reply with ok false, while a timeout gives no reply at all. Callers can tell
    // the two apart, so the optional must hold a value here.
    ASSERT_TRUE(refused.has_value());
    EXPECT_FALSE(refused->ok);
    EXPECT_EQ(refused->message, "Server rejected GoTo");
    // Published too, so that a GoTo waiting for its answer rolls back.
    ASSERT_TRUE(client->pointing().lastGotoReply().value().has_value());
    EXPECT_FALSE(client->pointing().lastGotoReply().value()->ok);
    EXPECT_TRUE(client->pointing().positionPollingPaused()) << "the caller's pause is given back";

    // With the canned reply gone the server takes the command and stays silent, which leaves the
    // timeout as the way out.
    vantrel.clearReply(code(C::TRACKED_OBJECT));
    auto waiting = testing_support::startTask(client->pointing().forceGotoTrackedTarget());
    // Polls are still paused, so the second payload can only be this GoTo; the first was the
    // refused one.
    ASSERT_TRUE(drive([&] { return payloadsOf(C::TRACKED_OBJECT).size() == 2; }));
    // Nine seconds must not end the wait, and the next two must, which places the limit around ten
    // without depending on the exact millisecond.
    clock.advance(9000);
    testing_support::processEvents();
    EXPECT_FALSE(waiting->done);
    ASSERT_TRUE(drive([&] { return waiting->done; }, 2000));
    EXPECT_FALSE(waiting->value->has_value());
    EXPECT_TRUE(logHas("Forced GoTo to M57: no reply after 10s"));
}

TEST_F(PointingTest, AGotoIsRefusedWhileTheLinkCannotCarryIt) {
    // Not connected: the queue would drop the GoTo and the forced one would wait for nothing.
    client->pointing().startPositionPolling("M1", TrackedObject::dso, 5.57, 22.01);
    EXPECT_FALSE(client->pointing().sendTrackedObject("M1", 5.57, 22.01, {TrackedObject::dso, false, 1.0}));
    EXPECT_FALSE(finish(client->pointing().forceGotoTrackedTarget()).has_value());
    // Connected but the role not decided yet.
    connectWithoutARole();
    EXPECT_FALSE(client->pointing().sendTrackedObject("M1", 5.57, 22.01, {TrackedObject::dso, true, std::nullopt}));
    const qint64 expectedBefore = gotoSlewExpectedNotifier().value();
    EXPECT_FALSE(finish(client->pointing().forceGotoTrackedTarget()).has_value());
    EXPECT_EQ(gotoSlewExpectedNotifier().value(), expectedBefore) << "no slew is announced for a GoTo never sent";
    // A GoTo turned away before sending must not leave the polls paused, because no reply would
    // ever come to release them.
    EXPECT_FALSE(client->pointing().positionPollingPaused());
}

TEST_F(PointingTest, TrackingStateRepliesByLength) {
    connectAsMaster();
    // Each reply is awaited by this count and not by its values, which may repeat between
    // payloads.
    int states = 0;
    QObject listener;
    QObject::connect(&serverTrackingStateNotifier(), &ChangeNotifier::changed, &listener, [&] { ++states; });
    // A slew is put in place beforehand so that "left alone" and "cleared" can be told apart: the
    // 66-byte reply must keep this very object, and the 74-byte one with a zero slew must remove
    // it.
    mountSlewNotifier().setValue(std::make_shared<const MountSlew>(MountSlew{DateTime::now(), std::chrono::seconds(30)}));
    const MountSlewPtr before = mountSlewNotifier().value();

    // 66 bytes: synced, session, motors, dso and star (dso wins), asteroid and comet (asteroid wins).
    DeviceReplies::TrackingState s{0x7F, 2, "M81", 9.93, 69.07, 9.92, 69.06, {}, {}};
    serverSends(C::GET_TRACKING_STATE, DeviceReplies::trackingState(s), [&] { return states == 1; });
    const ServerTrackingStatePtr got = serverTrackingStateNotifier().value();
    EXPECT_TRUE(got->synced && got->trackingActive && got->motorsOn);
    EXPECT_EQ(got->kind, TrackedObject::dso);
    EXPECT_EQ(got->subtype, "asteroid");
    EXPECT_EQ(got->side, MountSide::west);
    EXPECT_EQ(got->name, "M81");
    EXPECT_EQ(got->targetDec, 69.06);
    EXPECT_EQ(client->state()->mountRaHours(), 9.93) << "a synced mount's pointing is stored";
    EXPECT_EQ(mountSlewNotifier().value(), before) << "66 bytes carry no slew";
    EXPECT_TRUE(logHas("Server tracking state: name=M81 kind=dso subtype=asteroid synced=true session=true motors=true "
                       "side=west pointing RA=9.9300h Dec=69.070"));

    // 74 bytes, slew 0: the slew is cleared.
    s = {0x10 | 0x40, 7, "Vega", 18.6, 38.8, 0, 0, 0.0, {}};
    serverSends(C::GET_TRACKING_STATE, DeviceReplies::trackingState(s), [&] { return states == 2; });
    EXPECT_EQ(serverTrackingStateNotifier().value()->kind, TrackedObject::star);
    EXPECT_EQ(serverTrackingStateNotifier().value()->subtype, "comet");
    EXPECT_EQ(serverTrackingStateNotifier().value()->side, std::nullopt);
    EXPECT_EQ(mountSlewNotifier().value(), nullptr);
    EXPECT_EQ(client->state()->mountRaHours(), 9.93) << "an unsynced mount's pointing is not stored";

    // With a slew and a message; negative slews count as 0; without a message a fixed text.
    statusLine.clear();
    // The length 9 is given because the literal has a zero byte inside; without it the array would
    // end at "Turning" and the trailing "x" would not test the cut.
    s = {0, 1, "", 0, 0, 0, 0, 7.5, QByteArray("Turning\0x", 9)};
    serverSends(C::GET_TRACKING_STATE, DeviceReplies::trackingState(s), [&] { return states == 3; });
    EXPECT_EQ(mountSlewNotifier().value()->duration.count(), 8);
    EXPECT_EQ(serverTrackingStateNotifier().value()->message, "Turning");
    ASSERT_EQ(statusLine.shown.size(), 1);
    EXPECT_EQ(statusLine.shown[0].countdownSeconds, 8);
    EXPECT_TRUE(logHas("Mount still slewing (8 s): Turning"));
    s = {0, 0, "", 0, 0, 0, 0, 5.0, {}};
    serverSends(C::GET_TRACKING_STATE, DeviceReplies::trackingState(s), [&] { return states == 4; });
    EXPECT_EQ(statusLine.shown.last().text, "Mount is slewing");
    s = {0, 0, "", 0, 0, 0, 0, -4.0, {}};
    serverSends(C::GET_TRACKING_STATE, DeviceReplies::trackingState(s), [&] { return states == 5; });
    EXPECT_EQ(serverTrackingStateNotifier().value()->slewSeconds, 0);
    // A slew time past any real slew is held to a day; its status-line time used to overflow.
    s = {0, 0, "", 0, 0, 0, 0, 2.1e9, {}};
    serverSends(C::GET_TRACKING_STATE, DeviceReplies::trackingState(s), [&] { return states == 6; });
    EXPECT_EQ(serverTrackingStateNotifier().value()->slewSeconds, 86400);
    // 86400 s is 86,400,000 ms, which fits a 32-bit int; 2.1e9 s in milliseconds would not.
    EXPECT_EQ(statusLine.shown.last().durationMs, 86400 * 1000);

    serverSendsAndSettles(C::GET_TRACKING_STATE, QByteArray(65, '\0'));
    EXPECT_TRUE(logHas("GET_TRACKING_STATE: unexpected payload length 65"));
    // A payload of 65 bytes, one short of the smallest form, is logged and dropped whole: no new
    // state is published.
    EXPECT_EQ(states, 6);
}

TEST_F(PointingTest, MountStatusInEachLength) {
    connectAsMaster();
    VantrelState& state = *client->state();
    // Gives the firmware a known value, and the status a value other than 2, so the wait and the
    // "stays" check below both mean something.
    state.updateMountStatus(0, 0, 0, 0, 0, false, QStringLiteral("9.99"));
    // The 12-byte short form. Battery and temperature travel as raw readings: 4095 becomes 100.0 %
    // and 2457 becomes 10.0 °C.
    const QByteArray essential = DeviceReplies::mountStatus(2, 12.5, -33.25, 4095, 2457);
    serverSends(C::MOUNT_GET_STATUS, essential, [&] { return state.mountStatus() == 2; });
    EXPECT_DOUBLE_EQ(state.mountRaHours(), 12.5);
    EXPECT_DOUBLE_EQ(state.mountDecDegrees(), -33.25);
    EXPECT_DOUBLE_EQ(state.mountBatteryPercent(), 100.0);
    EXPECT_NEAR(state.mountTemperatureC(), 10.0, 0.01);
    EXPECT_TRUE(state.mountTelemetryValid()) << "the short form counts as valid";
    EXPECT_EQ(state.mountFirmwareVersion(), "9.99") << "no firmware field: the stored one stays";
    EXPECT_FALSE(state.piCpuPercent().has_value());
    EXPECT_TRUE(logHas("Essential mount status updated: status=2, RA=12.500000, DEC=-33.250000, battery=100.0%, temp=10.0°C"));

    // 26 bytes with the computer's block but no network rates; telemetry invalid.
    ByteWriter computer(Endian::Big);
    // The block is big-endian, unlike the doubles of a tracked object. Its fields take 1 + 1 + 2 +
    // 2 + 2 + 2 + 4 = 14 bytes, and 12 + 14 = 26. Temperature is sent in tenths (523 is 52.3) and
    // supply in thousandths (5120 is 5.12).
    computer.u8(0x01).u8(37).i16(523).u16(300).u16(1000).u16(5120).i32(0x10005);
    serverSends(C::MOUNT_GET_STATUS, essential + computer.data(),
                [&] { return state.piCpuPercent().has_value(); });
    EXPECT_EQ(state.piCpuPercent(), 37.0);
    EXPECT_EQ(state.piTemperatureC(), 52.3);
    EXPECT_EQ(state.piRamUsed(), 300);
    EXPECT_EQ(state.piRamTotal(), 1000);
    EXPECT_EQ(state.piSupplyVolts(), 5.12);
    EXPECT_EQ(state.piThrottleFlags(), 0x10005);
    EXPECT_FALSE(state.piNetworkRxRate().has_value());
    // The first byte is 0x01 here and 0x03 in the longer form below, where telemetry is valid; the
    // bit 0x02 makes the difference.
    EXPECT_FALSE(state.mountTelemetryValid());

    // 36 bytes: rates and the firmware; a zero supply voltage is unknown.
    ByteWriter full(Endian::Big);
    // Two 4-byte rates and a 2-byte firmware number add 10 bytes: 26 + 10 = 36. The temperature is
    // signed, so -15 is -1.5, and firmware 123 is written as "1.23", replacing the stored "9.99".
    full.u8(0x03).u8(12).i16(-15).u16(1).u16(2).u16(0).i32(0).u32(2048).u32(512).u16(123);
    serverSends(C::MOUNT_GET_STATUS, essential + full.data(), [&] { return state.piNetworkRxRate() == 2048; });
    EXPECT_EQ(state.piNetworkTxRate(), 512);
    EXPECT_FALSE(state.piSupplyVolts().has_value());
    EXPECT_EQ(state.piTemperatureC(), -1.5);
    EXPECT_TRUE(state.mountTelemetryValid());
    EXPECT_EQ(state.mountFirmwareVersion(), "1.23");

    serverSendsAndSettles(C::MOUNT_GET_STATUS, QByteArray(11, '\0'));
    EXPECT_TRUE(logHas("Invalid mount status payload length: 11 (expected 12)"));
}

TEST_F(PointingTest, MountParametersOneOrAll) {
    connectAsMaster();
    VantrelState& state = *client->state();
    // Two bytes are a parameter's id and its value: 05 09 sets parameter 5 to 9.
    serverSends(C::MOUNT_GET_PARAMS, QByteArray::fromHex("0509"), [&] { return state.mountParameters().value(5) == 9; });

    QByteArray all;
    // The full form carries no ids, so each value is found by walking the widths in order.
    // Parameters 23 and 27 take two bytes, low byte first: 10 27 is 0x2710 = 10000, and ff 01 is
    // 0x01ff = 511. That gives 36 + 4 = 40 bytes.
    for (int id = 1; id <= 38; ++id) {
        if (id == 23) all += QByteArray::fromHex("1027");
        else if (id == 27) all += QByteArray::fromHex("ff01");
        else all += char(id);
    }
    ASSERT_EQ(all.size(), 40);
    int notifications = 0;
    QObject listener;
    // Connected after the single-parameter reply, so its change is not part of the count.
    QObject::connect(&state, &VantrelState::changed, &listener, [&] { ++notifications; });
    serverSends(C::MOUNT_GET_PARAMS, all, [&] { return logHas("All mount parameters updated successfully"); });
    EXPECT_EQ(state.mountParameters().value(23), 10000);
    EXPECT_EQ(state.mountParameters().value(27), 511);
    // The last parameter sits at offset 39, two past what one-byte values would give, so a wrong
    // width for 23 or 27 would shift it.
    EXPECT_EQ(state.mountParameters().value(38), 38);
    EXPECT_EQ(state.mountParameters().value(5), 5);
    // One notification for each of the 38 parameters, not one for the whole payload.
    EXPECT_EQ(notifications, 38);

    // Three bytes are neither the 2-byte single form nor the 40-byte full one, so the payload is
    // reported by its length.
    serverSendsAndSettles(C::MOUNT_GET_PARAMS, QByteArray(3, '\0'));
    EXPECT_TRUE(logHas("Invalid mount parameter response: unexpected payload length 3"));
}

} // namespace
