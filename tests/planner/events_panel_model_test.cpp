// The event finder panel's model: its guarded choices and start/stop, and its status line, alone
// and against the camera pane and the real engine on the manual clock.
#include "astronomy/site_clock.h"
#include "planner/ephemeris_screen_state.h"
#include "camera_pane/events_panel_inputs.h"
#include "platform/device_time_zone.h"
#include "shell/celestial_positions_notifier.h"
#include "support/camera_pane_fixture.h"

#include <gtest/gtest.h>

namespace {

// Tally of what the model lets through its guards. `selected` keeps the modes in call order, so a
// test can check the sequence as well as the count.
struct EventsPanelCalls {
    QList<SearchMode> selected;
    int starts = 0;
    int stops = 0;
};

// The callbacks capture `calls` by reference, so it must outlive every model given these inputs.
// Nothing feeds back: a start tap only raises a counter, and `running` and `mode` stay as passed
// until the test calls `setInputs` again.
EventsPanelInputs recordingInputs(EventsPanelCalls& calls, bool running, SearchMode mode) {
    EventsPanelInputs in;
    in.onSearchModeSelected = [&calls](SearchMode m) { calls.selected.append(m); };
    in.onStartSearch = [&calls] { ++calls.starts; };
    in.onStopSearch = [&calls] { ++calls.stops; };
    in.isEventSimulationRunning = running;
    in.searchMode = mode;
    return in;
}

class EventsPanelModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The device zone (UTC+9) and the site offset (UTC+2) differ on purpose, so a time
        // formatted in the wrong one gives a different text.
        DeviceTimeZone::set(QTimeZone("Asia/Tokyo"));
        SiteClock::setOffsetHours(2.0);
    }
    void TearDown() override {
        // Both settings are made through static calls and would outlast the test, so each is put
        // back here.
        SiteClock::setOffsetHours(std::nullopt);
        DeviceTimeZone::reset();
    }
};

TEST_F(EventsPanelModelTest, NoModeChosenTheStartIsDimDoesNothingAndAsksForAMode) {
    EventsPanelCalls calls;
    EventsPanelModel model(recordingInputs(calls, false, SearchMode::none));
    EXPECT_FALSE(model.startStopActive());
    EXPECT_EQ(model.startStopGlyph(), EventsGlyph::playArrow);
    model.tapStartStop();
    EXPECT_EQ(calls.starts, 0);
    EXPECT_EQ(calls.stops, 0);
    EXPECT_EQ(model.statusLine(), "Select search mode below");

    // Same model, new inputs: the guard has to follow the current mode. The counter was still 0,
    // so the single start below comes from this tap alone.
    model.setInputs(recordingInputs(calls, false, SearchMode::fullMoonSet));
    EXPECT_TRUE(model.startStopActive());
    model.tapStartStop();
    EXPECT_EQ(calls.starts, 1);
}

TEST_F(EventsPanelModelTest, ModeButtonsChooseOnlyWhileNothingRunsAndTheStopGlyphStops) {
    EventsPanelCalls calls;
    EventsPanelModel model(recordingInputs(calls, false, SearchMode::none));
    const QList<EventsPanelButton> row = model.buttons();
    // Eleven is the two toggles at the ends plus the nine mode buttons listed below.
    ASSERT_EQ(row.size(), 11);
    EXPECT_EQ(row.first().action, EventsPanelButtonAction::toggleDataset);
    EXPECT_EQ(row.last().action, EventsPanelButtonAction::toggleMoonAlarm);
    for (const EventsPanelButton& b : row)
        if (b.action == EventsPanelButtonAction::searchMode) model.tap(b);
    // The recorded inputs never change, so the model still sees no mode and no run at each tap and
    // all nine get through. The order compared is the row's order from left to right.
    EXPECT_EQ(calls.selected,
              (QList<SearchMode>{SearchMode::closestElongation, SearchMode::beforeSunset, SearchMode::afterSunrise,
                                 SearchMode::lunarEclipse, SearchMode::solarEclipse, SearchMode::fullMoonRise,
                                 SearchMode::fullMoonSet, SearchMode::moonConjunction,
                                 SearchMode::planetConjunction}));
    EXPECT_EQ(row[4].rotationDegrees, -90.0); // the lunar eclipse's turned dark-mode glyph

    // Emptied first, so that an empty list after the second round of taps proves the running guard
    // held.
    calls.selected.clear();
    model.setInputs(recordingInputs(calls, true, SearchMode::solarEclipse));
    for (const EventsPanelButton& b : model.buttons())
        if (b.action == EventsPanelButtonAction::searchMode) model.tap(b);
    EXPECT_TRUE(calls.selected.isEmpty());
    // Index 5 is the solar eclipse: the dataset toggle is 0, and the modes follow from 1 in the
    // order checked above.
    EXPECT_TRUE(model.buttons()[5].isSelected);
    EXPECT_EQ(model.startStopGlyph(), EventsGlyph::stop);
    model.tapStartStop();
    EXPECT_EQ(calls.stops, 1);
    EXPECT_EQ(calls.starts, 0);
}

