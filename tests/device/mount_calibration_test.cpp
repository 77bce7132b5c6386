// Manual mount control, the backlash and reticle calibrations, the watchdogs and the mount's
// firmware update, against the fake server on the manual clock.

#include "guider_fixture.h"

#include "device/vantrel_calibration.h"
#include "models/mount_notifiers.h"
#include "platform/preferences.h"
#include "support/payload_bytes.h"

#include <limits>

namespace {

// Packs each value as four bytes, most significant first. The mask after each shift drops the sign
// bits, so negative numbers come out as two's complement: -90000 is 0xFFFEA070 and becomes FF FE
// A0 70.
QByteArray int32s(std::initializer_list<qint32> values) {
    QByteArray out;
    for (qint32 v : values) {
        out.append(char((v >> 24) & 0xFF)).append(char((v >> 16) & 0xFF)).append(char((v >> 8) & 0xFF)).append(char(v & 0xFF));
    }
    return out;
}

} // namespace

class MountCalibrationTest : public GuiderFixture {
protected:
    // The slew notifier is reached through a free function and not through the fixture, so a slew
    // left in it would still block the joystick in the next test.
    void TearDown() override {
        resetMountNotifiersForTests();
        GuiderFixture::TearDown();
    }
    // Long runs in steps of the polls' period.
    void runPolls(qint64 ms) { drive([] { return false; }, ms, 500); }
    // Publishes a slew that starts now and lasts the given seconds, which is what the joystick
    // guard looks at. Nothing is sent to the fake telescope.
    void slewFor(int seconds) {
        mountSlewNotifier().setValue(std::make_shared<MountSlew>(MountSlew{DateTime::now(), std::chrono::seconds(seconds)}));
    }
};

// Only a slew holds back a joystick move, and even then direction 0, the stop, must get through.
// The focusers pass in each of the three situations, and guiding blocks nothing here.
TEST_F(MountCalibrationTest, JoystickAndFocusersPassOnlyTheirGuards) {
    becomeMaster();
    struct Case {
        const char* situation;
        bool slewing, guiding;
        bool moveSent, stopSent, focusSent;
    };
    for (const Case& c : {Case{"idle", false, false, true, true, true}, Case{"slewing", true, false, false, true, true},
                          Case{"guiding", false, true, false, true, true}}) {
        SCOPED_TRACE(c.situation);
        // The notifier keeps its value from one row to the next, so the guiding row has to clear
        // the slew that the row before it set, or its move would be refused for the wrong reason.
        if (c.slewing) slewFor(30);
        else resetMountNotifiersForTests();
        client->state()->updateGuidingStatus(c.guiding);
        // Cleared after the situation is set up, so that the payload lists below hold this row's
        // commands and no earlier ones.
        vantrel.clearRecords();
        EXPECT_EQ(finish(client->manualMount().sendMountJoystickControl(1)), c.moveSent);
        EXPECT_EQ(finish(client->manualMount().sendMountJoystickControl(0)), c.stopSent);
        EXPECT_EQ(finish(client->manualMount().sendMountImagerFocuser(3)), c.focusSent);
        EXPECT_EQ(finish(client->manualMount().sendMountGuiderFocuser(0)), c.focusSent);
        testing_support::settle();
        QList<QByteArray> joystick = sentPayloads(C::MOUNT_JOYSTICK_CONTROL);
        // The order counts as well as the content: the move (1) comes before the stop (0). In the
        // slewing row the refused move leaves the stop alone in the list.
        EXPECT_EQ(joystick, c.moveSent ? (QList<QByteArray>{bytes({1}), bytes({0})}) : QList<QByteArray>{bytes({0})});
        EXPECT_EQ(sentPayloads(C::MOUNT_IMAGER_FOCUSER), QList<QByteArray>{bytes({3})});
        EXPECT_EQ(sentPayloads(C::MOUNT_GUIDER_FOCUSER), QList<QByteArray>{bytes({0})});
    }
    // The loop ends with guiding on. With slew and guiding both cleared, the range check is what
    // is left to refuse direction 5.
    resetMountNotifiersForTests();
    client->state()->updateGuidingStatus(false);
    EXPECT_FALSE(finish(client->manualMount().sendMountJoystickControl(5)));
    EXPECT_TRUE(logHas("Mount control: Invalid direction value: 5 (must be 0-4)"));
    client->connection().disconnect();
    EXPECT_FALSE(finish(client->manualMount().sendMountGuiderFocuser(1)));
    EXPECT_TRUE(logHas("Mount control: Not connected to server"));
}

