// Camera detection, the CCD imager's initialisation and its settings, and the DSLR, through the
// real device client against the fake telescope on loopback, on the manual clock.

#include "device/imager_initialization_service.h"
#include "device/vantrel_cameras.h"
#include "platform/preferences.h"
#include "support/fake_camera_device.h"
#include "support/log_lines.h"
#include "support/role_link_fixture.h"

#include <limits>
#include <stdexcept>

using Server = FakeVantrelAccessServer;
using Camera = FakeCameraDevice::AsiCamera;

namespace {

// Adds a fake camera device to the role link, answering camera commands through the same fake
// server. Tests set the device's reply fields, connect as master or viewer, call the client and
// then compare the recorded frames, the state and the log. Resetting a reply field makes the
// device stay silent, which is how the time-outs are reached. The device belongs to this class, so
// it is destroyed before the base fixture.
class CameraLinkTest : public RoleLinkFixture {
protected:
    void SetUp() override {
        // The base must be set up first, and googletest does not do that by itself for an
        // overridden SetUp.
        RoleLinkFixture::SetUp();
        device = std::make_unique<FakeCameraDevice>(vantrel);
    }

    // Gives the client control: the server's decision sends it to the main port with a ticket that
    // the server there accepts. A failed ASSERT in here only leaves this helper, not the calling
    // test.
    void connectAsMaster() {
        // The same 32 bytes go into acceptedTicket and into the decision, so the ticket the client
        // presents matches what the main port expects.
        const QByteArray ticket(32, '\x2c');
        vantrel.acceptedTicket = ticket;
        // Captures the ticket by value because the server calls this after connectAsMaster's
        // locals may be gone.
        vantrel.decide = [ticket](const Server::AccessRequest&) {
            Server::Decision decision;
            decision.port = Server::kMain;
            decision.role = 1;
            decision.result = 0;
            decision.ticket = ticket;
            decision.userName = "ann";
            return decision;
        };
        // Three separate stages: the link is open, the role is decided, and the client has become
        // master. Camera commands before the last one would meet a client that is still a viewer.
        ASSERT_TRUE(finish(client->connection().connect()));
        ASSERT_TRUE(finish(client->connection().waitForRoleDecision()));
        ASSERT_TRUE(drive([&] { return client->connection().isMasterClient(); }));
        // The start-up burst is over before a test counts frames.
        ASSERT_TRUE(drive([&] { return vantrel.codes(Server::kMain).contains(code(C::GET_HW_STATUS)); }));
        runFor(500);
    }

    // A viewer whose start-up requests are over, with the server's record emptied.
    void settleAsViewer() {
        connectAsViewer();
        ASSERT_TRUE(drive([&] { return sent(C::GET_ACTIVE_IMAGER_TYPE) == 1; }));
        runFor(1000);
        // Start-up itself sends GET_ACTIVE_IMAGER_TYPE, which cameraCodes() would report. After
        // the clearing, sent() counts from zero again.
        vantrel.clearRecords();
    }

    // Collects from the server's whole record, oldest first, so an expected list checks both how
    // often a command was sent and in what order its values went out.
    QList<QByteArray> payloads(C command) const {
        QList<QByteArray> out;
        for (const Server::Frame& frame : vantrel.frames())
            if (frame.code == code(command)) out << frame.payload;
        return out;
    }
    int sent(C command) const { return int(payloads(command).size()); }
    // The camera commands the client wrote, in order.
    QList<int> cameraCodes() const {
        // Filtering keeps unrelated traffic out of the order checks. A command missing from this
        // list, such as GET_DSLR_STORAGE, never shows up in cameraCodes(), so a test on it has to
        // use sent() or payloads().
        const QList<int> cameraCommands = codes({C::GET_CCD_CAMERAS, C::INIT_CCD_CAMERA, C::SET_CCD_EXPOSURE, C::SET_CCD_GAIN,
                                                 C::GET_DSLR_NAMES, C::GET_DSLR_OPTIONS, C::GET_DSLR_SETTINGS,
                                                 C::GET_ACTIVE_IMAGER_TYPE});
        QList<int> out;
        for (const Server::Frame& frame : vantrel.frames())
            if (cameraCommands.contains(frame.code)) out << frame.code;
        return out;
    }
    VantrelState& state() { return *client->state(); }
    static QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

    // A cooled colour camera used as the standard find. Fields not set here keep the defaults of
    // the fake's record.
    static Camera asi294() {
        Camera camera;
        camera.name = "ASI294MC Pro";
        camera.id = 0;
        camera.maxHeight = 2822;
        camera.maxWidth = 4144;
        camera.isColor = true;
        camera.isCooled = true;
        camera.isUSB3 = true;
        camera.elecPerADU = 3.9f;
        return camera;
    }

    std::unique_ptr<FakeCameraDevice> device;
};

} // namespace

// Camera records and names.