TEST_F(EventsPanelModelTest, TogglesSwapTheContentAndANewPanelStartsWithBothOff) {
    // Built without inputs or callbacks, as the two toggles are the model's own state and need
    // neither.
    EventsPanelModel model;
    model.tap(model.buttons().last());
    EXPECT_TRUE(model.showMoonAlarm());
    // The row is fetched again after each tap, because a button taken earlier still carries its
    // old `isSelected`.
    EXPECT_TRUE(model.buttons().last().isSelected);
    model.tap(model.buttons().last());
    EXPECT_FALSE(model.showMoonAlarm());
    model.tap(model.buttons().first());
    EXPECT_TRUE(model.showDataset());
    model.setInputs({}); // a rebuild keeps the toggles
    EXPECT_TRUE(model.showDataset());
    // Made while the first model still shows the dataset, so this also proves that the toggles
    // belong to one model and are not shared.
    EventsPanelModel reopened;
    EXPECT_FALSE(reopened.showDataset());
    EXPECT_FALSE(reopened.showMoonAlarm());
}

// The last two rows expect the same text in both states, while the eclipses and conjunctions
// switch from "Find next" to "Finding".
TEST_F(EventsPanelModelTest, TheModeTextsWhileSearchingAndNot) {
    struct Case {
        SearchMode mode;
        const char* idle;
        const char* running;
    };
    const Case cases[] = {
        {SearchMode::lunarEclipse, "Find next lunar eclipse", "Finding lunar eclipse contacts\u2026"},
        {SearchMode::solarEclipse, "Find next solar eclipse", "Finding solar eclipse contacts\u2026"},
        {SearchMode::moonConjunction, "Find next moon-planet conjunction", "Finding moon-planet conjunction\u2026"},
        {SearchMode::planetConjunction, "Find next planet-planet conjunction",
         "Finding planet-planet conjunction\u2026"},
        {SearchMode::beforeSunset, "Find next new moon at sunset", "Find next new moon at sunset"},
        {SearchMode::fullMoonRise, "Find next full moon rise", "Find next full moon rise"},
    };
    for (const Case& c : cases) {
        EventsPanelCalls calls;
        EventsPanelModel model(recordingInputs(calls, false, c.mode));
        EXPECT_EQ(model.statusLine(), QString::fromUtf8(c.idle));
        // Running without a result (searching, or nothing found) keeps the searching text.
        model.setInputs(recordingInputs(calls, true, c.mode));
        EXPECT_EQ(model.statusLine(), QString::fromUtf8(c.running));
    }
}

