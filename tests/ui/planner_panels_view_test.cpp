// The planetary finder and the moon alarm as a user meets them: clicks, keys and what is drawn.

#include "camera_pane/service_messages.h"
#include "pane/moon_alarm_view.h"
#include "pane/planetary_view.h"
#include "planner/moon_alarm.h"
#include "platform/native_channels.h"
#include "platform/preferences.h"
#include "support/log_lines.h"
#include "support/status_line_recorder.h"
#include "support/temporary_preferences.h"
#include "support/widget_shots.h"
#include "widgets/strip_scroll_area.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Runs the two panels on their own, without a camera pane behind them. The finder gets callbacks
// that record the chosen planet and the tracking state, guards that agree to everything, and a
// PageStorage that carries its scroll offset from one view to the next. The moon alarm works on
// process-wide preferences, native channels and its own static state, so its tests use temporary
// preferences and reset what they touch. The planet drawings are checked by counting lit pixels in
// a small image.
PlanetaryFinderGuards allowingGuards() {
    return {[](const QString&) { return true; }, [](const QString&) { return true; }};
}

TEST(PlanetaryViewTest, PickAndStartWithTheMouseAndTheRowKeepsItsOffset) {
    bool paneTracking = false;
    std::optional<TrackedObject> chosen;
    PlanetaryFinderInputs inputs;
    inputs.onPlanetChosen = [&](TrackedObject planet) { chosen = planet; };
    // The assignment is also the return value, so the finder is told that tracking did start.
    inputs.onStartTracking = [&] { return paneTracking = true; };
    inputs.onStopTracking = [&] { paneTracking = false; };
    // Held outside the block below, so it outlives the first view and is the only thing that can
    // hand the offset to the reopened one.
    const auto storage = std::make_shared<PageStorage>();
    {
        PlanetaryView view(inputs, allowingGuards(), storage);
        view.resize(200, 220);
        view.show();
        EXPECT_EQ(view.statusLabel()->text(), "Select planetary search mode below");
        QTest::mouseClick(view.planetButton("Saturn"), Qt::LeftButton);
        EXPECT_TRUE(view.planetButton("Saturn")->isSelected());
        EXPECT_EQ(view.statusLabel()->text(), "Saturn");
        QTest::mouseClick(view.startStopButton(), Qt::LeftButton);
        EXPECT_EQ(chosen, TrackedObject::saturn);
        EXPECT_TRUE(view.startStopButton()->showsStop());
        EXPECT_EQ(view.statusLabel()->text(), "Tracking Saturn");
        saveShot("pane", &view, "planetary_finder_tracking");
        // The seven buttons do not fit in 200 px: the row scrolls, and the offset outlives the panel.
        view.planetRow()->horizontalScrollBar()->setValue(60);
        // A scroll bar clamps what it is given: had the row fitted, the 60 would have become 0 and
        // nothing could be restored.
        EXPECT_GT(view.planetRow()->horizontalScrollBar()->maximum(), 0);
    }
    PlanetaryView reopened(inputs, allowingGuards(), storage);
    reopened.resize(200, 220);
    reopened.show();
    // Another pane's panel keeps its own offset.
    PlanetaryView otherPane(inputs, allowingGuards(), std::make_shared<PageStorage>());
    otherPane.resize(200, 220);
    otherPane.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(reopened.planetRow()->horizontalScrollBar()->value(), 60);
    EXPECT_EQ(otherPane.planetRow()->horizontalScrollBar()->value(), 0);
}

