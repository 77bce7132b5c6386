// The displays' choices as tables: which picture the imager shows, its badges, the levels, the
// guider's calibration line and its tap mapping, the catalogue markers and the joystick's modes.

#include "camera_pane/guider_display_state.h"
#include "camera_pane/imager_display_state.h"
#include "camera_pane/joystick.h"
#include "catalogues/bright_star.h"
#include "catalogues/messier_catalogue.h"

#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// One row of the picture table. The name is printed when the row fails, so it states the rule that
// the row pins down.
struct PictureRow {
    const char* name;
    ImagerSnapshot snapshot;
    ImagerPicture expected;
};

// Starts from a default snapshot and lets the edit set a few fields, so each row names just the
// inputs that matter to it. The edit is called unconditionally: an empty std::function would throw
// std::bad_function_call.
ImagerSnapshot snap(std::function<void(ImagerSnapshot&)> edit) {
    ImagerSnapshot s;
    edit(s);
    return s;
}

} // namespace

TEST(ImagerPictureChoice, FirstMatchingRuleWins) {
    // Each row is judged alone, so their order here is free. Precedence is tested by rows that
    // meet several rules at once: the CCD preview row also holds a CCD live frame and still
    // expects the preview.
    const PictureRow rows[] = {
        {"nothing known: placeholder", {}, ImagerPicture::placeholder},
        {"CCD by the frame's flag, no frame: loading",
         snap([](auto& s) { s.ccdInitializedInput = true; }), ImagerPicture::loading},
        {"CCD by the state, capture running: busy",
         snap([](auto& s) { s.ccdInitializedState = true; s.captureActive = true; }), ImagerPicture::captureBusy},
        {"a clock other than 00:00:00 is busy",
         snap([](auto& s) { s.dslrListed = true; s.captureClock = QStringLiteral("00:00:01"); }), ImagerPicture::captureBusy},
        {"DSLR preview held in live view mode is not shown; the live frame is",
         snap([](auto& s) { s.dslrListed = true; s.dslrPreviewHeld = true; s.dslrLiveHeld = true; s.imageMode = ImageMode::liveView; }),
         ImagerPicture::dslrLiveFrame},
        {"DSLR preview with the manual preview",
         snap([](auto& s) { s.dslrPreviewHeld = true; s.ccdPreviewHeld = true; s.manualPreviewActive = true; }),
         ImagerPicture::dslrPreview},
        {"CCD preview in preview mode",
         snap([](auto& s) { s.ccdPreviewHeld = true; s.imageMode = ImageMode::preview; s.ccdLiveHeld = true; s.ccdInitializedState = true; }),
         ImagerPicture::ccdPreview},
        {"CCD live frame before a DSLR live frame",
         snap([](auto& s) { s.ccdInitializedInput = true; s.ccdLiveHeld = true; s.dslrListed = true; s.dslrLiveHeld = true; }),
         ImagerPicture::ccdLiveFrame},
        {"a CCD frame without a CCD is not shown",
         snap([](auto& s) { s.ccdLiveHeld = true; }), ImagerPicture::placeholder},
    };
    for (const PictureRow& row : rows) EXPECT_EQ(chooseImagerPicture(row.snapshot), row.expected) << row.name;
}

// The fourth row sets a running capture and a showing auto preview together: the kind must be
// busy, while the text reads "Preview" and not "Auto Preview".
TEST(ImagerBadges, BusyBeatsPreviewAndNamesWhatRuns) {
    struct Row {
        ImagerSnapshot snapshot;
        ImagerBadge::Kind kind;
        QString text;
    } rows[] = {
        {{}, ImagerBadge::Kind::none, QString()},
        {snap([](auto& s) { s.manualPreviewActive = true; }), ImagerBadge::Kind::preview, QStringLiteral("Preview")},
        {snap([](auto& s) { s.autoPreviewShowing = true; }), ImagerBadge::Kind::preview, QStringLiteral("Auto Preview")},
        {snap([](auto& s) { s.captureActive = true; s.autoPreviewShowing = true; }), ImagerBadge::Kind::busy, QStringLiteral("Preview")},
        {snap([](auto& s) { s.quickVideoActive = true; }), ImagerBadge::Kind::busy, QStringLiteral("Recording")},
        {snap([](auto& s) { s.quickPhotoActive = true; }), ImagerBadge::Kind::busy, QStringLiteral("Capturing")},
    };
    // The kind and the text are checked separately because two rows share the text "Preview" and
    // differ in kind.
    for (const Row& row : rows) {
        const ImagerBadge badge = imagerBadgeFor(row.snapshot);
        EXPECT_EQ(badge.kind, row.kind) << row.text.toStdString();
        EXPECT_EQ(badge.text, row.text);
    }
    EXPECT_EQ(watchdogTagTone(QStringLiteral("disk")), WatchdogTagTone::locked);
    EXPECT_EQ(watchdogTagTone(QStringLiteral("hold")), WatchdogTagTone::hold);
    EXPECT_EQ(watchdogTagTone(QStringLiteral("frame")), WatchdogTagTone::plain);
}

