// The autoguider's settings, start and stop, and the replies that report guiding, against the
// fake server on the manual clock.

#include "guider_fixture.h"

#include "device/vantrel_guider.h"
#include "models/mount_notifiers.h"
#include "platform/preferences.h"
#include "support/payload_bytes.h"

namespace {

// The two values that share a payload differ from each other, so swapping them would change the
// bytes the tests expect.
GuidingSettings someSettings() {
    GuidingSettings s;
    s.aperture = 80;
    s.focalLength = 400;
    s.guideRate = 4;
    s.thresholdAlgorithm = 1;
    s.squareSize = 2;
    s.dithering = true;
    s.ditheringRange = 7;
    s.raDirections = 0xFF00;
    s.decDirections = 0x00FF;
    s.raFrames = 3;
    s.decFrames = 4;
    s.raPropGain = 50;
    s.decPropGain = 60;
    s.raIntGain = 5;
    s.decIntGain = 6;
    s.raMaxPulse = 900;
    s.decMaxPulse = 800;
    s.raMinPulse = -10; // written as its low 16 bits
    s.decMinPulse = 20;
    return s;
}

} // namespace

TEST_F(GuiderFixture, StartGuidingSendsTheSettingsInOrderThenTheStartAndTheStatusHalfASecondLater) {
    becomeMaster();
    // Started without waiting, because the call ends only after a delay on the manual clock, which
    // this test has to advance itself.
    auto starting = testing_support::startTask(client->guider().startGuiding(someSettings()));
    testing_support::settle([&] { return sent().contains(code(C::START_GUIDING)); });
    // Ten settings come first and the start is last, so the device has them all before it begins
    // to guide.
    EXPECT_EQ(sent(), codes({C::SET_GUIDE_RATE_AND_THRESHOLD, C::SET_SQUARE_SIZE, C::SET_SCOPE_PARAMS, C::DITHER,
                             C::SET_CORRECTION_DIRECTIONS, C::SET_ACCUMULATION_FRAMES, C::SET_PROPORTIONAL_GAINS,
                             C::SET_INTEGRAL_GAINS, C::SET_MAXIMUM_PULSES, C::SET_MINIMUM_PULSES, C::START_GUIDING}));
    // Each settings payload is two 16-bit numbers, high byte first. A setting with a single value,
    // such as the square size, fills the second number with zero.
    EXPECT_EQ(sentPayloads(C::SET_GUIDE_RATE_AND_THRESHOLD), QList<QByteArray>{bytes({0, 4, 0, 1})});
    EXPECT_EQ(sentPayloads(C::SET_SQUARE_SIZE), QList<QByteArray>{bytes({0, 2, 0, 0})});
    // The focal length 400 is 0x0190, hence the bytes 1 and 0x90 behind the aperture of 80.
    EXPECT_EQ(sentPayloads(C::SET_SCOPE_PARAMS), QList<QByteArray>{bytes({0, 80, 1, 0x90})});
    EXPECT_EQ(sentPayloads(C::DITHER), QList<QByteArray>{bytes({0, 7, 0, 0})});
    EXPECT_EQ(sentPayloads(C::SET_CORRECTION_DIRECTIONS), QList<QByteArray>{bytes({0xFF, 0, 0, 0xFF})});
    // 900 is 0x0384 and 800 is 0x0320.
    EXPECT_EQ(sentPayloads(C::SET_MAXIMUM_PULSES), QList<QByteArray>{bytes({3, 0x84, 3, 0x20})});
    // -10 in 16 bits is 0xFFF6, and 20 follows unchanged.
    EXPECT_EQ(sentPayloads(C::SET_MINIMUM_PULSES), QList<QByteArray>{bytes({0xFF, 0xF6, 0, 20})});
    EXPECT_TRUE(sentPayloads(C::START_GUIDING).value(0).isEmpty());
    // The client stores the scope values itself when the command has gone out. In the failure test
    // below they stay at 0.
    EXPECT_EQ(client->state()->scopeParams().value("focal"), 400);

    // 499 ms and then 1 ms pin the delay exactly: the status request and the end of the call must
    // not come any earlier.
    clock.advance(499);
    testing_support::settle();
    EXPECT_FALSE(sent().contains(code(C::GET_GUIDE_STATUS)));
    EXPECT_FALSE(starting->done);
    clock.advance(1);
    ASSERT_TRUE(waitForSent(C::GET_GUIDE_STATUS));
    ASSERT_TRUE(drive([&] { return starting->done; }));
    EXPECT_TRUE(*starting->value);
    EXPECT_EQ(logCount("=== GUIDING START COMPLETE ==="), 1);
    EXPECT_FALSE(client->state()->guidingActive()) << "only the device's replies set it";

    // Guiding already runs: nothing is sent.
    client->state()->updateGuidingStatus(true);
    vantrel.clearRecords();
    // Guiding that already runs counts as success, so the result is true although nothing goes
    // out.
    EXPECT_TRUE(finish(client->guider().startGuiding(someSettings())));
    EXPECT_TRUE(sent().isEmpty());

    // Stopping: STOP_GUIDING, then the status 200 ms later.
    auto stopping = testing_support::startTask(client->guider().stopGuiding());
    ASSERT_TRUE(drive([&] { return stopping->done; }));
    EXPECT_TRUE(*stopping->value);
    EXPECT_EQ(sent(), codes({C::STOP_GUIDING, C::GET_GUIDE_STATUS}));
    EXPECT_EQ(logCount("=== GUIDING STOP COMPLETE ==="), 1);
}