TEST_F(CameraLinkTest, ARealLookingCameraRecordIsReadFieldByField) {
    connectAsMaster();
    device->ccdCameras = FakeCameraDevice::cameraList({asi294()}) + QByteArray(4, '\x7f'); // bytes after it are ignored
    EXPECT_TRUE(finish(client->cameras().startCheckingCCDCamera()));
    ASSERT_EQ(state().ccdCameras().size(), 1);
    const ASICameraInfo camera = state().ccdCameras().first();
    // ASICameraInfo takes width before height, so 4144 comes first although the record is filled
    // the other way round.
    EXPECT_EQ(camera, (ASICameraInfo{0, "ASI294MC Pro", 4144, 2822, true, false, true, true, 3, 8, false}));
    // Finding a camera only lists it; initialising is a separate step.
    EXPECT_FALSE(state().ccdInitialized());
    EXPECT_TRUE(logHas("Found camera: ASI294MC Pro"));
}

TEST_F(CameraLinkTest, ACameraListThatDoesNotFitItsCountGivesNoCameras) {
    connectAsMaster();
    // An earlier find is put in place so that the empty list below proves it was dropped, not
    // merely never filled.
    state().updateCCDCameras({ASICameraInfo{5, "old", 1, 1}});
    // The count says 2 but only one record follows. The first 240 bytes parse, the second read
    // finds 0 bytes left, and the whole list is given up.
    device->ccdCameras = FakeCameraDevice::cameraList({asi294()}, 2);
    EXPECT_FALSE(finish(client->cameras().startCheckingCCDCamera()));
    EXPECT_TRUE(state().ccdCameras().isEmpty()) << "the complete first record is not kept either";
    EXPECT_EQ(state().currentCCDId(), std::nullopt);
    EXPECT_TRUE(logHas("Error processing camera list: Buffer too small for ASI_CAMERA_INFO (need 240 bytes, got 0)"));

    // A count of zero and a count with all bits set both end as "no cameras" without any record
    // being read.
    for (const QByteArray& none : {hex("00000000"), hex("ffffffff")}) {
        device->ccdCameras = none;
        EXPECT_FALSE(finish(client->cameras().startCheckingCCDCamera()));
        EXPECT_TRUE(logHas("No CCD cameras found"));
    }
    // A record whose electrons-per-ADU figure is no number.
    Camera broken = asi294();
    // The record has the right size, so this failure comes from the value and not from the length
    // check.
    broken.elecPerADU = std::numeric_limits<float>::quiet_NaN();
    device->ccdCameras = FakeCameraDevice::cameraList({broken});
    EXPECT_FALSE(finish(client->cameras().startCheckingCCDCamera()));
    EXPECT_TRUE(state().ccdCameras().isEmpty());
}

TEST(CameraNames, TheDeviceSpellingsBecomeTheSystemsNames) {
    // Each row is one cleaning rule: "_Sni" becomes "-S", "_Mini" becomes " Mini", trailing
    // underscores, outer blanks, zero characters and non-ASCII characters go. The brackets are
    // dropped in "ASI183MM Pro(1)" but stay in "Webcam (USB)". A name that is already clean comes
    // back unchanged.
    const std::pair<QString, QString> rows[] = {
        {"ASI120MC_Sni", "ASI120MC-S"},        {"ASI120MC-S", "ASI120MC-S"},
        {"ASI120MM_Mini", "ASI120MM Mini"},    {"ASI178MC__", "ASI178MC"},
        {"ASI183MM Pro(1)", "ASI183MM Pro1"},  {"Webcam (USB)", "Webcam (USB)"},
        {QString("ASI533\u00b5MC"), "ASI533MC"}, {"  ASI462MC\t", "ASI462MC"},
        {QString("Cam") + QChar(0) + "era", "Camera"}};
    for (const auto& [raw, clean] : rows) EXPECT_EQ(ASICameraInfo::cleanCameraName(raw), clean) << raw.toStdString();
    // The record's name ends at its first zero byte; its bytes are characters of the same code.
    Camera camera;
    // Byte b5 is the micro sign in Latin-1, so it is dropped as in the table above and "ASIX"
    // remains. Here the zero byte ends the name, whereas cleanCameraName on a string merely
    // removes it and joins "Cam" and "era".
    camera.name = QByteArray("ASI\xb5X") + QByteArray(1, '\0') + "junk";
    EXPECT_EQ(ASICameraInfo::fromBuffer(FakeCameraDevice::cameraRecord(camera)).name, "ASIX");
    // One byte short of the 240 a record needs, so this is the nearest failing length.
    EXPECT_THROW(ASICameraInfo::fromBuffer(QByteArray(239, '\0')), std::runtime_error);
}

