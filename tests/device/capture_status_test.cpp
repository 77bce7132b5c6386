// The capture status followed through whole runs: the real device client against the fake
// telescope answering each status request with the next status of a script, on the manual clock.

#include "device/vantrel_capture_status.h"
#include "device/vantrel_dslr.h"
#include "device/vantrel_dslr_imaging.h"
#include "device/vantrel_guider_frames.h"
#include "support/fake_capture_device.h"
#include "support/link_fixture.h"
#include "support/log_lines.h"

#include <functional>

namespace {

// Follows a capture through the statuses the device reports, from the first poll to what the
// client leaves behind. Most cases are rows of a table: a row begins a run, the fake answers each
// poll with the next status, and FollowsTheRun compares commands, flags, log lines and texts after
// a fixed time. Single tests after it look at timing, at preview numbers and at a viewer. The last
// part leaves the full client and builds the capture status by hand around a recording CCD
// control, so that the calls made at the end of a CCD run can be read in order.
class CaptureStatusTest : public CaptureLinkFixture {
public:
    // The table's rows drive the fixture.
    using CaptureLinkFixture::attachDslr;
    using CaptureLinkFixture::capture;
    using CaptureLinkFixture::device;
    using CaptureLinkFixture::state;
    using RoleLinkFixture::client;
    using RoleLinkFixture::finish;
    using RoleLinkFixture::logCount;

    void SetUp() override {
        CaptureLinkFixture::SetUp();
        QObject::connect(&client->captureTexts(), &CaptureTexts::posted, &receiver,
                         [this](const QString& text) { texts << text; });
    }

    // A DSLR run of the intervalometer: the mode stored first, as the camera pane does.
    void startDslrRun(CaptureMode mode, int exposure, int frames, int interval) {
        attachDslr();
        state().updateCaptureActive(true, CaptureCamera::dslr, mode);
        // A failed ASSERT leaves only this helper and not its caller, so a test goes on after a
        // start that failed, with the failure already recorded.
        ASSERT_TRUE(finish(client->captureRuns().startCaptureDSLR(exposure, frames, interval)));
    }

    QObject receiver;
    QStringList texts;
};

// One run: how it starts, the statuses the device answers (the last one repeats), how long it is
// followed, and what it leaves behind.
struct StatusRow {
    // Becomes the name of the generated test, so it has to be unique in the table and made of
    // letters and digits.
    const char* name;
    std::function<void(CaptureStatusTest&)> begin;
    QList<QByteArray> statuses;
    // Clock time after begin. Polls come once a second with the first after one second, so 2500 ms
    // covers two statuses and 3500 ms covers three.
    qint64 followMs;
    // This count and the next two are exact totals over the whole test, so a command too many
    // fails the row just like a missing one.
    int previewRequests;
    int liveViewStarts;
    int settingsReads;
    // The state's view of the capture, kept apart from polling because the two can differ: after
    // Idle the capture may still be active with the polling already stopped.
    bool captureActive;
    bool polling;
    QStringList lines; // logged, each once
    // Each must have been posted at least once. Repeats and further texts are allowed, unlike the
    // log lines, which must appear exactly once.
    QStringList texts; // posted
    // Empty by default, so a row without extra checks can end at its texts.
    std::function<void(CaptureStatusTest&)> check = {};
};

// Thirteen figures, because a sequence of another length, such as twelve, is refused before it is
// sent.
const QList<int> kOneAstroFrame = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};