TEST_F(MountCalibrationTest, AViewerDrivesNothing) {
    connectAsViewer();
    vantrel.clearRecords();
    // Direction 0 is the stop that a master may send even during a slew; a viewer is refused that
    // too.
    EXPECT_FALSE(finish(client->manualMount().sendMountJoystickControl(0)));
    EXPECT_FALSE(finish(client->manualMount().sendMountImagerFocuser(1)));
    EXPECT_FALSE(finish(client->manualMount().startBacklashCalibration()));
    testing_support::settle();
    EXPECT_TRUE(sent().isEmpty());
    // A viewer sees a calibration another client runs through the state alone.
    client->state()->updateBacklashStatus(2);
    // This client started no calibration and polls nothing, so both answers must come from the
    // status in the state. A check that looked only at the client's own poll would miss a run
    // started elsewhere.
    EXPECT_TRUE(client->manualMount().isBacklashCalibrationActive());
    EXPECT_TRUE(client->calibration().isAnyCalibrationActive());
}

TEST_F(MountCalibrationTest, TheBacklashPollEndsAtAFinalStatusAndStatusCallsAreThrottled) {
    becomeMaster();
    // Statuses 1 and 2 keep the poll going and 4 ends it as failed, so the poll has to get through
    // two unfinished answers before it stops.
    guider.statusSequence(code(C::GET_BACKLASH_STATUS), {1, 2, 4});
    EXPECT_TRUE(finish(client->manualMount().startBacklashCalibration()));
    EXPECT_EQ(sentPayloads(C::START_BACKLASH_CALIBRATION), QList<QByteArray>{bytes({0, 25, 0, 25})});
    EXPECT_TRUE(client->manualMount().isBacklashCalibrationActive());
    // A second start while the first runs only logs.
    EXPECT_FALSE(finish(client->manualMount().startBacklashCalibration()));
    EXPECT_TRUE(logHas("Calibration already in progress"));
    ASSERT_TRUE(drive([&] { return !client->manualMount().isBacklashCalibrationActive(); }, 5000));
    EXPECT_EQ(client->state()->backlashStatus(), 4);
    EXPECT_TRUE(logHas("Backlash calibration status: FAILED (4)"));
    EXPECT_TRUE(logHas("Backlash calibration polling stopped. Final status: 4"));

    // Two calls 200 ms apart send one request and give the same status.
    vantrel.clearRecords();
    // The poll has ended and the records are cleared, so the requests counted below come from
    // these two calls alone. The first one sends; the second falls within the throttle time and
    // answers with the status already known.
    const int first = finish(client->manualMount().getBacklashStatus());
    clock.advance(200);
    const int second = finish(client->manualMount().getBacklashStatus());
    // Lets a second request, if one was wrongly sent, reach the server before the count is taken.
    testing_support::settle();
    EXPECT_EQ(sent().count(code(C::GET_BACKLASH_STATUS)), 1);
    EXPECT_EQ(first, second);
}

TEST_F(MountCalibrationTest, AStaleBacklashStatusCannotEndANewRun) {
    becomeMaster();
    // An earlier run ended "DONE".
    guider.statusSequence(code(C::GET_BACKLASH_STATUS), {3});
    EXPECT_TRUE(finish(client->manualMount().startBacklashCalibration()));
    ASSERT_TRUE(drive([&] { return !client->manualMount().isBacklashCalibrationActive(); }, 5000));
    // The premise of the rest: the state now holds a final status left over from the first run.
    // Without it the second half would prove nothing.
    ASSERT_EQ(client->state()->backlashStatus(), 3);

    // The new run: the device reports it moving twice before it fails.
    guider.statusSequence(code(C::GET_BACKLASH_STATUS), {1, 1, 4});
    EXPECT_TRUE(finish(client->manualMount().startBacklashCalibration()));
    // The start itself puts the status back to 0, before the device has answered. Both the poll
    // and the wait read this value, and a 3 left here would look like success to them.
    EXPECT_EQ(client->state()->backlashStatus(), 0);
    // Started as a task and not finished here, because the wait has to run beside the poll while
    // the clock is moved by hand.
    auto waiting = testing_support::startTask(client->manualMount().waitForBacklashCalibration());
    clock.advance(VantrelManualMount::kPollMs);
    testing_support::settle();
    EXPECT_TRUE(client->manualMount().isBacklashCalibrationActive()) << "the old DONE ended the new poll";
    // The value is looked at only once the task is done, since it holds nothing before that; the
    // order of the two operands matters.
    EXPECT_FALSE(waiting->done && *waiting->value) << "the old DONE ended the new wait";
    ASSERT_TRUE(drive([&] { return waiting->done; }, 10000));
    EXPECT_FALSE(*waiting->value);
    EXPECT_TRUE(logHas("Backlash calibration failed"));
}