TEST(CameraChoice, TheImagerIsChosenByTheFirstRuleThatFindsOne) {
    // Id and size are equal for all, so only name, colour and list order can decide the choice.
    auto camera = [](const char* name, bool color) { return ASICameraInfo{0, name, 0, 0, color}; };
    // Row by row: a colour camera beats a mono one listed before it; among mono cameras the
    // ASI1600MM Pro beats the ASI120MM Mini; two ASI120MM models leave the first in the list; and
    // the ASI120MC-S beats the ASI462MC even from second place.
    const std::pair<QList<ASICameraInfo>, QString> rows[] = {
        {{camera("ASI120MM Mini", false), camera("ASI294MC Pro", true)}, "ASI294MC Pro"},
        {{camera("ASI120MM Mini", false), camera("ASI1600MM Pro", false)}, "ASI1600MM Pro"},
        {{camera("ASI120MM Mini", false), camera("ASI120MM-S", false)}, "ASI120MM Mini"},
        {{camera("ASI462MC", true), camera("ASI120MC-S", true)}, "ASI120MC-S"},
    };
    for (const auto& [cameras, chosen] : rows) EXPECT_EQ(VantrelCameras::selectImagerCamera(cameras)->name, chosen);
    // With no cameras there is no choice, so a caller must check the result before dereferencing
    // it as the loop above does.
    EXPECT_EQ(VantrelCameras::selectImagerCamera({}), std::nullopt);

    // Case and outer blanks do not matter. The word "ccd" outweighs a DSLR brand, as in "canon
    // ccd", and an unknown name such as "Webcam" counts as a CCD. Only an empty text or "none"
    // gives no imager.
    const std::pair<QString, ImagerType> types[] = {
        {"ZWO ASI533MC Pro", ImagerType::ccd}, {"Canon EOS 600D", ImagerType::dslr}, {"canon ccd", ImagerType::ccd},
        {"Webcam", ImagerType::ccd},           {"  NONE ", ImagerType::none},        {"", ImagerType::none},
        {"dslr", ImagerType::dslr},            {"Nikon D750", ImagerType::dslr}};
    for (const auto& [text, type] : types)
        EXPECT_EQ(VantrelCameras::parseCameraTypeFromName(text), type) << text.toStdString();
}

// The scan.

TEST_F(CameraLinkTest, WithoutASavedCcdTheDslrIsProbedFirstAndAFoundOneEndsTheScan) {
    connectAsMaster();
    device->dslrNames = FakeCameraDevice::dslrNameList({"Canon EOS 600D"});
    const CameraScanResult result = finish(client->cameras().scanAndInitializeCameras());
    EXPECT_TRUE(result.dslrDetected && result.dslrInitialized && result.imagerActive);
    EXPECT_FALSE(result.ccdDetected || result.ccdInitialized || result.error);
    // The settings request is written after the scan has returned its result, so the order below
    // can only be compared once it has arrived.
    ASSERT_TRUE(drive([&] { return sent(C::GET_DSLR_SETTINGS) == 1; })); // queued
    EXPECT_EQ(cameraCodes(), codes({C::GET_DSLR_NAMES, C::GET_DSLR_OPTIONS, C::GET_DSLR_SETTINGS}));
    EXPECT_EQ(state().availableDSLRs(), QStringList{"Canon EOS 600D"});
    EXPECT_EQ(Preferences::instance().getStringList("dslr_camera_names").valueOr({}), QStringList{"Canon EOS 600D"});
    EXPECT_TRUE(logHas("DSLR found - skipping CCD detection"));
    EXPECT_EQ(loggedLines("DSLR initialized: "), QStringList{"DSLR initialized: true"});
    EXPECT_TRUE(logHas("✓ Camera scanning and initialization completed successfully"));
}

TEST_F(CameraLinkTest, ASavedCcdGoesFirstAndIsInitialisedWithTheLiveViewSettings) {
    // Saved before connecting: a stored CCD name is what turns the scan round to try the CCD
    // before the DSLR. The stored exposure is twice the live-view cap, so the clamping shows.
    prefs.store().setString("ccd_camera_name", "ASI294MC Pro");
    prefs.store().setInt("ccd_exposure", 500000);
    connectAsMaster();
    device->ccdCameras = FakeCameraDevice::cameraList({asi294()});
    std::vector<QString> liveViewStarts;
    // Records the restore point at the moment live view starts, which proves that exposure and
    // gain were already set by then. An unset value would appear as -1. The co_return makes the
    // lambda a coroutine.
    client->hooks().imaging.startCcdLiveViewKeepingSettings = [&]() -> QCoro::Task<> {
        const VantrelCcdSettings& settings = client->ccdSettings();
        liveViewStarts.push_back(QStringLiteral("restore point %1 us, gain %2")
                                     .arg(settings.originalCCDExposure().value_or(-1))
                                     .arg(settings.originalCCDGain().value_or(-1)));
        co_return;
    };

    const CameraScanResult result = finish(client->cameras().scanAndInitializeCameras());
    EXPECT_TRUE(result.ccdDetected && result.ccdInitialized && result.imagerActive);
    EXPECT_FALSE(result.dslrDetected || result.error);
    EXPECT_TRUE(logHas("CCD-first init (relay=false savedCcd=true)"));
    EXPECT_TRUE(logHas("CCD ready - skipping DSLR probe"));
    // The gain is the last of the four commands, so once it has arrived the whole sequence is in
    // the record.
    ASSERT_TRUE(drive([&] { return sent(C::SET_CCD_GAIN) == 1; }));
    EXPECT_EQ(cameraCodes(), codes({C::GET_CCD_CAMERAS, C::INIT_CCD_CAMERA, C::SET_CCD_EXPOSURE, C::SET_CCD_GAIN}));
    // The payload is the bare name, 12 bytes, with neither a length nor a closing zero.
    EXPECT_EQ(payloads(C::INIT_CCD_CAMERA), QList<QByteArray>{"ASI294MC Pro"});
    EXPECT_TRUE(logHas("Camera name bytes: 41 53 49 32 39 34 4d 43 20 50 72 6f"));
    // The live-view exposure is capped; the gain defaults; then live view starts.
    EXPECT_EQ(payloads(C::SET_CCD_EXPOSURE), QList<QByteArray>{hex("0003d090")});
    EXPECT_EQ(payloads(C::SET_CCD_GAIN), QList<QByteArray>{hex("00000014")});
    EXPECT_TRUE(logHas("Clamping init live-view exposure 500000μs → 250000μs"));
    EXPECT_EQ(liveViewStarts, std::vector<QString>{"restore point 250000 us, gain 20"});

    EXPECT_TRUE(state().ccdInitialized());
    EXPECT_EQ(state().activeImagerType(), ImagerType::ccd);
    EXPECT_EQ(state().activeImagerName(), "ASI294MC Pro");
    // Id 0 is a real camera. No camera is std::nullopt, so the id must not be tested for zero.
    EXPECT_EQ(state().currentCCDId(), 0);
    EXPECT_EQ(Preferences::instance().getInt("ccd_camera_max_width").valueOr(0), 4144);
}