TEST(LiveViewLevels, NeutralWithinAToleranceAndClampedOtherwise) {
    // The tolerance is pinned from both sides: 0.0005 away from black 0, level 1 and white 1 still
    // counts as neutral, 0.002 away on black alone does not.
    EXPECT_TRUE(liveViewLevelsAreNeutral(0.0005, 1.0005, 0.9995));
    EXPECT_FALSE(liveViewLevelsAreNeutral(0.002, 1, 1));
    QImage picture(2, 1, QImage::Format_RGB32);
    picture.setPixel(0, 0, qRgb(10, 20, 30));
    picture.setPixel(1, 0, qRgb(200, 128, 255));
    // QImage compares contents here, so near-neutral levels must leave each pixel exactly as it
    // was.
    EXPECT_EQ(applyLiveViewLevels(picture, 0.0005, 1.0005, 0.9995), picture) << "unfiltered";

    // Black 0.5 over white 0.3: the white point is pushed to 0.51, k = 100.
    const LiveViewLevelsMatrix m = liveViewLevelsMatrix(0.5, 1, 0.3);
    // White lies below black, so it is raised to black + 0.01 = 0.51. That keeps the divisor
    // positive: k = 1 / (0.51 - 0.5) = 100. The comparison allows a small error because these
    // decimals have no exact binary form.
    EXPECT_NEAR(m.white, 0.51, 1e-12);
    EXPECT_NEAR(m.k, 100, 1e-9);
    EXPECT_NEAR(m.offset, -0.5 * 255 * 100, 1e-6);

    // Black 0.2, white 0.8, level 2: black maps to 0, white to 255 / 2.
    const std::array<std::uint8_t, 256> table = liveViewLevelsTable(liveViewLevelsMatrix(0.2, 2, 0.8));
    // In 8-bit values black is 0.2 * 255 = 51 and white 0.8 * 255 = 204. The slope is 1 / (2 *
    // 0.6) = 0.8333, so 204 gives 153 * 0.8333 = 127.5, and the tolerance of 0.5 accepts either
    // rounding.
    EXPECT_EQ(table[51], 0);
    EXPECT_NEAR(table[204], 255 / 2.0, 0.5);
    // Below black the line goes negative, (0 - 51) * 0.8333 = -42.5, and must be clamped to 0
    // instead of wrapping round in the unsigned byte.
    EXPECT_EQ(table[0], 0);
    // Values above the white point go on along the same line: (255 - 51) * 0.8333 = 170.
    EXPECT_EQ(table[255], 170);
    const QImage levelled = applyLiveViewLevels(picture, 0.2, 2, 0.8);
    // Each channel goes through the same table on its own. The pixel was (200, 128, 255), so these
    // are the entries expected; comparing with the table keeps the check independent of its
    // rounding.
    EXPECT_EQ(qRed(levelled.pixel(1, 0)), table[200]);
    EXPECT_EQ(qGreen(levelled.pixel(1, 0)), table[128]);
    EXPECT_EQ(qBlue(levelled.pixel(1, 0)), table[255]);
}

TEST(DisplayTaps, MapOntoTheGuiderFrameAndRefuseEmptyPictures) {
    // The view is scaled to 640 x 480: 636 * 640 / 636 = 640, one past the last column, so the
    // result is clamped to 639, and likewise 480 to 479. A tap at the far edge thus still names a
    // real pixel.
    EXPECT_EQ(remapToGuiderCoordinates(QPointF(636, 477), 636, 477), QPoint(639, 479));
    EXPECT_EQ(remapToGuiderCoordinates(QPointF(-5, -5), 636, 477), QPoint(0, 0));
    // The middle needs no clamping: 318 * 640 / 636 = 320 and 238.5 * 480 / 477 = 240.
    EXPECT_EQ(remapToGuiderCoordinates(QPointF(318, 238.5), 636, 477), QPoint(320, 240));
    EXPECT_EQ(remapToGuiderCoordinates(QPointF(10, 10), 0, 0), QPoint(639, 479)) << "no division by zero";
    // An imager tap on a picture without a usable width gives an empty optional, unlike the guider
    // mapping above, which gives a corner. Callers must check it before dereferencing; a width of
    // 0.5 is refused as well as 0.
    EXPECT_FALSE(imagerTapToFrame(QPointF(1, 1), 0, 300));
    EXPECT_FALSE(imagerTapToFrame(QPointF(1, 1), 0.5, 300));
    EXPECT_EQ(*imagerTapToFrame(QPointF(318, 119.25), 636, 477), QPointF(320, 120));
}