// Jupiter's numbers: the box's centre is at x = 20, so a radius of 13.44 reaches left to 6.56.
// That lights part of column 6, which lies in the tested columns 5 and 6 and outside the box,
// whose edge is at 8.
TEST(PlanetaryViewTest, SaturnAloneHasRingsAndJupiterOutgrowsItsBox) {
    const auto litPixels = [](const QString& name, const QRect& area) {
        // The image leaves 8 px around the 24-px box, so paint that spills over the box's edge is
        // still there to be counted.
        QImage image(40, 40, QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter p(&image);
        paintPlanet(p, QRectF(8, 8, 24, 24), name);
        p.end();
        int lit = 0;
        // QRect's bottom() and right() are the last row and column inside it, hence the <=. The
        // area at x = 4, 4 px wide, covers columns 4 to 7 and stops just short of the box.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) lit += qGray(image.pixel(x, y)) > 20;
        return lit;
    };
    // Beside the disc, left and right of it: only Saturn's rings reach there.
    const QRect besideSaturn(4, 19, 4, 2);
    EXPECT_GT(litPixels("Saturn", besideSaturn), 0);
    EXPECT_EQ(litPixels("Uranus", besideSaturn), 0);
    // Jupiter's radius is 13.44 px in the 24-px box: it spills past the box's edge.
    EXPECT_GT(litPixels("Jupiter", QRect(5, 18, 2, 4)), 0);
    // The centre (20, 20) is the corner where four pixels meet, so a disc less than a pixel across
    // can touch four at most.
    EXPECT_EQ(litPixels("Mercury", QRect(8, 8, 24, 24)) <= 4, true) << "a disc under a pixel across";
}

TEST(MoonAlarmViewTest, ShowsTheStoredValuesAndTakesOnlyDigits) {
    TemporaryPreferences prefs;
    NativeChannels::resetForTests();
    // The permission request is answered with yes; the switch could not turn on without it.
    NativeChannels::instance().setMethodCallHandler(MoonAlarm::kPermissionsChannel,
                                                    [](const MethodCall&) { return MethodResult::success(true); });
    {
        MoonAlarmView first;
        EXPECT_FALSE(first.switchTile()->isOn());
        EXPECT_EQ(first.leadTimeField()->text(), "30");
    }
    // Written between the two views, so the 12 shows that a new view reads the stored value rather
    // than the default of 30.
    Preferences::instance().setInt(MoonAlarm::kLeadTimeKey, 12);
    MoonAlarmView view;
    view.resize(360, 140);
    view.show();
    EXPECT_EQ(view.leadTimeField()->text(), "12");
    QTest::mouseClick(view.switchTile(), Qt::LeftButton);
    EXPECT_TRUE(view.switchTile()->isOn());
    EXPECT_EQ(Preferences::instance().getBool(MoonAlarm::kEnabledKey).value, true);

    view.leadTimeField()->setFocus();
    // Selecting the old 12 first makes the typed keys replace it instead of adding to it.
    view.leadTimeField()->selectAll();
    QTest::keyClicks(view.leadTimeField(), "4a5");
    EXPECT_EQ(view.leadTimeField()->text(), "45");
    // Stored while typing: neither Enter nor a change of focus comes before this read.
    EXPECT_EQ(Preferences::instance().getInt(MoonAlarm::kLeadTimeKey).value, 45);
    saveShot("pane", &view, "moon_alarm_on");
    // The handler is process-wide and would otherwise answer for later tests too.
    NativeChannels::resetForTests();
}

// A desktop has no native alarm side: the switch says so and stays off, and the reason is logged once
// however often it is pressed.
TEST(MoonAlarmViewTest, WithoutANativeAlarmSideTheSwitchSaysSoAndStaysOff) {
    TemporaryPreferences prefs;
    NativeChannels::resetForTests();
    // What has been logged once is remembered beyond a single view, so it is cleared here for the
    // count below to start afresh, and again at the end for later tests.
    MoonAlarm::resetForTests();
    resetDebugLogForTests();
    StatusLineRecorder status;
    ServiceMessages messages;
    MoonAlarmView view;
    view.resize(360, 140);
    view.show();
    for (int press = 0; press < 3; ++press) {
        QTest::mouseClick(view.switchTile(), Qt::LeftButton);
        EXPECT_FALSE(view.switchTile()->isOn()) << "press " << press;
    }
    // The fallback covers a key that was never written, which is as good as a stored false here.
    EXPECT_EQ(Preferences::instance().getBool(MoonAlarm::kEnabledKey).valueOr(false), false);
    EXPECT_EQ(status.texts().value(0), QStringLiteral("Moon alarms are not available on this computer"));
    EXPECT_EQ(loggedTimesWithPrefix(QStringLiteral("Moon alarm: this platform has no native alarms")), 1);
    EXPECT_TRUE(loggedLines(QStringLiteral("Failed to")).isEmpty());
    // No permission request may be logged either: the press ends before one is made.
    EXPECT_TRUE(loggedLines(QStringLiteral("Requesting alarm permissions")).isEmpty());
    MoonAlarm::resetForTests();
}

} // namespace