TEST_F(CameraLinkTest, NoCameraAtAllIsReportedInTheSummary) {
    connectAsMaster();
    // A single zero byte is a list without names. The scan then falls through to the CCD request
    // instead of ending at the DSLR.
    device->dslrNames = QByteArray(1, '\0');
    const CameraScanResult result = finish(client->cameras().scanAndInitializeCameras());
    // Finding nothing is an ordinary outcome: error stays empty and only the summary in the log
    // mentions it.
    EXPECT_FALSE(result.imagerActive || result.ccdDetected || result.dslrDetected || result.error);
    EXPECT_EQ(cameraCodes(), codes({C::GET_DSLR_NAMES, C::GET_CCD_CAMERAS}));
    EXPECT_TRUE(logHas("No CCD cameras detected"));
    EXPECT_TRUE(logHas("⚠ No cameras were detected or initialized"));
}

TEST_F(CameraLinkTest, AViewerScansNothing) {
    settleAsViewer();
    const CameraScanResult result = finish(client->cameras().scanAndInitializeCameras());
    // The refusal comes back as a result and not as an exception, and it comes before any camera
    // command is written.
    EXPECT_EQ(result.error, QStringLiteral("Not master client"));
    EXPECT_FALSE(result.dslrDetected || result.ccdDetected || result.imagerActive);
    EXPECT_TRUE(cameraCodes().isEmpty());
}

TEST_F(CameraLinkTest, DuringACaptureTheScanOnlyAsksWhichImagerIsActive) {
    settleAsViewer(); // a viewer's scan reports the device's answer like the master's
    // The capture check comes before the master check: the same viewer that is refused without a
    // capture gets an answer here.
    state().updateCaptureActive(true);
    device->activeImager = "  Canon EOS 600D ";
    CameraScanResult result = finish(client->cameras().scanAndInitializeCameras());
    EXPECT_TRUE(result.dslrDetected && result.dslrInitialized && result.imagerActive);
    EXPECT_EQ(result.error, std::nullopt);
    // Just the one question is sent. Neither a detection nor an initialisation command may reach a
    // camera that is exposing.
    EXPECT_EQ(cameraCodes(), codes({C::GET_ACTIVE_IMAGER_TYPE}));
    EXPECT_EQ(state().availableDSLRs(), QStringList{"Canon EOS 600D"});
    EXPECT_EQ(state().captureCameraType(), CaptureCamera::dslr);
    EXPECT_TRUE(logHas("Active capture camera from server: Canon EOS 600D (dslr)"));

    // No answer within 3 s.
    device->activeImager.reset();
    // Started without waiting for its end, so that the test can move the clock while the scan is
    // pending. The count is 2 because the scan above sent the first request.
    auto scan = testing_support::startTask(client->cameras().scanAndInitializeCameras());
    ASSERT_TRUE(drive([&] { return sent(C::GET_ACTIVE_IMAGER_TYPE) == 2; }));
    // One millisecond short of the limit, the scan must still be waiting.
    clock.advance(2999);
    testing_support::processEvents();
    EXPECT_FALSE(scan->done);
    ASSERT_TRUE(drive([&] { return scan->done; }));
    EXPECT_EQ(scan->result().error, QStringLiteral("Active capture detected"));
    EXPECT_TRUE(logHas("Timeout waiting for active imager type response"));
}

TEST_F(CameraLinkTest, ACcdAnswerWithNothingSavedRestoresTheCameraFromItsName) {
    connectAsMaster();
    device->activeImager = "ccd";
    EXPECT_EQ(finish(client->cameras().getActiveImagerType()), QStringLiteral("ccd"));
    ASSERT_EQ(state().ccdCameras().size(), 1);
    EXPECT_EQ(state().ccdCameras().first(), (ASICameraInfo{1, "CCD Camera", 1280, 960, false, false, false, false, 1, 8}));
    EXPECT_TRUE(state().ccdInitialized());
    EXPECT_EQ(state().activeImagerType(), ImagerType::ccd);

    // A saved camera whose name holds the device's is kept.
    ImagerInitializationService& service = ImagerInitializationService::instance();
    ASSERT_TRUE(finish(service.saveCameraInfoToPreferences(ASICameraInfo{3, "ASI294MC Pro", 4144, 2822, true})));
    // Emptying the list forces the next answer to be matched against the preferences and not
    // against the entry already in the state.
    state().clearCCDCameras();
    // "ASI294MC" is contained in the saved "ASI294MC Pro", so the saved entry with its real size
    // is used. The call still returns the device's own text.
    device->activeImager = "ASI294MC";
    EXPECT_EQ(finish(client->cameras().getActiveImagerType()), QStringLiteral("ASI294MC"));
    EXPECT_EQ(state().currentCCDInfo()->name, "ASI294MC Pro");
    EXPECT_TRUE(logHas("✓ CCD restored from preferences: ASI294MC Pro (server: ASI294MC)"));
}