const StatusRow kRows[] = {
    {"BulbWaitsForItsPreviewAndGivesUpAfterItsTimeout",
     [](CaptureStatusTest& t) {
         // Without a picture the preview request stays open until its timeout. The frame completes
         // with the second status at about 2 s, the 24 s timeout ends near 26 s, and the 30 s of
         // the row reach past it. The phase does not change again, so no second request follows.
         t.device->preview.reset();
         t.startDslrRun(CaptureMode::bulb, 120, 3, 30);
     },
     {"00:00:01,120s,3x,30s,exposing", "00:02:00,120s,3x,30s,waiting"},
     30000,
     1,
     0,
     0,
     true,
     true,
     {"Frame completion detected: state changed from exposing to waiting",
      "DSLR frame capture completed - requesting preview",
      "Setting DSLR preview request timeout to 24 seconds (based on interval: 30s)",
      "DSLR preview request timeout after 24s - resetting flag"},
     {"00:00:01 120s 3x 30s", "00:02:00 120s 3x 30s"},
     [](CaptureStatusTest& t) { EXPECT_FALSE(t.capture().previewRequested); }},
    {"BulbAsksOnePreviewARunOnceOneArrived",
     [](CaptureStatusTest& t) { t.startDslrRun(CaptureMode::bulb, 60, 3, 5); },
     {"00:00:01,60s,3x,5s,exposing", "00:01:00,60s,3x,5s,waiting", "00:01:01,60s,3x,5s,waiting",
      "00:01:02,60s,3x,5s,waiting", "00:01:03,60s,3x,5s,waiting", "00:01:04,60s,3x,5s,waiting",
      "00:01:05,60s,3x,5s,waiting", "00:01:06,60s,3x,5s,waiting", "00:01:07,60s,3x,5s,waiting",
      "00:01:08,60s,3x,5s,exposing", "00:02:08,60s,3x,5s,waiting"},
     16000,
     1,
     0,
     0,
     true,
     true,
     {"Setting DSLR preview request timeout to 12 seconds (based on interval: 5s)",
      "DSLR preview received successfully - resetting request flag"},
     {},
     [](CaptureStatusTest& t) {
         // Two frames complete, at the second and at the eleventh status, yet the row expects one
         // preview request: once a preview has arrived, the run asks for no other.
         EXPECT_EQ(t.logCount("Frame completion detected: state changed from exposing to waiting"), 2);
         EXPECT_EQ(t.state().lastDSLRPreview(), t.device->preview);
     }},
    {"AShortTimedRunReturnsToLiveViewAndReadsTheSettingsAgain",
     [](CaptureStatusTest& t) { t.startDslrRun(CaptureMode::fifteen, 15, 1, 1); },
     {"00:00:05,15s,1x,1s,exposing", "00:00:00,15s,1x,1s"},
     5000,
     1,
     1,
     1,
     false,
     false,
     {"Received 00:00:00 status after capture - cleaning up", "Final status values: shutter=15, frames=1, interval=1",
      "DSLR run finished — requesting preview for this capture", "DSLR short capture finished — live view in 2500ms"},
     {"00:00:05 15s 1x 1s", "00:00:00 0s 0x 0s"},
     [](CaptureStatusTest& t) {
         // The zero clock arrives at about 2 s and live view follows 2500 ms later, within the 5 s
         // of the row. The last text shows zeros and not the 15 s of the final status, because the
         // figures are reset when the run ends.
         EXPECT_EQ(t.state().imageMode(), ImageMode::liveView);
         EXPECT_EQ(t.state().lastDSLRPreview(), t.device->preview);
         EXPECT_EQ(t.state().captureMode(), CaptureMode::none);
     }},
    {"AnAstroSequenceKeepsItsLastPreview",
     [](CaptureStatusTest& t) {
         t.attachDslr();
         // The mode goes in before the start, as in startDslrRun. It decides the end of the run:
         // astro keeps the preview, so this row expects no live view start.
         t.state().updateCaptureActive(true, CaptureCamera::dslr, CaptureMode::astro);
         ASSERT_TRUE(t.finish(t.client->captureRuns().startDSLRSequence(kOneAstroFrame)));
     },
     {"00:00:01,2s,1x,2s,exposing", "00:00:00,2s,1x,2s"},
     6000,
     1,
     0,
     0,
     false,
     false,
     {"DSLR sequence finished — requesting last-frame preview",
      "DSLR sequence finished, keeping preview (last frame may still be in flight)"},
     {"00:00:00 0s 0x 0s"},
     [](CaptureStatusTest& t) {
         EXPECT_EQ(t.state().imageMode(), ImageMode::preview);
         EXPECT_EQ(t.state().dslrPreviewImage(), t.device->preview);
     }},
    {"ATimelapseShowsLiveViewWhileItWaitsAndAsksNoPreview",
     [](CaptureStatusTest& t) {
         t.attachDslr();
         // The script waits, exposes, waits again and ends. The two waits give two resumes and the
         // exposure between them one pause; with the return to live view at the end this matches
         // the three live view starts of the row.
         ASSERT_TRUE(t.finish(t.client->captureRuns().startDSLRTimelapse(3, 30)));
     },
     {"00:00:05,30s,3x,30s,waiting", "00:00:31,30s,3x,30s,exposing", "00:01:01,30s,3x,30s,waiting",
      "00:00:00,30s,3x,30s"},
     6000,
     0,
     3,
     1,
     false,
     false,
     {"T interval: pausing DSLR live view polls for next still", "DSLR short capture finished — live view in 400ms"},
     {"Timelapse sequence started", "00:00:00 0s 0x 0s"},
     [](CaptureStatusTest& t) { EXPECT_EQ(t.logCount("T interval: resuming DSLR live view polls"), 2); }},
    {"ARunStartedElsewhereIsAdopted",
     [](CaptureStatusTest& t) {
         t.attachDslr();
         // Asks once by hand and starts nothing. The running clock in the answer makes the client
         // take the run as its own to follow, which is why the row expects polling to be active
         // afterwards.
         t.client->captureStatus().queueCaptureStatusCommand();
     },
     {"00:01:00,30s,10x,5s,exposing"},
     1500,
     0,
     0,
     0,
     true,
     true,
     {"Detected active dslr capture that we didn't start: 00:01:00"},
     {"00:01:00 30s 10x 5s"},
     [](CaptureStatusTest& t) {
         EXPECT_TRUE(t.capture().dslrCaptureRunning);
         EXPECT_EQ(t.state().captureCameraType(), CaptureCamera::dslr);
     }},
    {"IdleClearsThisClientsRunButNotTheStatesCapture",
     [](CaptureStatusTest& t) { t.startDslrRun(CaptureMode::bulb, 60, 2, 5); },
     {"00:00:05,60s,2x,5s", "Idle"},
     3500,
     0,
     0,
     0,
     true,
     false,
     {},
     {"00:00:05 60s 2x 5s", "00:00:00 0s 0x 0s"},
     [](CaptureStatusTest& t) {
         // The clock had already run when Idle came, so this is no refusal: the client drops its
         // own run and stops polling but leaves the state's capture active.
         EXPECT_FALSE(t.capture().dslrCaptureRunning);
         // The row lasts 3500 ms, long enough for a third request if Idle had not stopped the
         // polling.
         EXPECT_EQ(t.device->statusRequests, 2);
         EXPECT_FALSE(t.state().exposureWatchdogActive());
     }},
    // The DSLR run's start has no reply: idle before its clock is the camera's refusal.
    {"IdleBeforeTheRunsClockIsItsRefusal",
     [](CaptureStatusTest& t) { t.startDslrRun(CaptureMode::bulb, 60, 2, 5); },
     {"Idle"},
     2500,
     0,
     0,
     0,
     false,
     false,
     {"DSLR capture not started: the status is idle before the run's clock"},
     {"00:00:00 0s 0x 0s", "The camera did not start the capture"},
     [](CaptureStatusTest& t) {
         EXPECT_FALSE(t.capture().dslrCaptureRunning);
         // The very first answer ends the polling. In contrast to the row before, the state's
         // capture is cleared too, and the user is told that the camera did not start.
         EXPECT_EQ(t.device->statusRequests, 1);
     }},
    {"AStatusOfThreeFieldsStopsThePolling",
     [](CaptureStatusTest& t) { t.startDslrRun(CaptureMode::bulb, 30, 1, 0); },
     {"00:00:05,30s,1x"},
     2500,
     0,
     0,
     0,
     true,
     false,
     {"Invalid status format - expected 4 parts, got 3"},
     {}},
    {"FourFieldsAreAStatus",
     [](CaptureStatusTest& t) { t.startDslrRun(CaptureMode::bulb, 30, 1, 0); },
     {" 00:00:05 , 30s, 1x ,0s"},
     1500,
     0,
     0,
     0,
     true,
     true,
     {},
     {"00:00:05 30s 1x 0s"},
     [](CaptureStatusTest& t) { EXPECT_EQ(t.state().captureShutterSeconds(), 30); }},
    {"ThirteenFieldsCarryTheWatchdogReadingsAndPreviewNumbers",
     [](CaptureStatusTest& t) { t.startDslrRun(CaptureMode::bulb, 30, 2, 0); },
     {"00:00:05,30s,2x,0s,exposing,4,0,120,250000,disk,500,400,250",
      "00:00:06,30s,2x,0s,exposing,5,0,121,250000,hold,500,400,250"},
     2500,
     1,
     0,
     0,
     true,
     true,
     {"New DSLR preview on the server (#5) - requesting it"},
     {},
     [](CaptureStatusTest& t) {
         const VantrelState& s = t.state();
         // The readings come from the second status: 121 and hold replaced 120 and disk. The match
         // figures are sent in thousandths, so 500, 400 and 250 become 0.5, 0.4 and 0.25. The
         // preview number going from 4 to 5 accounts for the single preview request.
         EXPECT_TRUE(s.exposureWatchdogActive());
         EXPECT_EQ(s.watchdogLitMean(), 121);
         EXPECT_EQ(s.watchdogExposureUs(), 250000);
         EXPECT_EQ(s.watchdogMode(), "hold");
         EXPECT_DOUBLE_EQ(s.watchdogMatchX(), 0.5);
         EXPECT_DOUBLE_EQ(s.watchdogMatchY(), 0.4);
         EXPECT_DOUBLE_EQ(s.watchdogRadiusFrac(), 0.25);
     }},
    {"AFigureThatIsNoNumberIsLoggedAndNotStored",
     [](CaptureStatusTest& t) { t.startDslrRun(CaptureMode::bulb, 30, 1, 0); },
     {"00:00:05,thirtys,1x,0s"},
     1500,
     0,
     0,
     0,
     true,
     true,
     {"Error parsing capture status: invalid shutter value: \"thirtys\""},
     {},
     [](CaptureStatusTest& t) {
         EXPECT_TRUE(t.texts.isEmpty());
         // One bad figure drops the whole status, its clock included: 00:00:05 was sent, but the
         // state still shows zero. Polling goes on, so a later good status can still be taken.
         EXPECT_EQ(t.state().captureTimeElapsed(), "00:00:00");
     }},
    {"FiguresPastTheirRangeAreLoggedAndNotStored",
     [](CaptureStatusTest& t) { t.startDslrRun(CaptureMode::bulb, 30, 1, 0); },
     {"00:00:05,-30s,1x,0s", "00:00:06,30s,99999999999x,0s"},
     2500,
     0,
     0,
     0,
     true,
     true,
     {"Error parsing capture status: invalid shutter value: \"-30s\"",
      "Error parsing capture status: invalid frame count value: \"99999999999x\""},
     {},
     [](CaptureStatusTest& t) {
         EXPECT_TRUE(t.texts.isEmpty());
         // A negative shutter is refused although it is a number, and 99999999999 is more than a
         // 32-bit integer can hold. As with text that is no number, nothing of either status is
         // stored.
         EXPECT_EQ(t.state().captureTimeElapsed(), "00:00:00");
     }},
    {"WatchdogReadingsPastTheirRangeAreDropped",
     [](CaptureStatusTest& t) { t.startDslrRun(CaptureMode::bulb, 30, 2, 0); },
     {"00:00:05,30s,2x,0s,exposing,4,0,70000,250000,disk,500,400,250",
      "00:00:06,30s,2x,0s,exposing,4,0,120,250000,disk,1500,-1,250"},
     2500,
     0,
     0,
     0,
     true,
     true,
     {"GET_CAPTURE_STATUS: lit mean 70000 refused, outside [0, 65535]",
      "GET_CAPTURE_STATUS: match x 1.5 refused, outside [0, 1]",
      "GET_CAPTURE_STATUS: match y -0.001 refused, outside [0, 1]"},
     {},
     [](CaptureStatusTest& t) {
         const VantrelState& s = t.state();
         // Each reading is judged by itself. The first status loses its lit mean of 70000, which
         // is above 65535, but its match of 0.5 is taken; the second brings a good lit mean while
         // its match of 1500 and -1 thousandths is refused.
         EXPECT_EQ(s.watchdogLitMean(), 120) << "only the second reading was taken";
         EXPECT_DOUBLE_EQ(s.watchdogMatchX(), 0.5) << "the refused match kept the earlier one";
         EXPECT_DOUBLE_EQ(s.watchdogRadiusFrac(), 0.25);
     }},
    {"ACcdRunIgnoresTheZeroClockUntilItWasSeenRunning",
     [](CaptureStatusTest& t) {
         // The CCD run is put together by hand: the camera is initialised, the state and the
         // bookkeeping are marked, and only then does polling begin, so the first status already
         // finds a CCD run in progress.
         t.state().updateCCDInitialization(true);
         t.state().updateCaptureActive(true, CaptureCamera::ccd, CaptureMode::fifteen);
         t.client->hooks().capture.markCaptureRunning(CaptureCamera::ccd);
         t.client->captureStatus().startCaptureStatusPolling();
     },
     {"00:00:00,15s,1x,1s", "00:00:00,15s,1x,1s", "00:00:03,15s,1x,1s,exposing", "00:00:00,15s,1x,1s"},
     5000,
     0,
     0,
     0,
     false,
     false,
     {"CCD short capture finished, returning to live view"},
     {"00:00:03 15s 1x 1s", "00:00:00 0s 0x 0s"},
     [](CaptureStatusTest& t) {
         // The first two zero clocks change nothing, because the run has not been seen running
         // yet. Only the zero after 00:00:03 is an end, so there is one clean-up and the fourth
         // request is the last.
         EXPECT_EQ(t.logCount("Received 00:00:00 status after capture - cleaning up"), 1);
         EXPECT_EQ(t.device->statusRequests, 4);
     }},
    {"WithTheGuideWatchdogOnAZeroClockChangesNothing",
     [](CaptureStatusTest& t) {
         // No capture is marked here; only the guide watchdog is on. The zero clock must then
         // neither trigger the clean-up of a finished run nor stop the polling, which shows as
         // three requests in 3500 ms.
         t.state().updateWatchdogGuide(true);
         t.client->captureStatus().startCaptureStatusPolling();
     },
     {"00:00:00,0s,0x,0s"},
     3500,
     0,
     0,
     0,
     false,
     true,
     {},
     {},
     [](CaptureStatusTest& t) {
         EXPECT_EQ(t.logCount("Received 00:00:00 status after capture - cleaning up"), 0);
         EXPECT_TRUE(t.texts.isEmpty());
         EXPECT_EQ(t.device->statusRequests, 3);
     }},
};