TEST_F(EventsPanelModelTest, ResultsReadInSiteTimeWithTheirLabelsAndOneDecimalOfSeparation) {
    EventsPanelCalls calls;
    EventsPanelInputs in = recordingInputs(calls, true, SearchMode::solarEclipse);
    // Site clock UTC+2, device zone UTC+9: 21:58 UTC is 23:58 on the 7th at the site, the 8th on the device.
    in.eclipseFirstContact = DateTime::utc(2025, 9, 7, 21, 58);
    // 23:09 UTC plus two hours is 01:09 on the 8th, so the date changes between C1 and the peak
    // within one line.
    in.eclipsePeak = DateTime::utc(2025, 9, 7, 23, 9);
    in.eclipseLastContact = DateTime::utc(2025, 9, 8, 1, 30);
    EventsPanelModel model(in);
    EXPECT_EQ(model.statusLine(), "C1 = 7 Sep 23:58   Peak = 8 Sep 01:09   C4 = 8 Sep 03:30");
    // The three instants stay as they are; the search mode alone turns the C1 and C4 labels into
    // P1 and P4.
    in.searchMode = SearchMode::lunarEclipse;
    model.setInputs(in);
    EXPECT_EQ(model.statusLine(), "P1 = 7 Sep 23:58   Peak = 8 Sep 01:09   P4 = 8 Sep 03:30");
    in.isEventSimulationRunning = false; // a stopped simulation shows the mode again
    // The contact times are still set here, so it is the running flag that hides them.
    model.setInputs(in);
    EXPECT_EQ(model.statusLine(), "Find next lunar eclipse");

    EventsPanelInputs pair = recordingInputs(calls, true, SearchMode::planetConjunction);
    pair.conjunctionLabel = QStringLiteral("Mars\u2013Jupiter");
    pair.conjunctionTime = DateTime::utc(2026, 3, 12, 2, 36);
    // Rounds to 0.0 at one decimal and must still be shown: a tiny separation is a value, unlike
    // the empty optional tested next.
    pair.conjunctionSeparation = 0.04;
    model.setInputs(pair);
    EXPECT_EQ(model.statusLine(), QString::fromUtf8("Mars\u2013Jupiter = 12 Mar 04:36   Sep = 0.0\u00B0"));
    pair.conjunctionSeparation.reset();
    model.setInputs(pair);
    EXPECT_EQ(model.statusLine(), QString::fromUtf8("Mars\u2013Jupiter = 12 Mar 04:36"));
    pair.conjunctionTime.reset(); // a label without a time is no result
    model.setInputs(pair);
    EXPECT_EQ(model.statusLine(), QString::fromUtf8("Finding planet-planet conjunction\u2026"));
}

// Runs the panel model against a real pane and engine. Snapshots go from the engine to the
// notifier, and from there to the pane only when a test hands them over.
class EventsPanelAssemblyTest : public CameraPaneFixture {
protected:
    void SetUp() override {
        CameraPaneFixture::SetUp();
        DeviceTimeZone::set(QTimeZone::utc());
        SiteClock::setOffsetHours(std::nullopt);
        resetCelestialPositionsNotifierForTests();
    }
    void TearDown() override {
        // The engine goes first, since it holds a pointer to the notifier and its callback
        // publishes there.
        engine.reset();
        CameraPaneFixture::TearDown();
        resetCelestialPositionsNotifierForTests();
        DeviceTimeZone::reset();
    }

    void startEngine() {
        EphemerisScreenInputs inputs;
        inputs.onPositionsUpdate = [](const CelestialPositionsPtr& p) { celestialPositionsNotifier().setValue(p); };
        inputs.longitude = 10;
        inputs.latitude = 50;
        inputs.time = DateTime::nowUtc();
        inputs.hasPreInitializedValues = true;
        inputs.isEngine = true;
        engine = std::make_unique<EphemerisScreenState>(std::move(inputs),
                                                        EphemerisServices{&celestialPositionsNotifier(), &sky});
        engine->start();
        // Moves the manual clock on so that work scheduled by `start()` can run before the test
        // reads the notifier.
        clock.advance(1350);
    }