// The initialisation.

TEST_F(CameraLinkTest, AnUnansweredInitialisationTimesOutAfterTwentySeconds) {
    connectAsMaster();
    device->ccdCameras = FakeCameraDevice::cameraList({asi294()});
    ASSERT_TRUE(finish(client->cameras().startCheckingCCDCamera()));
    // The device now ignores the initialisation, so only the time-out can end the wait.
    device->initReply.reset();
    auto init = testing_support::startTask(client->cameras().initializeASICamera(0));
    ASSERT_TRUE(drive([&] { return sent(C::INIT_CCD_CAMERA) == 1; }));
    // Stops 100 ms early, since the clock may already have moved a little while the command was on
    // its way.
    clock.advance(VantrelCameras::kInitializationWaitMs - 100);
    testing_support::processEvents();
    EXPECT_FALSE(init->done);
    ASSERT_TRUE(drive([&] { return init->done; }));
    EXPECT_FALSE(init->result());
    EXPECT_TRUE(logHas("Camera initialization timed out"));
    // An unknown id gives false and a log line; the exception does not reach the caller.
    EXPECT_FALSE(finish(client->cameras().initializeASICamera(42)));
    EXPECT_TRUE(logHas("Error in initializeASICamera: Camera with ID 42 not found"));
}

TEST_F(CameraLinkTest, AFailingInitialisationFollowUpIsLoggedAndTheCameraStaysInitialised) {
    connectAsMaster();
    device->ccdCameras = FakeCameraDevice::cameraList({asi294()});
    ASSERT_TRUE(finish(client->cameras().startCheckingCCDCamera()));
    // The co_return after the throw is never reached but must stay: it makes the lambda a
    // coroutine, so the exception is held in the task and surfaces when the task is awaited.
    client->hooks().imaging.startCcdLiveViewKeepingSettings = []() -> QCoro::Task<> {
        throw std::runtime_error("live view refused");
        co_return;
    };
    // The camera itself answered, so a failure in what follows does not turn the result into
    // false.
    EXPECT_TRUE(finish(client->cameras().initializeASICamera(0)));
    EXPECT_TRUE(state().ccdInitialized());
    EXPECT_TRUE(logHas("Error in CCD initialization follow-up: live view refused"));
}

// CCD settings.

TEST_F(CameraLinkTest, TheCcdSettersWriteTheirBytes) {
    connectAsMaster();
    EXPECT_TRUE(finish(client->ccdSettings().setCCDExposure(30000)));
    EXPECT_TRUE(finish(client->ccdSettings().setCCDGain(120)));
    EXPECT_TRUE(finish(client->ccdSettings().setCCDCooling(-10.0)));
    EXPECT_TRUE(finish(client->ccdSettings().setCCDFlip(true, false)));
    EXPECT_TRUE(finish(client->ccdSettings().setCCDROI(0, 0, 1280, 960)));
    EXPECT_TRUE(finish(client->ccdSettings().setCCDImageFormat("RAW16")));
    // The image format is set last, so its arrival means that the commands before it can be
    // compared.
    ASSERT_TRUE(drive([&] { return sent(C::SET_CCD_IMAGE_FORMAT) == 1; }));
    EXPECT_EQ(payloads(C::SET_CCD_EXPOSURE), QList<QByteArray>{hex("00007530")});
    EXPECT_EQ(payloads(C::SET_CCD_GAIN), QList<QByteArray>{hex("00000078")});
    // One byte 01, then -10.0 as a big-endian 32-bit float: c1200000.
    EXPECT_EQ(payloads(C::SET_CCD_COOLING), QList<QByteArray>{hex("01c1200000")});
    EXPECT_EQ(payloads(C::SET_CCD_FLIP), QList<QByteArray>{hex("0100")});
    // Four big-endian 32-bit numbers in the order of the arguments: 0, 0, 0x500 = 1280 and 0x3c0 =
    // 960.
    EXPECT_EQ(payloads(C::SET_CCD_ROI), QList<QByteArray>{hex("00000000000000000000050000000" "3c0")});
    EXPECT_EQ(payloads(C::SET_CCD_IMAGE_FORMAT), QList<QByteArray>{"RAW16"});
    // Both confirmed: the state and the preferences hold them.
    ASSERT_TRUE(drive([&] { return state().ccdCameraParams().value("gain") == 120; }));
    EXPECT_EQ(state().ccdCameraParams().value("exposure"), 30000);
    EXPECT_EQ(Preferences::instance().getInt("ccd_exposure").valueOr(0), 30000);
    EXPECT_EQ(Preferences::instance().getInt("ccd_gain").valueOr(0), 120);
    // A closed link writes nothing.
    client->connection().disconnect();
    EXPECT_FALSE(finish(client->ccdSettings().setCCDGain(1)));
}