// CaptureStatusTest already derives from the test base class, so only the parameter interface is
// added; TestWithParam would bring in a second base.
class CaptureStatusSequence : public CaptureStatusTest, public ::testing::WithParamInterface<StatusRow> {};

} // namespace

TEST_P(CaptureStatusSequence, FollowsTheRun) {
    const StatusRow& row = GetParam();
    settleAsMaster();
    // Drops the texts posted while settling, since some rows check that none were posted at all.
    texts.clear();
    // The script must be in place before begin, because a row may ask for a status right there.
    device->statuses = row.statuses;
    row.begin(*this);
    runFor(row.followMs);

    EXPECT_EQ(sent(C::PREVIEW_DSLR), row.previewRequests);
    EXPECT_EQ(sent(C::START_DSLR_LIVE_VIEW), row.liveViewStarts);
    EXPECT_EQ(sent(C::GET_DSLR_SETTINGS), row.settingsReads);
    EXPECT_EQ(state().captureActive(), row.captureActive);
    EXPECT_EQ(client->captureStatus().captureStatusPollingActive(), row.polling);
    for (const QString& line : row.lines) EXPECT_EQ(logCount(line), 1) << line.toStdString();
    for (const QString& text : row.texts) EXPECT_TRUE(texts.contains(text)) << text.toStdString();
    // Calling an empty std::function throws, so rows without a check are skipped.
    if (row.check) row.check(*this);
}