TEST_F(MountCalibrationTest, CalibrationPollsThatNeverEndStopOnDisconnectRoleSwitchAndTheLimit) {
    becomeMaster();
    // With automatic backlash on, a reticle start would first run backlash attempts; off, it goes
    // straight to the reticle poll that is under test.
    client->state()->updateAutoBacklash(false);
    // The device never answers the status requests: the status stays 0.
    finish(client->calibration().startReticleCalibration());
    EXPECT_TRUE(client->calibration().isAnyCalibrationActive());
    // One minute in, the poll must still run. The 240000 ms below bring the total to 300000 ms,
    // the default limit of five minutes.
    runPolls(60000);
    EXPECT_TRUE(client->calibration().isAnyCalibrationActive());
    runPolls(240000);
    EXPECT_FALSE(client->calibration().isAnyCalibrationActive());
    EXPECT_TRUE(logHas("Calibration polling stopped after 5 minutes without a final status"));

    // The limit is a preference; the backlash poll has it too.
    Preferences::instance().setInt(QStringLiteral("calibration_poll_limit_minutes"), 1);
    EXPECT_TRUE(finish(client->manualMount().startBacklashCalibration()));
    // Exactly the one minute just stored, so the poll must be over when the limit is reached and
    // not at some later round.
    runPolls(60000);
    EXPECT_FALSE(client->manualMount().isBacklashCalibrationActive());
    EXPECT_TRUE(logHas("Backlash calibration polling stopped after 1 minutes without a final status"));

    // Both polls end with the connection.
    finish(client->calibration().startReticleCalibration());
    // Makes sure a poll is running before the link is closed; otherwise the check after the
    // disconnect would pass on an idle client.
    ASSERT_TRUE(client->calibration().isAnyCalibrationActive());
    client->connection().disconnect();
    EXPECT_FALSE(client->calibration().isAnyCalibrationActive());
    EXPECT_TRUE(logHas("Calibration polling stopped: the connection was closed"));
    becomeMaster();
    EXPECT_TRUE(finish(client->manualMount().startBacklashCalibration()));
    // The general check covers the backlash run too, though it was started through the manual
    // mount.
    ASSERT_TRUE(client->calibration().isAnyCalibrationActive());
    vantrel.send(Server::kMain, code(C::MASTER_REVOKED), {});
    // The 5 s allowed here are far below the one minute limit still stored, so the end can only
    // come from the revoked role and not from the limit.
    ASSERT_TRUE(drive([&] { return !client->calibration().isAnyCalibrationActive(); }, 5000));
    EXPECT_TRUE(logHas("Backlash calibration polling stopped: the connection was closed"));
}

TEST_F(MountCalibrationTest, AStoredPollLimitPastADayIsRefusedRatherThanOverflowed) {
    const QString key = QStringLiteral("calibration_poll_limit_minutes");
    // The second value times 60 is 9223372036854775860, which is 53 more than a qint64 can hold,
    // so even the step to seconds would overflow. 1441 is one minute past a day and is refused
    // although it would not overflow. All three fall back to five minutes.
    for (const qint64 minutes : {std::numeric_limits<qint64>::max(), qint64(153722867280912931), qint64(1441)}) {
        // Each value has to produce its own log line; without the reset the first refusal would
        // satisfy the later rounds.
        resetDebugLogForTests();
        Preferences::instance().setInt(key, minutes);
        EXPECT_EQ(VantrelManualMount::calibrationPollLimitMs(), 5 * 60 * 1000) << minutes;
        EXPECT_TRUE(logHas(QStringLiteral("Preferences: %1 ").arg(key))) << minutes;
    }
    // The longest value accepted: 1440 minutes give 86400000 ms.
    Preferences::instance().setInt(key, 1440);
    EXPECT_EQ(VantrelManualMount::calibrationPollLimitMs(), qint64(1440) * 60 * 1000);
    // The two ends are treated differently: too large a value is replaced by the default of five
    // minutes, while one below the range is raised to a single minute.
    Preferences::instance().setInt(key, std::numeric_limits<qint64>::min());
    EXPECT_EQ(VantrelManualMount::calibrationPollLimitMs(), 60 * 1000) << "none or less is the shortest, a minute";
}