TEST(GuiderCalibrationMessage, GuidingThenBacklashThenTheReticleTable) {
    // The index in this array is the reticle status code, so the order of the strings is part of
    // the expectation.
    const char* reticle[] = {"Start calibration",  "Calibration started...", "1/4: RA drift...",
                             "2/4: RA return...",  "3/4: DEC drift...",     "4/4: DEC return...",
                             "Calibrated",         "Rejected",              "Star too close to edge"};
    for (int status = 0; status <= 8; ++status)
        EXPECT_EQ(guiderCalibrationMessage(false, 0, status), QLatin1String(reticle[status])) << status;
    EXPECT_EQ(guiderCalibrationMessage(false, 0, 9), QStringLiteral("Unknown status"));
    // Status 6 alone would say "Calibrated"; a backlash step of 1 or 2 takes precedence over it.
    // Guiding in turn beats both, as the last message check shows.
    EXPECT_EQ(guiderCalibrationMessage(false, 1, 6), QStringLiteral("1/2: RA backlash..."));
    EXPECT_EQ(guiderCalibrationMessage(false, 2, 6), QStringLiteral("2/2: DEC backlash..."));
    EXPECT_EQ(guiderCalibrationMessage(false, 3, 3), QStringLiteral("2/4: RA return...")) << "backlash 3 shows the reticle";
    EXPECT_EQ(guiderCalibrationMessage(true, 1, 3), QStringLiteral("Guiding active"));

    EXPECT_EQ(reticleButtonTone(6, false), ReticleButtonTone::green);
    EXPECT_EQ(reticleButtonTone(8, false), ReticleButtonTone::red);
    EXPECT_EQ(reticleButtonTone(3, true), ReticleButtonTone::yellow);
    EXPECT_EQ(reticleButtonTone(0, true), ReticleButtonTone::orange);
    EXPECT_EQ(reticleButtonTone(0, false), ReticleButtonTone::plain);

    // Polling is wanted for statuses 1 to 5, from "Calibration started..." to "4/4: DEC return..."
    // in the table above. It is not wanted before the start (0) or once a result or an error
    // stands (6 to 8).
    for (int status = 0; status <= 8; ++status) {
        EXPECT_EQ(reticlePollingWanted(status, false), status >= 1 && status <= 5) << status;
        EXPECT_FALSE(reticlePollingWanted(status, true)) << "a viewer never polls";
    }
    // A position at exactly half the size counts as not picked: 16 is half of 32. For 33 the half
    // is 16.5, so 16 must count as picked; an integer division, 33 / 2 = 16, would break this.
    EXPECT_FALSE(guiderStarPicked(16, 16, 32));
    EXPECT_TRUE(guiderStarPicked(16, 16, 33)) << "an odd size never matches";
    EXPECT_TRUE(guiderStarPicked(100, 16, 32));
}

TEST(GuiderTestPattern, GrayIsRowPlusColumnModulo256) {
    const QImage pattern = guiderTestPattern();
    ASSERT_EQ(pattern.size(), QSize(320, 240));
    // The points include sums that wrap: (255, 1) gives 256, hence 0, and (319, 239) gives 558,
    // hence 46.
    for (const QPoint& at : {QPoint(0, 0), QPoint(5, 7), QPoint(255, 1), QPoint(319, 239), QPoint(200, 100)}) {
        const int g = (at.x() + at.y()) % 256;
        EXPECT_EQ(pattern.pixel(at), qRgb(g, g, g)) << at.x() << "," << at.y();
    }
}

namespace {

// Lays the stars out in rows of ten round the given place, 0.002 h apart in RA and 0.03 degrees in
// Dec. Star 12 (i = 11) lies at -0.008 h and -0.06 degrees. Magnitudes rise by 0.05 a star, so HR
// 1 is the brightest and the list is already in order of brightness.
BrightStarList syntheticStars(int count, double raHours, double decDeg) {
    auto list = std::make_shared<QList<BrightStar>>();
    for (int i = 0; i < count; ++i) {
        QJsonObject star{{QStringLiteral("StarID"), i + 1},
                         {QStringLiteral("HR"), QString::number(i + 1)},
                         {QStringLiteral("RA"), raHours + (i % 10 - 5) * 0.002},
                         {QStringLiteral("Dec"), decDeg + (i / 10 - 3) * 0.03},
                         {QStringLiteral("Mag"), 1.0 + i * 0.05}};
        list->append(BrightStar::fromJson(star));
    }
    return list;
}

} // namespace