TEST_F(GuiderFixture, AFailedSettingStillSendsTheOthersButNeverTheStart) {
    becomeMaster();
    // Commands in this set fail to send, and so do not show up in the sent list either.
    failing->insert(code(C::SET_SCOPE_PARAMS));
    EXPECT_FALSE(finish(client->guider().startGuiding(someSettings())));
    testing_support::settle();
    // Nine of the ten settings: the two before the failed one and the seven after it. One failure
    // does not end the sequence, but it makes the result false and withholds the start.
    EXPECT_EQ(sent(), codes({C::SET_GUIDE_RATE_AND_THRESHOLD, C::SET_SQUARE_SIZE, C::DITHER,
                             C::SET_CORRECTION_DIRECTIONS, C::SET_ACCUMULATION_FRAMES, C::SET_PROPORTIONAL_GAINS,
                             C::SET_INTEGRAL_GAINS, C::SET_MAXIMUM_PULSES, C::SET_MINIMUM_PULSES}));
    EXPECT_EQ(logCount("Some settings failed to apply, not starting guiding"), 1);
    EXPECT_EQ(client->state()->scopeParams().value("focal"), 0);
}

TEST_F(GuiderFixture, AViewerCannotStartGuidingOrMoveTheSquare) {
    connectAsViewer();
    // Clears what was sent while connecting, so the empty list at the end speaks for these three
    // calls alone.
    vantrel.clearRecords();
    EXPECT_FALSE(finish(client->guider().startGuiding(someSettings())));
    EXPECT_FALSE(finish(client->guider().setSquarePosition(10, 20)));
    EXPECT_FALSE(client->guider().stopGuide());
    testing_support::settle();
    EXPECT_TRUE(sent().isEmpty());
}