TEST_F(CameraLinkTest, AllSettingsRepliesAreTakenForWhatTheyHold) {
    connectAsMaster();
    // A reply of just four bytes holds only the gain, 0x64 = 100. The exposure last sent keeps its
    // 60000.
    device->ccdAllSettings = hex("00000064");
    client->ccdSettings().getCCDAllSettings();
    ASSERT_TRUE(drive([&] { return state().ccdCameraParams().size() == 1; }));
    EXPECT_EQ(state().ccdCameraParams(), (QMap<QString, qint64>{{"gain", 100}}));
    EXPECT_EQ(client->ccdSettings().lastSentGain(), 100);
    EXPECT_EQ(client->ccdSettings().lastSentExposure(), 60000);

    // The long reply has 27 numbers: the gain comes first, and red, green and blue correction sit
    // at 24 to 26. Each correction also yields a "_float" entry, which makes 30. That entry is a
    // tenth cut towards zero: 125 gives 12 and -125 gives -12, where rounding down would give -13.
    QList<qint32> fields(27, 0);
    fields[0] = 7;
    fields[24] = 125;
    fields[26] = -125;
    device->ccdAllSettings = FakeCameraDevice::int32s(fields);
    client->ccdSettings().getCCDAllSettings();
    ASSERT_TRUE(drive([&] { return state().ccdCameraParams().size() == 30; }));
    const QMap<QString, qint64> params = state().ccdCameraParams();
    EXPECT_EQ(params.value("red_correction_float"), 12);
    EXPECT_EQ(params.value("green_correction_float"), 0);
    EXPECT_EQ(params.value("blue_correction_float"), -12);
    EXPECT_EQ(params.value("exposure"), 0);
    EXPECT_EQ(client->ccdSettings().lastSentExposure(), 60000) << "an exposure of 0 is not taken";
    EXPECT_TRUE(logHas("GET_CCD_ALL_SETTINGS: exposure=0μs gain=7"));

    // Three bytes cannot hold even one 32-bit number, so the reply is logged and the 30 earlier
    // entries stay.
    device->ccdAllSettings = hex("000000");
    client->ccdSettings().getCCDAllSettings();
    ASSERT_TRUE(drive([&] { return logHas("Invalid GET_CCD_ALL_SETTINGS response payload size: 3"); }));
    EXPECT_EQ(state().ccdCameraParams().size(), 30);
}

TEST_F(CameraLinkTest, ARefusedExposureFallsBackToThePreferences) {
    connectAsMaster();
    prefs.store().setInt("ccd_gain", 33);
    // The reply byte 00 is a refusal. The setter still returns true, since that only says the
    // command was written.
    device->ccdExposureReply = hex("00");
    EXPECT_TRUE(finish(client->ccdSettings().setCCDExposure(1000)));
    ASSERT_TRUE(drive([&] { return logHas("Failed to set CCD exposure"); }));
    // After the refusal the attempted 1000 is not kept. The gain comes from the preferences, and
    // the exposure, which was never stored, falls back to 64.
    EXPECT_EQ(state().ccdCameraParams(), (QMap<QString, qint64>{{"exposure", 64}, {"gain", 33}}));
    EXPECT_EQ(client->ccdSettings().lastSentExposure(), 64);

    // A confirmed exposure of 0 is not saved.
    device->ccdExposureReply = hex("01");
    // The device accepts 0, but storing it would make it the starting value for a later session,
    // so the preference stays absent.
    EXPECT_TRUE(finish(client->ccdSettings().setCCDExposure(0)));
    ASSERT_TRUE(drive([&] { return logHas("Not saving invalid exposure value (0) to preferences"); }));
    EXPECT_FALSE(Preferences::instance().getInt("ccd_exposure").has_value());
}

// DSLR.

TEST_F(CameraLinkTest, DslrNamesAreTrimmedAndBlankOnesSkipped) {
    connectAsMaster();
    // The second name is blank once trimmed and must not become a camera of its own.
    device->dslrNames = FakeCameraDevice::dslrNameList({" Canon EOS 600D", "  "});
    EXPECT_TRUE(finish(client->dslr().startCheckingDSLR(8000)));
    EXPECT_EQ(state().availableDSLRs(), QStringList{"Canon EOS 600D"});
    ASSERT_TRUE(drive([&] { return sent(C::GET_DSLR_SETTINGS) == 1; }));
    EXPECT_EQ(sent(C::GET_DSLR_OPTIONS), 1);
}

TEST_F(CameraLinkTest, NoDslrStartsTheGuiderFramesAndTwoChecksShareOneRequest) {
    connectAsMaster();
    int guiderStarts = 0;
    // Counted because the two checks share one answer: the guider frames must be started once, not
    // once per caller.
    client->hooks().guider.startGuiderFrameRequests = [&] { ++guiderStarts; };
    device->dslrNames = QByteArray(1, '\0');
    auto first = testing_support::startTask(client->dslr().startCheckingDSLR(8000));
    // The second check joins the request already under way. Both get the same false, and only one
    // GET_DSLR_NAMES is written.
    auto second = testing_support::startTask(client->dslr().startCheckingDSLR(8000));
    ASSERT_TRUE(drive([&] { return first->done && second->done; }));
    EXPECT_FALSE(first->result());
    EXPECT_FALSE(second->result());
    EXPECT_EQ(sent(C::GET_DSLR_NAMES), 1);
    EXPECT_EQ(guiderStarts, 1);

    // No answer: false after the time-out.
    device->dslrNames.reset();
    EXPECT_FALSE(finish(client->dslr().startCheckingDSLR(3000)));
    EXPECT_TRUE(logHas("DSLR detection timed out after 3s"));
}