TEST(GuiderCatalogMarkers, MessierFirstThenAtMostFortyBrightStars) {
    // The plate is centred on RA 5.5 h, Dec +20, the place given to M1 below, so M1 must be
    // marked. M31 at 00h 42.7m is far away and must not be.
    GuiderMarkerPlate plate{0, 5.5, 20.0, 0.0, 0.0, 1.0};
    auto messier = std::make_shared<QList<MessierCatalogue>>(
        QList<MessierCatalogue>{MessierCatalogue(QStringLiteral("M1"), QStringLiteral("Tau"), QStringLiteral("SNR"),
                                                 QStringLiteral("05h 30.0m"), QStringLiteral("+20° 00.0'"), 6, 8.4),
                                MessierCatalogue(QStringLiteral("M31"), QStringLiteral("And"), QStringLiteral("G"),
                                                 QStringLiteral("00h 42.7m"), QStringLiteral("+41° 16.0'"), 178, 3.4)});
    // Sixty stars crowded round the centre exceed the limit, so the count checked below is set by
    // the cap on star markers.
    const BrightStarList stars = syntheticStars(60, 5.5, 20.0);
    const std::vector<CatalogOverlayMarker> markers = buildGuiderCatalogMarkers(plate, 636, 477, messier, stars);
    ASSERT_FALSE(markers.empty());
    EXPECT_EQ(markers.front().label, QStringLiteral("M1"));
    EXPECT_TRUE(markers.front().isDeepSky);
    int starMarkers = 0;
    for (const CatalogOverlayMarker& m : markers) {
        EXPECT_NE(m.label, QStringLiteral("M31")) << "outside the field";
        starMarkers += m.isDeepSky ? 0 : 1;
    }
    EXPECT_EQ(starMarkers, kGuiderMaxStarMarkers);
    EXPECT_EQ(markers[1].label, QStringLiteral("HR 1")) << "brightest first";

    // A status code other than 0 must suppress the markers even though the rest of the plate is
    // unchanged.
    plate.statusCode = 2;
    EXPECT_TRUE(buildGuiderCatalogMarkers(plate, 636, 477, messier, stars).empty());
    // The status is back to 0 here, so the zero in the last field is the sole reason for the empty
    // result.
    plate = {0, 5.5, 20.0, 0.0, 0.0, 0.0};
    EXPECT_TRUE(buildGuiderCatalogMarkers(plate, 636, 477, messier, stars).empty()) << "no field height";
}

// Each of the first four rows drops the flag that won in the row before, which proves the order
// step by step. The last two split the guider case: the guider view without guiding nudges, and
// guiding without the guider view leaves the joystick on the mount.
TEST(JoystickModes, ChosenInTheirOrderFromTheInputs) {
    struct Row {
        bool bahtinov, focus, zoom, guider, guiding;
        JoystickMode expected;
    } rows[] = {
        {true, true, true, true, true, JoystickMode::bahtinov},  {false, true, true, true, true, JoystickMode::focus},
        {false, false, true, true, true, JoystickMode::zoom},    {false, false, false, true, true, JoystickMode::guiding},
        {false, false, false, true, false, JoystickMode::guiderNudge},
        {false, false, false, false, true, JoystickMode::mount},
    };
    for (const Row& row : rows) {
        JoystickInputs in;
        in.isBahtinovMode = row.bahtinov;
        in.isFocusMode = row.focus;
        in.isZoomMode = row.zoom;
        in.isGuiderActive = row.guider;
        EXPECT_EQ(joystickMode(in, row.guiding), row.expected);
    }
    // The codes don't follow the clock round: right is 3 and left is 4, and no direction is 0.
    EXPECT_EQ(mountJoystickCode(JoystickDirection::up), 1);
    EXPECT_EQ(mountJoystickCode(JoystickDirection::down), 2);
    EXPECT_EQ(mountJoystickCode(JoystickDirection::right), 3);
    EXPECT_EQ(mountJoystickCode(JoystickDirection::left), 4);
    EXPECT_EQ(mountJoystickCode(JoystickDirection::none), 0);
}