TEST_F(GuiderFixture, GuideStatusAndDriftRepliesSetTheGuidingStates) {
    becomeMaster();
    VantrelState& state = *client->state();
    // FF FF while guider mode is off switches it on.
    serverSends(C::GET_GUIDE_STATUS, bytes({0xFF, 0xFF}));
    ASSERT_TRUE(drive([&] { return state.guidingActive(); }));
    EXPECT_TRUE(state.guiderActive());
    EXPECT_TRUE(logHas("Auto-activating guider mode"));

    // Star lost: the minutes are rounded up.
    for (int seconds : {150, 121}) {
        // 150 s is 2.5 minutes and 121 s just over 2, so both are shown as 3. The log keeps the
        // exact seconds.
        statusLine.clear();
        serverSends(C::GET_DRIFT_DATA, FakeGuider::drift(30010, 29990, 40, 50, GuideStarState::lost, quint16(seconds)));
        ASSERT_TRUE(drive([&] { return !statusLine.shown.isEmpty(); }));
        EXPECT_EQ(statusLine.shown[0].text, "Guide star lost - searching, guiding stops in 3 min if not found");
        EXPECT_EQ(statusLine.shown[0].durationMs, 6000);
        EXPECT_TRUE(logHas(QStringLiteral("Guide star lost - corrections paused, guiding stops in %1s").arg(seconds)));
        // Going back to tracked makes the next loss a change of state again; the second round
        // waits for a new message.
        serverSends(C::GET_DRIFT_DATA, FakeGuider::drift(30010, 29990, 40, 50, GuideStarState::tracked, 0));
        ASSERT_TRUE(drive([&] { return state.guideStarState() == GuideStarState::tracked; }));
        EXPECT_EQ(statusLine.texts().last(), "Guide star found - guiding resumed");
    }
    EXPECT_EQ(state.driftData().last().value("ra_pixels"), 30010);

    // The settling message shows once for two replies in the same dither state.
    statusLine.clear();
    serverSends(C::GET_DRIFT_DATA, FakeGuider::drift(1, 2, 3, 4, GuideStarState::tracked, 0, 2));
    serverSends(C::GET_DRIFT_DATA, FakeGuider::drift(1, 2, 3, 4, GuideStarState::tracked, 0, 2));
    // Two rounds of a lost and a tracked reply stored four entries, and the two dither replies
    // make six. Waiting for six ensures that both were handled before the messages are compared.
    ASSERT_TRUE(drive([&] { return state.driftData().size() >= 6; }));
    EXPECT_EQ(statusLine.texts(), QStringList{"Dithering - waiting to settle before the next exposure"});
    EXPECT_EQ(statusLine.shown.last().durationMs, 5000);

    // Not found again: the device stopped guiding.
    serverSends(C::GET_DRIFT_DATA, FakeGuider::drift(1, 2, 3, 4, GuideStarState::notRecovered, 0));
    // The drift reply alone ends guiding here, without a guide status, and the stored drift data
    // is emptied with it.
    ASSERT_TRUE(drive([&] { return !state.guidingActive(); }));
    EXPECT_EQ(statusLine.texts().last(), "Guide star lost - guiding stopped");
    EXPECT_EQ(statusLine.shown.last().durationMs, 6000);
    EXPECT_TRUE(state.driftData().isEmpty());

    // A code past the known ones is held as such and says nothing.
    const qsizetype shown = statusLine.shown.size();
    // The fifth 16-bit number is the star state, here 9.
    serverSends(C::GET_DRIFT_DATA, bytes({0, 1, 0, 2, 0, 3, 0, 4, 0, 9, 0, 0}));
    ASSERT_TRUE(drive([&] { return state.guideStarState() == GuideStarState::other; }));
    EXPECT_EQ(statusLine.shown.size(), shown);

    // 00 FF reads as not guiding; a short payload changes nothing.
    serverSends(C::GET_GUIDE_STATUS, bytes({0xFF}));
    // Replies are handled in order, so once this valid one has taken effect the short one before
    // it has been dealt with too.
    serverSends(C::GET_GUIDE_STATUS, bytes({0x00, 0xFF}));
    // Guiding was already off, so the star state going from other to none is the change that can
    // be waited for.
    ASSERT_TRUE(drive([&] { return state.guideStarState() == GuideStarState::none; }));
    EXPECT_FALSE(state.guidingActive());
    EXPECT_EQ(logCount("Invalid guide status payload - length too short"), 1);
    // Seven bytes cannot hold the four 16-bit numbers a drift reply begins with.
    serverSends(C::GET_DRIFT_DATA, bytes({0, 1, 0, 2, 0, 3, 0}));
    ASSERT_TRUE(drive([&] { return logHas("Invalid drift data payload"); }));

    // Guiding that ends while the star is lost says so.
    serverSends(C::GET_GUIDE_STATUS, bytes({0xFF, 0xFF}));
    // The state must show guiding before the star is lost, since the message below belongs to the
    // change from guiding to not guiding.
    ASSERT_TRUE(drive([&] { return state.guidingActive(); }));
    serverSends(C::GET_DRIFT_DATA, FakeGuider::drift(1, 2, 3, 4, GuideStarState::lost, 60));
    ASSERT_TRUE(drive([&] { return state.guideStarState() == GuideStarState::lost; }));
    serverSends(C::GET_GUIDE_STATUS, bytes({0x00, 0x00}));
    ASSERT_TRUE(drive([&] { return !state.guidingActive(); }));
    // The wording and the duration differ from the not-recovered case above, where the message
    // names the lost star and stays for 6000 ms.
    EXPECT_EQ(statusLine.texts().last(), "Guiding stopped");
    EXPECT_EQ(statusLine.shown.last().durationMs, DisplaySnackBar::kDefaultDurationMs);
}