INSTANTIATE_TEST_SUITE_P(Runs, CaptureStatusSequence, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<StatusRow>& info) { return std::string(info.param.name); });

TEST_F(CaptureStatusTest, StatusRequestsDoNotPileUpWhileAWriteStalls) {
    settleAsMaster();
    device->statuses = {"00:00:05,30s,10x,5s,exposing"};
    startDslrRun(CaptureMode::bulb, 30, 10, 5);
    // Holds back the write of the status request. The 5300 ms cover five poll ticks while that
    // write is stuck.
    stall->code = code(C::GET_CAPTURE_STATUS);
    runFor(5300);
    stall->release();
    runFor(500);
    // The clock stands at about 5.8 s, before the next tick. The 3000 ms after it take in the
    // ticks at 6, 7 and 8 s, which with the stalled request make four.
    EXPECT_EQ(sent(C::GET_CAPTURE_STATUS), 1) << "the ticks of the stalled write add no requests";
    runFor(3000);
    EXPECT_EQ(sent(C::GET_CAPTURE_STATUS), 4) << "one a second afterwards";
}

// The first number a run reports may belong to an older picture, so it only sets the mark. With 4,
// 4, 5 at one status a second, nothing is asked within 2500 ms, and the third status brings the
// one request.
TEST_F(CaptureStatusTest, TheFirstPreviewNumbersOnlyRecordAndANewOneAsksOnce) {
    settleAsMaster();
    startDslrRun(CaptureMode::bulb, 30, 10, 5);
    device->statuses = {"00:00:05,30s,10x,5s,exposing,4,7", "00:00:06,30s,10x,5s,exposing,4,7",
                        "00:00:07,30s,10x,5s,exposing,5,7"};
    runFor(2500);
    EXPECT_EQ(sent(C::PREVIEW_DSLR), 0);
    runFor(1000);
    EXPECT_EQ(sent(C::PREVIEW_DSLR), 1);
    // Either flag will do, since the picture may still be on its way or already have arrived at
    // this moment.
    EXPECT_TRUE(capture().previewIsOurs || capture().previewReceived);
}