TEST_F(CameraLinkTest, DslrOptionsDecodeTheShutterCodes) {
    connectAsMaster();
    // Sent without a request, since the options are taken whenever the message arrives. The codes
    // are milliseconds: 2500 is "2.5", 125 is 1000/125 = "1/8", and 33 gives 1000/33 = 30.3, shown
    // as "1/30". The code 65535 stands for bulb. Apertures come in tenths, so 56 is 5.6.
    vantrel.send(Server::kMain, code(C::GET_DSLR_OPTIONS),
                 FakeCameraDevice::dslrOptionsReply({100, 800}, {65535, 125, 2500, 30000, 33, 1000}, {56, 110},
                                                    {"RAW", "JPEG"}, {"Auto"}));
    ASSERT_TRUE(drive([&] { return !state().dslrOptions().isEmpty(); }));
    const QVariantMap options = state().dslrOptions();
    EXPECT_EQ(options.value("isos").toList(), (QVariantList{100, 800}));
    EXPECT_EQ(options.value("shutterSpeeds").toStringList(), (QStringList{"bulb", "1/8", "2.5", "30", "1/30", "1"}));
    EXPECT_EQ(options.value("apertures").toList(), (QVariantList{5.6, 11.0}));
    EXPECT_EQ(options.value("imageFormats").toStringList(), (QStringList{"RAW", "JPEG"}));
    EXPECT_EQ(options.value("whiteBalances").toStringList(), QStringList{"Auto"});
}

TEST_F(CameraLinkTest, AShutterCodeOfZeroFailsTheWholeOptionsReply) {
    connectAsMaster();
    // Kept for comparison: the valid 125 ahead of the bad code must not be taken over on its own.
    const QVariantMap before = state().dslrOptions();
    vantrel.send(Server::kMain, code(C::GET_DSLR_OPTIONS), FakeCameraDevice::dslrOptionsReply({100}, {125, 0}, {}, {}, {}));
    ASSERT_TRUE(drive([&] { return logHas("Error processing message 45: Invalid DSLR shutter speed code 0"); }));
    EXPECT_EQ(state().dslrOptions(), before);
}

TEST_F(CameraLinkTest, OptionCountsThatRunPastThePayloadFailTheParse) {
    connectAsMaster();
    const QByteArray whole = FakeCameraDevice::dslrOptionsReply({100, 200}, {125}, {56}, {"RAW"}, {"Auto"});
    // Three cuts at different depths, so that the length is checked while reading and not only at
    // the start or the end.
    for (const QByteArray& cut : {whole.first(whole.size() - 2), whole.first(8), whole.first(13)}) {
        // Without this the log line of the previous cut would satisfy the wait at once, and the
        // later cuts would go untested.
        resetDebugLogForTests();
        vantrel.send(Server::kMain, code(C::GET_DSLR_OPTIONS), cut);
        ASSERT_TRUE(drive([&] { return logHas("Error processing message 45: "); })) << cut.toHex().toStdString();
    }
    EXPECT_TRUE(state().dslrOptions().isEmpty());
}

TEST_F(CameraLinkTest, ASettingsReadAskedBeforeAChangeDoesNotUndoIt) {
    connectAsMaster();
    const QByteArray camera400 = FakeCameraDevice::dslrSettingsReply({"400", "1/60", "5.6", "Standard", "RAW", "Auto"});
    // Asked at generation 0. The change of ISO below raises the generation to 1, so the late
    // answer belongs to the time before the change and is ignored. Otherwise the display would
    // jump back from 800 to 400.
    EXPECT_TRUE(client->dslr().getDSLRSettings()); // the device answers it late
    ASSERT_TRUE(drive([&] { return sent(C::GET_DSLR_SETTINGS) == 1; }));
    EXPECT_TRUE(client->dslr().setDSLRISO("800"));
    EXPECT_EQ(state().dslrSettings().value("iso"), "800") << "shown before the camera confirms it";
    ASSERT_TRUE(drive([&] { return logHas("Set DSLR ISO succeeded"); }));
    vantrel.send(Server::kMain, code(C::GET_DSLR_SETTINGS), camera400);
    ASSERT_TRUE(drive([&] { return logHas("Ignoring stale DSLR settings (get gen 0, current 1)"); }));
    EXPECT_EQ(state().dslrSettings().value("iso"), "800");
    EXPECT_EQ(payloads(C::SET_DSLR_ISO), QList<QByteArray>{"800"});

    // A fresh read is taken whole.
    device->dslrSettings = camera400;
    // This read is asked after the change, so its generation is current and its 400 replaces the
    // 800.
    client->dslr().getDSLRSettings();
    ASSERT_TRUE(drive([&] { return logHas("Updated ALL DSLR settings: ISO=400, Speed=1/60, Aperture=5.6"); }));
    EXPECT_EQ(state().dslrSettings().value("whiteBalance"), "Auto");
    EXPECT_EQ(state().pictureStyle(), "Standard");
}