TEST_F(MountCalibrationTest, ReticleCalibrationPollsUntilAFinalStatus) {
    becomeMaster();
    client->state()->updateAutoBacklash(false);
    guider.statusSequence(code(C::GET_RETICLE_CALIBRATION_STATUS), {1, 2, 3, 4, 5, 6}, bytes({0xFF, 0xFF}));
    finish(client->calibration().startReticleCalibration());
    ASSERT_TRUE(waitForSent(C::START_RETICLE_CALIBRATION));
    EXPECT_EQ(sentPayloads(C::START_RETICLE_CALIBRATION), QList<QByteArray>{bytes({0, 6})});
    EXPECT_TRUE(logHas("Started calibration status polling"));
    finish(client->calibration().startReticleCalibration());
    EXPECT_EQ(logCount("Calibration already in progress, please wait for current calibration to complete"), 1);
    // Statuses 1 to 5 all leave the poll running, and 6 is the first to end it.
    ASSERT_TRUE(drive([&] { return !client->calibration().isAnyCalibrationActive(); }, 10000));
    EXPECT_TRUE(logHas("Calibration polling stopped. Final status: 6"));
    EXPECT_EQ(client->state()->reticleCalibrationStatus(), 6);
    EXPECT_TRUE(client->state()->decSwapped());
    // The third byte goes to 0 while the fourth stays 0xFF, and the DEC swap clears, so the flag
    // follows the third byte. The message below is one byte short of these four and must be
    // rejected.
    serverSends(C::GET_RETICLE_CALIBRATION_STATUS, bytes({0, 6, 0, 0xFF}));
    ASSERT_TRUE(drive([&] { return !client->state()->decSwapped(); }));
    serverSends(C::GET_RETICLE_CALIBRATION_STATUS, bytes({0, 6, 0}));
    ASSERT_TRUE(drive([&] { return logHas("Invalid reticle calibration status payload"); }));
}

TEST_F(MountCalibrationTest, AStaleReticleStatusCannotEndANewRun) {
    becomeMaster();
    client->state()->updateAutoBacklash(false);
    // An earlier run ended with a final status.
    guider.statusSequence(code(C::GET_RETICLE_CALIBRATION_STATUS), {6}, bytes({0, 0}));
    finish(client->calibration().startReticleCalibration());
    ASSERT_TRUE(drive([&] { return !client->calibration().isAnyCalibrationActive(); }, 5000));
    ASSERT_EQ(client->state()->reticleCalibrationStatus(), 6);

    // The new run: the device answers "calibrating" only after a while.
    guider.statusSequence(code(C::GET_RETICLE_CALIBRATION_STATUS), {});
    finish(client->calibration().startReticleCalibration());
    // As with the backlash, the start clears the old status. The device has no status to give yet,
    // so this 0 is all that the polls in the next two seconds can find.
    EXPECT_EQ(client->state()->reticleCalibrationStatus(), 0);
    runPolls(2000);
    EXPECT_TRUE(client->calibration().isAnyCalibrationActive()) << "the old final status ended the new poll";
    // 7 is final like 6. Ending on a different number than the first run shows that the result
    // belongs to the new one.
    guider.statusSequence(code(C::GET_RETICLE_CALIBRATION_STATUS), {2, 7}, bytes({0, 0}));
    ASSERT_TRUE(drive([&] { return !client->calibration().isAnyCalibrationActive(); }, 10000));
    EXPECT_EQ(client->state()->reticleCalibrationStatus(), 7);
}