TEST_F(CaptureStatusTest, TheSameClockWithinHalfASecondIsTakenOnce) {
    settleAsMaster();
    startDslrRun(CaptureMode::bulb, 30, 10, 5);
    // Polling is stopped so that the three requests made by hand are the only source of statuses,
    // and the run is then marked again as the DSLR's.
    client->captureStatus().stopCaptureStatusPolling();
    client->hooks().capture.markCaptureRunning(CaptureCamera::dslr);
    device->statuses = {"00:00:05,30s,10x,5s,exposing,1,0"};
    client->captureStatus().queueCaptureStatusCommand();
    // The requests go out at 0, 300 and 550 ms with the same clock. The second falls within half a
    // second of the first and posts nothing; the third is past it and posts the text again, which
    // makes two.
    runFor(300);
    client->captureStatus().queueCaptureStatusCommand();
    runFor(250);
    EXPECT_EQ(texts.count("00:00:05 30s 10x 5s"), 1);
    client->captureStatus().queueCaptureStatusCommand();
    runFor(400);
    EXPECT_EQ(texts.count("00:00:05 30s 10x 5s"), 2);
}

// A viewer adopts the run like a master does, but at its end it only asks for frames again. It
// must not send a live view start, and the count of zero checks that.
TEST_F(CaptureStatusTest, AViewerWatchesAForeignRunToItsEndAndThenReceivesLiveViewAgain) {
    settleAsViewer();
    attachDslr();
    state().updateActiveImagerType(ImagerType::dslr, QStringLiteral("Canon EOS 600D"));
    device->statuses = {"00:00:20,30s,1x,1s,exposing", "00:00:00,30s,1x,1s"};
    client->captureStatus().queueCaptureStatusCommand();
    ASSERT_TRUE(drive([&] { return logHas("Detected active dslr capture that we didn't start: 00:00:20"); }));
    EXPECT_TRUE(state().captureActive());
    ASSERT_TRUE(drive([&] { return !state().captureActive(); }, 3000));
    runFor(1000);
    EXPECT_TRUE(state().dslrLiveViewActive());
    EXPECT_EQ(sent(C::START_DSLR_LIVE_VIEW), 0);
    // Only a lower bound, since the point is that frames are being requested again and not the
    // exact rate.
    EXPECT_GE(sent(C::GET_DSLR_LIVE_VIEW_FRAME), 4);
    EXPECT_FALSE(logHas("Stopped live view requests after normal capture completion"));
}