TEST_F(CameraLinkTest, ARefusedChangeReadsTheSettingsAgainOnce) {
    connectAsMaster();
    // The refused value has already been shown, so the client must ask the camera again to get
    // back to the true 400.
    device->dslrSetReplies[code(C::SET_DSLR_ISO)] = hex("00");
    device->dslrSettings = FakeCameraDevice::dslrSettingsReply({"400", "1/60", "5.6", "Standard", "RAW", "Auto"});
    EXPECT_TRUE(client->dslr().setDSLRISO("800"));
    ASSERT_TRUE(drive([&] { return state().dslrSettings().value("iso") == "400"; }));
    // Leaves time for any repeated request, so that the count of one means the refusal does not
    // start a loop of reads.
    runFor(1000);
    EXPECT_EQ(sent(C::GET_DSLR_SETTINGS), 1);
    EXPECT_TRUE(logHas("Set DSLR ISO failed"));

    // Guards send nothing; the aperture goes with one decimal.
    EXPECT_FALSE(client->dslr().setDSLRAperture(0));
    EXPECT_TRUE(logHas("Invalid aperture value: 0.0"));
    EXPECT_FALSE(client->dslr().setDSLRPictureStyle(""));
    EXPECT_TRUE(client->dslr().setDSLRAperture(11));
    ASSERT_TRUE(drive([&] { return sent(C::SET_DSLR_APERTURE) == 1; }));
    EXPECT_EQ(payloads(C::SET_DSLR_APERTURE), QList<QByteArray>{"11.0"});
}

TEST_F(CameraLinkTest, DslrStorageFormatAndFlushWaitForTheirAnswers) {
    connectAsMaster();
    // Two big-endian 32-bit numbers: 003d0900 is 4000000 and 00773594 is 7812500.
    device->dslrStorage = hex("003d090000773594");
    EXPECT_EQ(finish(client->dslr().getDSLRStorage()), (DslrStorage{4000000, 7812500}));
    // A success byte, then a 16-bit count: 01 and 0005 give true and 5. With two bytes the count
    // is incomplete, and the result is none instead of a guessed number.
    device->dslrFlush = hex("010005");
    EXPECT_EQ(finish(client->dslr().flushDSLRRaw()), (DslrRawFlush{true, 5}));
    device->dslrFlush = hex("0100");
    EXPECT_EQ(finish(client->dslr().flushDSLRRaw()), std::nullopt);
    device->dslrFormat = hex("01");
    EXPECT_TRUE(finish(client->dslr().formatDSLRStorage()));

    // A second storage request answers the first with none at once.
    device->dslrStorage.reset();
    // Only the newest storage request is waited for. Starting the second one ends the first with
    // none immediately, so a caller must not read none as an answer from the camera. The second
    // then runs into its own time-out.
    auto first = testing_support::startTask(client->dslr().getDSLRStorage());
    ASSERT_TRUE(drive([&] { return sent(C::GET_DSLR_STORAGE) == 2; }));
    auto second = testing_support::startTask(client->dslr().getDSLRStorage());
    EXPECT_TRUE(first->done);
    EXPECT_EQ(first->result(), std::nullopt);
    ASSERT_TRUE(drive([&] { return second->done; }));
    EXPECT_TRUE(logHas("Timeout waiting for DSLR storage info"));

    // The format waits a minute.
    device->dslrFormat.reset();
    auto format = testing_support::startTask(client->dslr().formatDSLRStorage());
    // The count is 2 because the successful format above was the first.
    ASSERT_TRUE(drive([&] { return sent(C::FORMAT_DSLR_STORAGE) == 2; }));
    clock.advance(VantrelDslr::kFormatWaitMs - 100);
    testing_support::processEvents();
    EXPECT_FALSE(format->done);
    ASSERT_TRUE(drive([&] { return format->done; }));
    EXPECT_FALSE(format->result());
    EXPECT_TRUE(logHas("Timeout waiting for DSLR format"));
}

TEST_F(CameraLinkTest, ALostLinkAnswersEveryCameraWaitAtOnce) {
    connectAsMaster();
    auto storage = testing_support::startTask(client->dslr().getDSLRStorage());
    auto imager = testing_support::startTask(client->cameras().getActiveImagerType());
    auto names = testing_support::startTask(client->dslr().startCheckingDSLR(8000));
    // The link is cut only after requests have gone out, so the waits are really pending when it
    // closes.
    ASSERT_TRUE(drive([&] { return sent(C::GET_DSLR_NAMES) == 1 && sent(C::GET_DSLR_STORAGE) == 1; }));
    vantrel.closeConnections(Server::kMain);
    ASSERT_TRUE(testing_support::waitUntil([&] { return storage->done && imager->done && names->done; }));
    // Each wait ends with its own "no answer" value, none or false, so that no caller is left
    // hanging on a dead link.
    EXPECT_EQ(storage->result(), std::nullopt);
    EXPECT_EQ(imager->result(), std::nullopt);
    EXPECT_FALSE(names->result());
}