TEST_F(MountCalibrationTest, ThreeFailedBacklashAttemptsStopBeforeTheReticleCalibration) {
    becomeMaster();
    // The path under test depends on this default: it is what puts the backlash attempts ahead of
    // the reticle calibration.
    ASSERT_TRUE(client->state()->autoBacklash());
    guider.statusSequence(code(C::GET_BACKLASH_STATUS), {1, 4});
    auto calibrating = testing_support::startTask(client->calibration().startReticleCalibration());
    // Each attempt answers "moving" then "failed"; the sequence starts over for the next one.
    QObject::connect(&vantrel, &Server::frameReceived, &vantrel, [this] {
        // Reloads the answers whenever a start arrives, so that each attempt sees a moving status
        // before its failure and cannot end on what the previous attempt left.
        if (vantrel.frames().last().code == code(C::START_BACKLASH_CALIBRATION))
            guider.statusSequence(code(C::GET_BACKLASH_STATUS), {1, 4});
    });
    ASSERT_TRUE(drive([&] { return calibrating->done; }, 60000));
    EXPECT_EQ(sent().count(code(C::START_BACKLASH_CALIBRATION)), 3);
    EXPECT_FALSE(sent().contains(code(C::START_RETICLE_CALIBRATION)));
    EXPECT_TRUE(logHas("Backlash calibration attempt 2 failed, waiting 2 seconds before retry..."));
    EXPECT_TRUE(logHas("Backlash calibration failed after 3 attempts, reticle calibration will not proceed"));
    EXPECT_TRUE(logHas("All backlash calibration attempts failed. Please check hardware and try again manually."));

    // A start that cannot be sent fails its attempt at once instead of reading an old status.
    vantrel.clearRecords();
    // 3 is the status of a successful run. An attempt that went on to read it after its start
    // failed to go out would report success and let the reticle calibration begin.
    client->state()->updateBacklashStatus(3);
    failing->insert(code(C::START_BACKLASH_CALIBRATION));
    // True here tells that the task ended, not that anything was calibrated; the lines below show
    // three failed starts and no reticle start.
    EXPECT_TRUE(finish(client->calibration().startReticleCalibration(), 60000));
    EXPECT_EQ(logCount("Failed to start backlash calibration"), 3);
    EXPECT_FALSE(sent().contains(code(C::START_RETICLE_CALIBRATION)));
}

TEST_F(MountCalibrationTest, WatchdogRecordsByteForByte) {
    becomeMaster();
    EXPECT_TRUE(finish(client->calibration().setExposureWatchdog(true, 2)));
    EXPECT_EQ(sentPayloads(C::SET_EXPOSURE_WATCHDOG),
              QList<QByteArray>{int32s({1, 2, 160, 50, 500000, 500, 90000, 0, -90000, 0, 250, 0, 0})});
    // Checks the helper against bytes written out by hand, since the other expectations in this
    // test are built with it.
    EXPECT_EQ(int32s({-90000}), bytes({0xFF, 0xFE, 0xA0, 0x70}));
    EXPECT_TRUE(client->state()->exposureWatchdogActive());

    ExposureWatchdogOptions options;
    options.illuminationAngle = 12.3456;
    options.sunAlt = -0.0005; // halves go away from zero
    EXPECT_TRUE(finish(client->calibration().setExposureWatchdog(true, 1, options)));
    // Takes the second record sent. Offset 32 is the ninth word, at four bytes each, and it
    // carries the sun altitude in thousandths: -0.0005 becomes -0.5 and is rounded to -1.
    EXPECT_EQ(sentPayloads(C::SET_EXPOSURE_WATCHDOG)[1].mid(32, 4), int32s({-1}));
    EXPECT_EQ(client->state()->moonIlluminationAngle(), 12.3456);
    EXPECT_TRUE(finish(client->calibration().setWatchdogGuide(true, false)));
    // The first two words are the arguments. The third was not passed in: it is the illumination
    // angle that the exposure watchdog call above left in the state, 12.3456 in thousandths,
    // rounded to 12346. The order of the two calls therefore matters.
    EXPECT_EQ(sentPayloads(C::SET_WATCHDOG_GUIDE), QList<QByteArray>{int32s({1, 0, 12346})});
    EXPECT_TRUE(client->state()->watchdogGuideEnabled());

    // The device refusing the exposure watchdog turns it off.
    serverSends(C::SET_EXPOSURE_WATCHDOG, bytes({1}));
    serverSends(C::SET_EXPOSURE_WATCHDOG, {});
    ASSERT_TRUE(drive([&] { return !client->state()->exposureWatchdogActive(); }));
    EXPECT_EQ(logCount("Exposure watchdog arm failed"), 1);
}