// The end of a CCD run, at the part level: what the capture status asks of the CCD imaging.
namespace {

// Takes the place of the CCD imaging and notes the calls in the order they come. Pausing and
// cancelling the viewer timer are left out of the list on purpose of the exact comparisons below:
// a call to them does not show there.
class RecordingCcd : public CcdImagingControl {
public:
    QCoro::Task<bool> startCCDLiveView(bool) override {
        calls << "startCCDLiveView";
        // Reports a successful start, so the caller goes on as if live view were running.
        co_return true;
    }
    QCoro::Task<> pauseCCDLiveView() override { co_return; }
    void resetCCDCaptureState() override { calls << "resetCCDCaptureState"; }
    QCoro::Task<> resumeLiveViewAfterShortCcdRun() override {
        calls << "resumeLiveViewAfterShortCcdRun";
        co_return;
    }
    void startViewerCCDLiveView() override { calls << "startViewerCCDLiveView"; }
    void cancelViewerCcdFrameTimer() override {}
    void requestCCDPreview() override { calls << "requestCCDPreview"; }

    QStringList calls;
};

class CcdRunEndTest : public LinkFixture {
protected:
    // Wires the real parts together around the recording CCD control. Members are initialised in
    // the order they are declared, whatever the initialiser list says, so the state, hooks and
    // bookkeeping have to stay above the parts that take them, and captureStatus stays last
    // because it uses the others.
    struct Rig {
        explicit Rig(CcdRunEndTest& t)
            : guiderFrames({t.lifetime.get(), *t.status, []() -> QCoro::Task<bool> { co_return true; }, *t.link, state,
                            hooks}),
              dslr({t.lifetime.get(), *t.status, *t.link, state, hooks}),
              dslrImaging({t.lifetime.get(), *t.status, *t.link, state, hooks, guiderFrames, capture, ccd}),
              captureStatus({t.lifetime.get(), *t.status, *t.link, state, hooks, capture, texts, ccd, dslrImaging, dslr}) {}
        VantrelState state;
        VantrelClientHooks hooks;
        CaptureBookkeeping capture;
        CaptureTexts texts;
        RecordingCcd ccd;
        VantrelGuiderFrames guiderFrames;
        VantrelDslr dslr;
        VantrelDslrImaging dslrImaging;
        VantrelCaptureStatus captureStatus;
    };