TEST_F(GuiderFixture, HardwareStatusAppliesTheSavedGuideCameraSettings) {
    // The saved values are percentages, and the other two fields are the device values expected
    // from them.
    struct Case {
        std::optional<int> expo, gain;
        int exposure, deviceGain;
    };
    // A percentage is scaled to the camera's maximum and rounded: 33 % of 255 is 84.15, so 84, and
    // 67 % of 720 is 482.4, so 482. With nothing saved the result equals 50 %, where 127.5 becomes
    // 128. A saved 0 is kept and not taken for a missing value.
    for (const Case& c : {Case{std::nullopt, std::nullopt, 128, 360}, Case{100, 0, 255, 0}, Case{33, 67, 84, 482}}) {
        SCOPED_TRACE(c.exposure);
        Preferences& preferences = Preferences::instance();
        // Preferences are shared between the rounds, so both keys are removed first; otherwise a
        // case without saved values would pick up older ones.
        preferences.remove(QStringLiteral("guide_camera_expo"));
        preferences.remove(QStringLiteral("guide_camera_gain"));
        if (c.expo) preferences.setInt(QStringLiteral("guide_camera_expo"), *c.expo);
        if (c.gain) preferences.setInt(QStringLiteral("guide_camera_gain"), *c.gain);
        // Only the first round connects; the later ones reuse the connection and repeat just the
        // hardware status.
        if (!client->connection().isMasterClient()) becomeMaster();
        vantrel.clearRecords();
        // The maxima have to be known before the status arrives, because the percentages are
        // scaled by them.
        client->state()->updateCameraMaxValues({{"maxexpo", 255}, {"maxGain", 720}});
        // Two 16-bit numbers: the camera with 1 for online, then the mount with 0 for offline.
        serverSends(C::GET_HW_STATUS, bytes({0, 1, 0, 0}));
        ASSERT_TRUE(waitForSent(C::SET_CAMERA_PARAMS));
        ASSERT_TRUE(drive([&] { return sent().size() >= 3; }));
        // The settings go at once, the status requests through the queue: their order is open.
        QList<int> got = sent();
        std::sort(got.begin(), got.end());
        // Only the received list is sorted, so the expected commands must be written in ascending
        // order of their codes.
        EXPECT_EQ(got, codes({C::SET_CAMERA_PARAMS, C::GET_DARK_CALIBRATION_STATUS, C::GET_RETICLE_CALIBRATION_STATUS}));
        EXPECT_EQ(sentPayloads(C::SET_CAMERA_PARAMS)[0], VantrelGuider::pair(c.exposure, c.deviceGain));
        // The state takes the new exposure from what was sent, with no camera parameter reply from
        // the server.
        EXPECT_EQ(client->state()->currentCameraParams().value("exposure"), c.exposure);
        EXPECT_TRUE(client->guiderFrames().periodicRequestsActive());
        EXPECT_TRUE(logHas("Mount offline. Some guiding features may be unavailable."));
    }
    // Camera offline stops the frames; mount online asks for its status.
    vantrel.clearRecords();
    serverSends(C::GET_HW_STATUS, bytes({0, 0, 1, 0}));
    ASSERT_TRUE(waitForSent(C::MOUNT_GET_STATUS));
    // The requests were running after the last round, so this shows that the offline camera
    // stopped them.
    EXPECT_FALSE(client->guiderFrames().periodicRequestsActive());
    EXPECT_TRUE(sent().contains(code(C::GET_GUIDE_STATUS)));
}

TEST_F(GuiderFixture, AViewerAsksForTheCameraParamsAndTheUnknownMaxima) {
    becomeViewer();
    serverSends(C::GET_HW_STATUS, bytes({1, 0, 0, 0}));
    ASSERT_TRUE(drive([&] { return sent().size() >= 4; }));
    // Unlike the master, the viewer sends no camera settings and reads the current ones instead.
    // The maxima are asked for as well because nothing has supplied them yet.
    EXPECT_EQ(sent(), codes({C::GET_RETICLE_CALIBRATION_STATUS, C::GET_DARK_CALIBRATION_STATUS,
                             C::GET_CAMERA_MAX_VALUES, C::GET_CAMERA_PARAMS}));
    serverSends(C::GET_CAMERA_PARAMS, bytes({0, 200, 1, 0}));
    serverSends(C::GET_CAMERA_MAX_VALUES, bytes({0, 255, 2, 0xD0}));
    // The maxima were sent last, so once they are in the state the camera parameters before them
    // are there too. 2 and 0xD0 make 2 * 256 + 208 = 720, and the gain bytes 1 and 0 make 256.
    ASSERT_TRUE(drive([&] { return client->state()->cameraMaxValues().value("maxGain") == 720; }));
    EXPECT_EQ(client->state()->currentCameraParams().value("gain"), 256);
    EXPECT_TRUE(logHas("Updated state with max values: 255, 720"));
}