TEST_F(MountCalibrationTest, SwapStatesAreReadAndAFailedSetRestoresTheSwitches) {
    becomeMaster();
    VantrelState& state = *client->state();
    EXPECT_TRUE(finish(client->manualMount().setRADecSwap(true, false)));
    // The set command and the status report do not share an encoding: RA on with DEC off goes out
    // as {0, 1}, while the device reports that same state as {1, 0} just below.
    EXPECT_EQ(sentPayloads(C::SET_RA_DEC_SWAP), QList<QByteArray>{bytes({0, 1})});
    serverSends(C::GET_RA_DEC_SWAP_STATUS, bytes({1, 0}));
    ASSERT_TRUE(drive([&] { return state.raSwapped(); }));
    EXPECT_FALSE(state.decSwapped());
    EXPECT_TRUE(logHas("Server swap states - RA: ON, DEC: OFF"));
    // Declared before the listening object, so it is destroyed after it. The state outlives the
    // test body, and a change during tear-down must not reach a counter that is gone.
    int notices = 0;
    QObject listening; // the count ends with the test
    QObject::connect(&state, &VantrelState::changed, &listening, [&] { ++notices; });
    serverSends(C::SET_RA_DEC_SWAP, bytes({1, 0}));
    ASSERT_TRUE(drive([&] { return logHas("Server failed - reverting local state"); }));
    // The failed set restores the switches in one step, so listeners hear of it once and never see
    // a half-restored pair.
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(state.raSwapped());
    EXPECT_TRUE(logHas("Server response: RA success, DEC failed"));
}

// The result of an update is the device's own reply code, a separate "not confirmed" value when no
// reply comes, or 0 when the request was refused before sending.
TEST_F(MountCalibrationTest, TheFirmwareUpdate) {
    becomeMaster();
    // A time-out is "not confirmed", never "updated".
    auto updating = testing_support::startTask(
        client->manualMount().triggerMountOta("hunter2", "scope-net", "http://10.0.0.2/fw.bin"));
    ASSERT_TRUE(waitForSent(C::MOUNT_OTA));
    // The call takes the password first, but the payload puts the network name first, then the
    // password, then the address.
    EXPECT_EQ(sentPayloads(C::MOUNT_OTA), QList<QByteArray>{"scope-net|hunter2|http://10.0.0.2/fw.bin"});
    // No reply has been set up, so the update runs into its own time-out. The clock moves in steps
    // of 10 s because the wait is minutes long.
    ASSERT_TRUE(drive([&] { return updating->done; }, 250000, 10000));
    EXPECT_EQ(*updating->value, VantrelManualMount::kOtaNotConfirmed);
    EXPECT_TRUE(logHas("Mount OTA: timed out waiting for Vantrel response"));
    // The whole log is searched, as the password must not show up in any line, the time-out
    // message included.
    for (const QString& line : log()) EXPECT_FALSE(line.contains("hunter2")) << line.toStdString();

    guider.otaReply(2);
    EXPECT_EQ(finish(client->manualMount().triggerMountOta("pw", "net", "http://h/f")), 2);
    EXPECT_TRUE(logHas("MOUNT_OTA response code: 2"));

    // Refused before anything is sent: an empty field, a "|" inside the name or password.
    vantrel.clearRecords();
    EXPECT_EQ(finish(client->manualMount().triggerMountOta("", "net", "http://h/f")), 0);
    // "|" separates the fields of the payload, so one inside the name or the password would shift
    // everything after it.
    EXPECT_EQ(finish(client->manualMount().triggerMountOta("p|w", "net", "http://h/f")), 0);
    EXPECT_EQ(finish(client->manualMount().triggerMountOta("pw", "n|et", "http://h/f")), 0);
    testing_support::settle();
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_TRUE(logHas("Mount OTA: ssid/password/url required"));
    EXPECT_EQ(logCount("Mount OTA: the Wi-Fi name and password must not contain \"|\""), 2);
    client->connection().disconnect();
    // The arguments are valid this time, so the 0 comes from the missing link; the log line is
    // what tells it from the refusals above.
    EXPECT_EQ(finish(client->manualMount().triggerMountOta("pw", "net", "http://h/f")), 0);
    EXPECT_TRUE(logHas("Mount OTA: Not connected to Vantrel"));
}