    void TearDown() override {
        // The rig goes first, because its parts were given the fixture's status and link, which
        // the base tear-down may take away.
        rig.reset();
        LinkFixture::TearDown();
    }
    // The old rig is dropped before the link is replaced, and the new one is built only
    // afterwards, so no part is left holding on to a link that is gone.
    void freshRig() {
        rig.reset();
        freshLink();
        rig = std::make_unique<Rig>(*this);
    }
    // Feeds a status frame straight into the link, so no request and no polling tick is needed to
    // bring it in.
    void deviceStatus(const QByteArray& text) { receive(frame(C::GET_CAPTURE_STATUS, text)); }

    TemporaryPreferences prefs; // the guider frames read their interval
    std::unique_ptr<Rig> rig;
};

} // namespace

// With a mode stored, the mode decides: a 15-second run resumes live view and astro shows the last
// preview. With no mode, the sequence flag leads to the preview as well, a plain run resets the
// CCD capture state and starts live view, and a live view already restored leaves nothing to do.
TEST_F(CcdRunEndTest, TheModeDecidesBetweenLiveViewAndTheLastPreview) {
    struct Row {
        CaptureMode mode;
        bool sequence;
        bool restored;
        QStringList calls;
        ImageMode shown;
    };
    const Row rows[] = {
        {CaptureMode::fifteen, false, false, {"resumeLiveViewAfterShortCcdRun"}, ImageMode::none},
        {CaptureMode::astro, true, false, {}, ImageMode::preview},
        {CaptureMode::none, true, false, {}, ImageMode::preview},
        {CaptureMode::none, false, false, {"resetCCDCaptureState", "startCCDLiveView"}, ImageMode::none},
        {CaptureMode::none, false, true, {}, ImageMode::none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(toText(row.mode).toStdString() + (row.sequence ? " sequence" : "") + (row.restored ? " restored" : ""));
        // Each row gets new parts, since the recorded calls, the flags and the remembered clock of
        // the row before would otherwise carry over.
        freshRig();
        rig->state.updateCCDInitialization(true);
        rig->state.updateCaptureActive(true, CaptureCamera::ccd, row.mode);
        rig->capture.ccdCaptureRunning = true;
        rig->capture.ccdRunIsSequence = row.sequence;
        rig->capture.ccdLiveViewRestored = row.restored;
        // The running clock has to be seen first; a zero clock alone is not taken as the end of a
        // CCD run.
        deviceStatus("00:00:03,15s,1x,1s,exposing");
        deviceStatus("00:00:00,15s,1x,1s");
        EXPECT_FALSE(rig->state.captureActive());
        EXPECT_FALSE(rig->capture.ccdCaptureRunning);
        // Stops 1 ms short of the second. Only startCCDLiveView is checked here, because other
        // calls may come at once; the last millisecond then completes the list, which is compared
        // whole and in order.
        clock.advance(999);
        EXPECT_EQ(rig->ccd.calls.contains("startCCDLiveView"), false) << "live view comes back a second later";
        clock.advance(1);
        EXPECT_EQ(rig->ccd.calls, row.calls);
        EXPECT_EQ(rig->state.imageMode(), row.shown);
    }
}

TEST_F(CcdRunEndTest, AForeignRunIsTheCcdsWhenTheCcdIsInitialisedAndItsPreviewsAreAsked) {
    freshRig();
    rig->state.updateCCDInitialization(true);
    // A DSLR is available too, so the status alone could belong to either camera, and it is the
    // initialised CCD that is chosen.
    rig->state.updateAvailableDSLRs({"Canon EOS 600D"});
    deviceStatus("00:01:00,30s,10x,5s,exposing,3,8");
    EXPECT_TRUE(rig->capture.ccdCaptureRunning);
    EXPECT_FALSE(rig->capture.dslrCaptureRunning);
    EXPECT_EQ(rig->state.captureCameraType(), CaptureCamera::ccd);
    EXPECT_TRUE(rig->captureStatus.captureStatusPollingActive());
    deviceStatus("00:01:01,30s,10x,5s,exposing,3,8"); // adopting forgot the phase it saw
    EXPECT_TRUE(rig->ccd.calls.isEmpty());
    // The phase changes to waiting and the last number goes from 8 to 9 in the same status. Both
    // point to a new picture, yet the exact list allows only one preview request.
    deviceStatus("00:01:06,30s,10x,5s,waiting,3,9");
    EXPECT_EQ(rig->ccd.calls, QStringList{"requestCCDPreview"});
    EXPECT_TRUE(logged("CCD frame capture completed - preview handled separately"));
}