TEST_F(GuiderFixture, ReplyRecordsDecodeAndShortOnesAreRefused) {
    connectAsViewer();
    VantrelState& state = *client->state();
    // The first number selects the camera type and the second the mount type, each from its own
    // set of codes; code 1 means simulation in both.
    serverSends(C::GET_CAMERA_DRIVER_TYPE, bytes({0, 0x0A, 0, 5}));
    ASSERT_TRUE(drive([&] { return state.currentCameraType() == "svbony"; }));
    EXPECT_EQ(state.currentMountType(), "korvo");
    serverSends(C::GET_CAMERA_DRIVER_TYPE, bytes({0, 1, 0, 1}));
    ASSERT_TRUE(drive([&] { return state.currentCameraType() == "simulation"; }));
    EXPECT_EQ(state.currentMountType(), "simulation");

    QByteArray settings;
    // Nineteen 16-bit numbers counting from 1, 38 bytes in all, so a field's value tells its
    // position: the guide rate is first and the frame time last.
    for (int i = 0; i < 19; ++i) settings += bytes({0, i + 1});
    serverSends(C::GET_GUIDER_SETTINGS, settings.left(37));
    // One byte too few is refused, while one too many is accepted and the extra byte ignored.
    serverSends(C::GET_GUIDER_SETTINGS, settings + bytes({9}));
    ASSERT_TRUE(drive([&] { return !state.guiderSettings().isEmpty(); }));
    EXPECT_TRUE(logHas("Invalid GET_GUIDER_SETTINGS payload length: 37"));
    EXPECT_EQ(state.guiderSettings().value("guideRate"), 1);
    EXPECT_EQ(state.guiderSettings().value("frameTime"), 19);
    EXPECT_EQ(state.guiderSettings().size(), 19);

    // Four bytes move the square without marking the overlay valid; twenty carry the overlay.
    serverSends(C::GET_SQUARE_POSITION, bytes({1, 0, 0, 200}));
    ASSERT_TRUE(drive([&] { return state.squareX() == 256; }));
    EXPECT_FALSE(state.guideOverlayValid());
    serverSends(C::GET_SQUARE_POSITION, bytes({0, 10, 0, 20, 0, 32, 0, 5, 0, 6, 0xFF, 0xFE, 0, 3, 0, 4, 0, 9, 0x83}));
    // Nine 16-bit numbers take 18 bytes, and the flags are the single byte after them, 0x83.
    serverSends(C::GET_SQUARE_POSITION, bytes({0, 10, 0, 20, 0, 32, 0, 5, 0, 6, 0xFF, 0xFE, 0, 3, 0, 4, 0, 9, 0x83, 0}));
    ASSERT_TRUE(drive([&] { return state.guideOverlayValid(); }));
    // The axis values are signed, so FF FE reads as -2 and not as 65534.
    EXPECT_EQ(state.raAxisX(), -2);
    EXPECT_EQ(state.overlayFlags(), 0x83);
    EXPECT_EQ(state.squareX(), 10);

    // The two replies differ only in which byte is set; one reads as success and the other as
    // failure, so each message is expected once.
    serverSends(C::SET_FRAME_TIME, bytes({0, 1}));
    serverSends(C::SET_FRAME_TIME, bytes({1, 0}));
    // A size reply needs four bytes. The two-byte one is refused although it carries the same 64,
    // so the size in the state comes from the next reply.
    serverSends(C::GET_SQUARE_SIZE, bytes({0, 64}));
    serverSends(C::GET_SQUARE_SIZE, bytes({0, 64, 0, 0}));
    serverSends(C::GET_SCOPE_PARAMS, bytes({0, 80}));
    // The short scope reply was sent last, so its log line shows that the replies before it have
    // been handled.
    ASSERT_TRUE(drive([&] { return logHas("Invalid scope params payload"); }));
    EXPECT_EQ(logCount("Frame time set successfully"), 1);
    EXPECT_EQ(logCount("Frame time set failed"), 1);
    EXPECT_EQ(state.squareSize(), 64);
    EXPECT_TRUE(logHas("Invalid GET_SQUARE_SIZE response payload length: 2"));
}