    // The workspace frame hands the pane each snapshot the notifier publishes.
    static void handLatest(CameraPaneController& pane) {
        // Only the pane is updated. A model keeps its old inputs until the test rebuilds them with
        // `eventsPanelInputsOf`.
        CameraPaneController::Inputs inputs;
        inputs.celestialPositions = celestialPositionsNotifier().value();
        pane.setInputs(std::move(inputs));
    }

    // Declared before `engine`, which points to it: members are destroyed in reverse order, so the
    // sky outlives the engine.
    CoreEphemerisSky sky;
    std::unique_ptr<EphemerisScreenState> engine;
};

TEST_F(EventsPanelAssemblyTest, EachSearchStartsFromThePanelShowsItsResultAndStopsBackToNoMode) {
    struct Case {
        SearchMode mode;
        const char* resultPrefix;
    };
    const Case cases[] = {
        {SearchMode::lunarEclipse, "P1 = "},
        {SearchMode::solarEclipse, "C1 = "},
        {SearchMode::moonConjunction, ""},
    };
    // Must come before the pane opens, because the pane's first inputs take the snapshot already
    // in the notifier.
    startEngine();
    CameraPaneController::Inputs inputs;
    inputs.celestialPositions = celestialPositionsNotifier().value();
    CameraPaneController& pane = open(std::move(inputs));

    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // The model is new in each pass but the pane and engine are not, so the prompt below also
        // proves that the previous pass left no mode behind.
        EventsPanelModel model(eventsPanelInputsOf(pane.objectPanels(), pane.latestPositions()));
        EXPECT_EQ(model.statusLine(), "Select search mode below");
        model.handleSearchMode(c.mode);
        model.setInputs(eventsPanelInputsOf(pane.objectPanels(), pane.latestPositions()));
        EXPECT_EQ(model.inputs().searchMode, c.mode);
        EXPECT_FALSE(model.inputs().isEventSimulationRunning);

        model.tapStartStop();
        // The pane sees the started simulation only through a handed snapshot, so this comes
        // before the model's inputs are rebuilt.
        handLatest(pane);
        model.setInputs(eventsPanelInputsOf(pane.objectPanels(), pane.latestPositions()));
        ASSERT_TRUE(model.inputs().isEventSimulationRunning);

        // While it runs another mode cannot be chosen.
        model.handleSearchMode(SearchMode::fullMoonRise);
        // Read from the pane rather than the model, to show that the refused choice never reached
        // it.
        EXPECT_EQ(pane.objectPanels().searchMode(), c.mode);

        // Advancing by zero moves no time but lets work already due run; the result is expected
        // only after this.
        clock.advance(0);
        handLatest(pane);
        model.setInputs(eventsPanelInputsOf(pane.objectPanels(), pane.latestPositions()));
        const QString found = model.statusLine();
        // The running text also stands for "nothing found", so differing from it proves that a
        // result arrived.
        EXPECT_NE(found, EventsPanelModel::modeText(c.mode, true));
        EXPECT_TRUE(found.startsWith(QString::fromLatin1(c.resultPrefix))) << found.toStdString();
        if (c.mode == SearchMode::moonConjunction) {
            // An assert, because the next line dereferences the optional. The label names the pair
            // that was found, so the expected prefix is built from the inputs.
            ASSERT_TRUE(model.inputs().conjunctionLabel);
            EXPECT_TRUE(found.startsWith(*model.inputs().conjunctionLabel + " = ")) << found.toStdString();
        }

        model.tapStartStop();
        // Unlike after the start, no snapshot is handed over first: the stop itself must clear the
        // running flag and the mode.
        model.setInputs(eventsPanelInputsOf(pane.objectPanels(), pane.latestPositions()));
        EXPECT_FALSE(model.inputs().isEventSimulationRunning);
        EXPECT_EQ(model.inputs().searchMode, SearchMode::none);
        EXPECT_FALSE(engine->context().isEventSimulation);
        EXPECT_EQ(model.statusLine(), "Select search mode below");
        // Lets the engine carry on after the stop and hands the pane the notifier's latest value
        // before the next mode is tried.
        clock.advance(1000);
        handLatest(pane);
    }
}

} // namespace
