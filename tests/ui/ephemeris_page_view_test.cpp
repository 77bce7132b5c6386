// The ephemeris page as a user meets it: the two displays of each view set, the taps and keys that
// cycle them with their one-second placeholders, the data card's values and the telescope cone,
// on the manual clock. One PNG of each view set goes to the test-output folder.

#include "astronomy/angle_reduction.h"
#include "astronomy/site_clock.h"
#include "charts/ephemeris_info.h"
#include "charts/sky_chart_view.h"
#include "charts/telescope_cone_animation.h"
#include "device/vantrel_client.h"
#include "device/vantrel_state.h"
#include "main/theme.h"
#include "models/mount_notifiers.h"
#include "pages/ephemeris_display_frame.h"
#include "pages/ephemeris_page_inputs.h"
#include "pages/ephemeris_screen.h"
#include "planner/ephemeris_sky.h"
#include "platform/debug_log.h"
#include "platform/device_time_zone.h"
#include "shell/celestial_positions_notifier.h"
#include "support/event_loop.h"
#include "support/manual_clock.h"
#include "support/widget_shots.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

using testing_support::settle;

// Near the new moon of 2025-03-29, so the Sun-Moon elongation event is close.
constexpr qint64 kEphemerisPageStart = 1743230400'000'000; // 2025-03-29T06:40:00Z

// Sets nothing but the object; names and places stay at their defaults, so a test that needs a
// star or deep-sky object with a place fills those fields itself.
TrackedObjectUpdate tracking(TrackedObject object) {
    TrackedObjectUpdate update;
    update.trackedObject = object;
    return update;
}

// The Andromeda galaxy tracked as a deep-sky object.
TrackedObjectUpdate trackingM31() {
    TrackedObjectUpdate dso = tracking(TrackedObject::dso);
    dso.dsoName = QStringLiteral("M31");
    // Right ascension is in hours and declination in degrees: 0.712 h × 15 is about 10.7° along
    // the equator.
    dso.dsoRA = 0.712;
    dso.dsoDec = 41.27;
    dso.dsoType = QStringLiteral("Galaxy");
    dso.dsoSize = 190;
    return dso;
}

// Shared ground for the tests: pages and bare states run on a manual clock that moves only when a
// test advances it. Page tests exchange positions through the global notifier, while tests without
// a page use the fixture's own notifier and sky.
class EphemerisPageViewTest : public ::testing::Test {
protected:
    // A fixed start instant keeps the computed sky the same whatever day the tests run.
    EphemerisPageViewTest() : clock(kEphemerisPageStart) {}

    // The notifiers, the time zone and the site offset are process-wide, so each test starts by
    // putting them into a known state. The clock is installed before the resets and before a page
    // or state can ask for the time.
    void SetUp() override {
        applyKorvoTheme(*qApp);
        clock.install();
        DeviceTimeZone::set(QTimeZone::utc());
        SiteClock::setOffsetHours(std::nullopt);
        resetMountNotifiersForTests();
        resetCelestialPositionsNotifierForTests();
        resetDebugLogForTests();
    }
    // The state and the pages go first and the queued events run after them, so the client and the
    // notifiers are reset only when no page or state of the test is left using them.
    void TearDown() override {
        engineState.reset();
        pages.clear();
        QApplication::processEvents();
        VantrelClient::resetInstanceForTests();
        resetMountNotifiersForTests();
        resetCelestialPositionsNotifierForTests();
        DeviceTimeZone::reset();
    }

    // Opens a page at longitude 10°, latitude 50° and 200 m elevation. It returns before the clock
    // has moved, so an engine page is still in its start-up; call advance() or use runningEngine()
    // to get past it.
    EphemerisScreen& openPage(bool isEngine, EphemerisDisplayMode mode, QSize size = {420, 720}) {
        EphemerisScreen::PositionsCallback publish;
        // Only an engine publishes positions; a plain display is given an empty callback, so it
        // can't overwrite the engine's values in the global notifier.
        if (isEngine)
            publish = [](const CelestialPositionsPtr& p) { celestialPositionsNotifier().setValue(p); };
        pages.push_back(std::make_unique<EphemerisScreen>(publish, mode, 10.0, 50.0, 200.0, 0, DateTime::nowUtc(), true,
                                                          isEngine));
        // The vector holds pointers, so this reference stays valid when a later openPage() makes
        // the vector grow. The page lives until TearDown.
        EphemerisScreen& page = *pages.back();
        page.resize(size);
        page.show();
        QApplication::processEvents();
        return page;
    }
    // The engine past its start-up: site and clock set, its timer started and ticked once.
    EphemerisScreen& runningEngine(EphemerisDisplayMode mode = EphemerisDisplayMode::geoAndData) {
        EphemerisScreen& page = openPage(true, mode);
        // 1350 ms carry the engine through its start-up and another 1000 ms give it the first
        // tick, 2350 ms in all.
        advance(1350 + 1000);
        return page;
    }
    // An engine's screen state at 50° N 10° E without a page, past its start-up; its positions
    // land in `enginePositions`.
    EphemerisScreenState& runningEngineState() {
        EphemerisScreenInputs inputs;
        inputs.isEngine = true;
        inputs.hasPreInitializedValues = true;
        inputs.longitude = 10;
        inputs.latitude = 50;
        inputs.time = DateTime::nowUtc();
        // Publishes into the fixture's notifier, the same one handed to the state as a service
        // below, and so leaves the global one alone.
        inputs.onPositionsUpdate = [this](const CelestialPositionsPtr& p) { enginePositions.setValue(p); };
        // A second call in the same test would destroy the state that the earlier reference points
        // to.
        engineState = std::make_unique<EphemerisScreenState>(inputs, EphemerisServices{&enginePositions, &engineSky});
        engineState->start();
        clock.advance(1350 + 1000);
        return *engineState;
    }
    // Moves the clock first and then runs the event queue, so work posted by timers is done before
    // the test looks at the widgets. With 0 no time passes, but work already due still gets its
    // turn.
    void advance(int ms) {
        clock.advance(ms);
        QApplication::processEvents();
    }
    static void tap(QWidget* widget) {
        // The point is in the widget's own coordinates: a box of 420 by 360 is clicked at (210,
        // 120). The click is sent to this widget itself, even if a child lies at that point.
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 3));
        QApplication::processEvents();
    }
    static DisplayMode mainMode(const EphemerisScreen& page) {
        return page.mainChart()->chart()->inputs().displayMode;
    }
    // Both displays shown with the given main mode and sub display, after the one-second wait.
    static void expectViewSet(const EphemerisScreen& page, DisplayMode main, std::optional<bool> equatorialRiseSet) {
        // A failed ASSERT leaves only this helper; the test that called it carries on with its
        // next line.
        ASSERT_TRUE(page.mainChart());
        EXPECT_EQ(mainMode(page), main);
        if (equatorialRiseSet) {
            ASSERT_TRUE(page.riseSetChart());
            EXPECT_EQ(page.riseSetChart()->chart()->inputs().displayMode, DisplayMode::riseSet);
            EXPECT_EQ(page.riseSetChart()->chart()->inputs().isEquatorialRiseSet, *equatorialRiseSet);
            EXPECT_EQ(page.dataCard(), nullptr);
        } else {
            EXPECT_EQ(page.riseSetChart(), nullptr);
            EXPECT_TRUE(page.dataCard());
        }
    }
    // How many distinct colours a display shows once its picture is painted: a drawn chart has
    // many, an empty box one or two.
    static int coloursOf(QWidget* widget) {
        // The picture may be painted after the widget is shown, so pending work has to finish
        // before the grab; otherwise an empty box would be counted.
        settle();
        QApplication::processEvents();
        const QImage image = widget->grab().toImage();
        QSet<QRgb> colours;
        // Takes each third pixel in both directions, about a ninth of the picture: 420 by 360
        // gives 140 × 120 = 16,800 samples. The count can fall short of the real number of colours
        // but never exceed it.
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
        return int(colours.size());
    }

    // Declared first and so destroyed last, after the pages and the state that run on it.
    ManualClock clock;
    std::vector<std::unique_ptr<EphemerisScreen>> pages;
    ValueNotifier<CelestialPositionsPtr> enginePositions;
    CoreEphemerisSky engineSky;
    // Declared after the notifier and the sky whose addresses it is given, so it is destroyed
    // before them.
    std::unique_ptr<EphemerisScreenState> engineState;
};

} // namespace

TEST_F(EphemerisPageViewTest, EachTapShowsThePlaceholdersForExactlyOneSecondAndCyclesTheViewSets) {
    EphemerisScreen& page = openPage(true, EphemerisDisplayMode::geoAndData);
    EXPECT_TRUE(page.showsMainPlaceholder()) << "until the engine has set its site and clock";
    EXPECT_TRUE(page.showsSubPlaceholder());
    saveShot(QStringLiteral("ephemeris"), &page, QStringLiteral("loading"));
    // No time passes here: the first view appears as soon as the pending work has run, without the
    // one-second wait that follows a tap.
    advance(0);
    expectViewSet(page, DisplayMode::geocentric, std::nullopt);
    // The engine needs its first tick before the chart's drawing is judged by its colours.
    advance(1350 + 1000);
    EXPECT_GT(coloursOf(page.mainDisplay()), 20);
    saveShot(QStringLiteral("ephemeris"), &page, QStringLiteral("geocentric_info"));

    struct Step {
        DisplayMode main;
        std::optional<bool> equatorialRiseSet;
        const char* shot;
    };
    // The steps run in the order of the cycle, each starting from the view set the one before it
    // left. The third returns to the set the page opened with.
    const Step steps[] = {{DisplayMode::horizontal, false, "horizontal_rise_set"},
                          {DisplayMode::equatorial, true, "equatorial_rise_set"},
                          {DisplayMode::geocentric, std::nullopt, "geocentric_info_again"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.shot);
        // One tap on the main display puts the placeholder on both displays, since a view set
        // changes them together.
        tap(page.mainDisplay());
        EXPECT_TRUE(page.showsMainPlaceholder());
        EXPECT_TRUE(page.showsSubPlaceholder());
        // 999 ms and then 1 ms bracket the wait: the placeholders must still be there one
        // millisecond before the full second and be gone on it.
        advance(999);
        EXPECT_TRUE(page.showsMainPlaceholder());
        EXPECT_TRUE(page.showsSubPlaceholder());
        advance(1);
        EXPECT_FALSE(page.showsMainPlaceholder());
        EXPECT_FALSE(page.showsSubPlaceholder());
        expectViewSet(page, step.main, step.equatorialRiseSet);
        // Every display is drawn, not left empty.
        EXPECT_GT(coloursOf(page.mainDisplay()), 20);
        // The colour count is asked of the sub display only when it holds a chart, not when it
        // holds the data card.
        if (step.equatorialRiseSet) {
            EXPECT_GT(coloursOf(page.subDisplay()), 20);
        }
        saveShot(QStringLiteral("ephemeris"), &page, QString::fromLatin1(step.shot));
    }
    EXPECT_TRUE(page.mainChart()->chart()->inputs().telescopeCone.isNull()) << "no client, no cone";
}

TEST_F(EphemerisPageViewTest, AnAltAzDisplayStartsHorizontalAndItsRiseSetViewHasThePaths) {
    // Runs first so that the global notifier already has an engine's positions when the two
    // displays open. The page itself isn't needed here, but it stays alive in `pages`.
    runningEngine();
    EphemerisScreen& tab = openPage(false, EphemerisDisplayMode::normal);
    EphemerisScreen& display = openPage(false, EphemerisDisplayMode::altAzAndRiseSet);
    // Neither display is an engine, so they show their first view without the 1350 ms start-up.
    advance(0);
    expectViewSet(tab, DisplayMode::geocentric, std::nullopt);
    expectViewSet(display, DisplayMode::horizontal, false);
    advance(1000);
    const ChartInputs& riseSet = display.riseSetChart()->chart()->inputs();
    EXPECT_FALSE(riseSet.sunAltPath.isEmpty()) << "a display of this mode always has its paths";
    // Altitudes and azimuths are parallel lists, one entry of each per point of the path, so their
    // lengths must agree.
    EXPECT_EQ(riseSet.sunAltPath.size(), riseSet.sunAzPath.size());
    EXPECT_DOUBLE_EQ(riseSet.lst, display.state().context().lst);
    // openPage() gives the elevation as 200 m, which the chart receives as 200 / 1000 = 0.2.
    EXPECT_DOUBLE_EQ(riseSet.elevation, 0.2) << "kilometres";
    saveShot(QStringLiteral("ephemeris"), &display, QStringLiteral("alt_az_display"));

    // The cycle is the same as on an engine page, only entered one step later, and a tap on the
    // rise/set chart moves it just as one on the main chart does.
    tap(display.subDisplay());
    advance(1000);
    expectViewSet(display, DisplayMode::equatorial, true);
    tap(display.subDisplay());
    advance(1000);
    expectViewSet(display, DisplayMode::geocentric, std::nullopt);
    // The sub display holds the data card now, whose taps depend on the tracked object, so this
    // step goes through the main display.
    tap(display.mainDisplay());
    advance(1000);
    expectViewSet(display, DisplayMode::horizontal, false);
}

TEST_F(EphemerisPageViewTest, AtHomeTheDataCardDoesNotCycleButTheMainDisplayAndTheKeyboardDo) {
    EphemerisScreen& page = runningEngine();
    // The checks that follow hold only at home, which is where a page starts when nothing has been
    // tracked.
    ASSERT_EQ(page.state().context().trackedObject, TrackedObject::home);
    EXPECT_EQ(page.dataCard()->layout(), EphemerisInfo::Layout::skyBrowser);
    EXPECT_FALSE(page.subDisplay()->tapEnabled());
    tap(page.subDisplay());
    // Read without moving the clock, because a tap that counts changes the view set at once; only
    // the displays wait for the second to pass.
    EXPECT_EQ(page.state().viewSet(), EphemerisViewSet::geocentricInfo);
    EXPECT_FALSE(page.showsSubPlaceholder());

    // Tracking the Sun, the card is the table, and a tap on it cycles like one on the chart.
    page.updateTrackedObject(tracking(TrackedObject::sun));
    QApplication::processEvents();
    EXPECT_EQ(page.dataCard()->layout(), EphemerisInfo::Layout::ephemerisTable);
    // The click lands on a label deep inside the card, so this also covers a tap on the text
    // reaching the box around it.
    tap(page.dataCard()->findChild<QLabel*>(QStringLiteral("value:Altitude")));
    EXPECT_EQ(page.state().viewSet(), EphemerisViewSet::horizontalRiseSet);
    // Lets the placeholder's second run out before the keyboard is tried.
    advance(1000);

    // The focused box cycles on Space; the focus ring shows.
    page.mainDisplay()->setFocus(Qt::TabFocusReason);
    // Qt reports focus only while the window is active, so this also confirms that the page can
    // take keys.
    EXPECT_TRUE(page.mainDisplay()->hasFocus());
    QTest::keyClick(page.mainDisplay(), Qt::Key_Space);
    EXPECT_EQ(page.state().viewSet(), EphemerisViewSet::equatorialRiseSet);
    advance(1000);
    // Return does the same as Space and takes the last step of the cycle, back to the geocentric
    // view.
    QTest::keyClick(page.mainDisplay(), Qt::Key_Return);
    EXPECT_EQ(page.state().viewSet(), EphemerisViewSet::geocentricInfo);
}

TEST_F(EphemerisPageViewTest, TheElongationEventReachesTheGeocentricViewOnlyForTheSunOrTheMoon) {
    EphemerisScreen& page = runningEngine();
    page.updateTrackedObject(tracking(TrackedObject::moon));
    advance(1000);
    const ChartInputs& moon = page.mainChart()->chart()->inputs();
    ASSERT_TRUE(moon.elongationEvent);
    // Asks whether the values are set, not whether they differ from zero; an hour angle of 0 would
    // pass.
    EXPECT_TRUE(moon.moonHAAtEvent && moon.sunHAAtEvent && moon.elongationEventTime);
    // The Moon gains about 12° a day on the Sun, so a limit of 10° allows an event up to roughly
    // 20 hours from new moon.
    EXPECT_LT(std::abs(*moon.elongationEvent), 10.0) << "the Moon is new that morning";
    EXPECT_EQ(moon.displayMode, DisplayMode::geocentric);

    page.updateTrackedObject(tracking(TrackedObject::jupiter));
    advance(1000);
    const ChartInputs& jupiter = page.mainChart()->chart()->inputs();
    // The Moon's event was in the inputs a second ago; all four values have to go when another
    // object is tracked, or the chart would show a stale event.
    EXPECT_FALSE(jupiter.elongationEvent || jupiter.moonHAAtEvent || jupiter.sunHAAtEvent ||
                 jupiter.elongationEventTime);
    EXPECT_EQ(jupiter.jupiterHA, page.state().planets().hourAngle(TrackedObject::jupiter));

    // The rise/set view of the Moon carries the Sun's place at the Moon's event.
    tap(page.mainDisplay());
    // The object changes while the placeholders of the tap are still up, so the single second
    // below covers both their wait and the Moon's new values.
    page.updateTrackedObject(tracking(TrackedObject::moon));
    advance(1000);
    const ChartInputs& closeUp = page.riseSetChart()->chart()->inputs();
    EXPECT_TRUE(closeUp.sunAltAtEvent && closeUp.moonPhaseAtEvent && closeUp.moonElongationAtEvent);
    EXPECT_FALSE(page.mainChart()->chart()->inputs().telescopeCone) << "only the geocentric view has the cone";
}

TEST_F(EphemerisPageViewTest, TheDataCardKeepsItsScrollOffsetAcrossTicks) {
    EphemerisScreen& page = runningEngine();
    // A small window makes the table overflow its box, without which there would be nothing to
    // scroll.
    page.resize(300, 520);
    page.updateTrackedObject(tracking(TrackedObject::saturn));
    advance(1000);
    auto* scroll = page.subDisplay()->findChild<QScrollArea*>(QStringLiteral("dataCardScroll"));
    ASSERT_TRUE(scroll);
    // The range has to exceed 40, because a scroll bar cuts a larger value down to its maximum and
    // the offset check below would then compare the wrong number.
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 40) << "the table is taller than the box";
    scroll->verticalScrollBar()->setValue(40);
    const EphemerisInfo* before = page.dataCard();
    // Looks the label up anew on each call, so it reads whichever card is shown at that moment.
    const auto lst = [&] { return page.dataCard()->findChild<QLabel*>(QStringLiteral("value:LST"))->text(); };
    const QString lstBefore = lst();
    advance(1000);
    // The same address after a tick means the card was updated in place; a rebuilt card would
    // start with its scroll bar at the top.
    EXPECT_EQ(page.dataCard(), before) << "the card stays; its texts follow the new second";
    EXPECT_NE(lst(), lstBefore);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 40);
    // The wheel scrolls it.
    QWheelEvent wheel(QPointF(20, 20), scroll->viewport()->mapToGlobal(QPointF(20, 20)), {}, QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // An angle delta of -120 is one notch towards the user, which scrolls down. It goes to the
    // viewport, where a scroll area receives its wheel events.
    QApplication::sendEvent(scroll->viewport(), &wheel);
    EXPECT_GT(scroll->verticalScrollBar()->value(), 40);
    saveShot(QStringLiteral("ephemeris"), &page, QStringLiteral("saturn_card_scrolled"));
}

// The event finder's results and their end go from the tracked object's card to the table and
// back: the card of the other layout waits hidden and takes the new texts, none is built again.
TEST_F(EphemerisPageViewTest, ACardOfAnotherLayoutComesBackWithNewTexts) {
    EphemerisScreen& page = runningEngine();
    const TrackedObjectUpdate m31 = trackingM31();
    page.updateTrackedObject(m31);
    advance(1000);
    // A QPointer turns null when its widget is destroyed, so the later checks can tell a card that
    // was kept from one that was deleted.
    const QPointer<EphemerisInfo> objectCard = page.dataCard();
    ASSERT_TRUE(objectCard);
    ASSERT_EQ(objectCard->layout(), EphemerisInfo::Layout::dsoCard);
    page.updateTrackedObject(tracking(TrackedObject::moon));
    advance(1000);
    const QPointer<EphemerisInfo> table = page.dataCard();
    ASSERT_TRUE(table);
    ASSERT_EQ(table->layout(), EphemerisInfo::Layout::ephemerisTable);
    const auto lst = [&] { return page.dataCard()->findChild<QLabel*>(QStringLiteral("value:LST"))->text(); };
    const QString tableLst = lst();

    page.updateTrackedObject(m31);
    advance(1000);
    EXPECT_EQ(page.dataCard(), objectCard.data()) << "the object's card shown again";
    EXPECT_TRUE(objectCard->isVisible());
    // The table is still alive here; it's only hidden while the other layout is shown.
    EXPECT_FALSE(table->isVisible());
    EXPECT_NE(lst(), tableLst) << "its texts follow the time";
    EXPECT_EQ(page.dataCard()->findChild<QLabel*>(QStringLiteral("value:Type"))->text(), QStringLiteral("Galaxy"));

    page.updateTrackedObject(tracking(TrackedObject::moon));
    advance(1000);
    EXPECT_EQ(page.dataCard(), table.data()) << "the table shown again";
    // The table's label read `tableLst` when it was hidden two seconds ago, so a card shown again
    // without fresh texts would fail here.
    EXPECT_NE(lst(), tableLst);
    EXPECT_TRUE(objectCard) << "kept for when the object comes back";
}

// The card's inputs straight from a state: labels by tracked object, the tracked body's own
// values, and server values that are no numbers kept from the card.
TEST_F(EphemerisPageViewTest, TheDataCardsLabelAndTrackedValues) {
    // `none` shares the label of `home`, and the Moon has no label at all, which is different from
    // an empty text.
    const std::vector<std::pair<TrackedObject, std::optional<QString>>> labels{
        {TrackedObject::home, QStringLiteral("HOME")},   {TrackedObject::none, QStringLiteral("HOME")},
        {TrackedObject::sun, QStringLiteral("SUN")},     {TrackedObject::moon, std::nullopt},
        {TrackedObject::star, QStringLiteral("STAR")},   {TrackedObject::dso, QStringLiteral("DSO")},
        {TrackedObject::earth, QStringLiteral("EARTH")}, {TrackedObject::mercury, QStringLiteral("MERCURY")},
        {TrackedObject::neptune, QStringLiteral("NEPTUNE")},
    };
    for (const auto& [object, label] : labels) EXPECT_EQ(ephemerisDataCardLabel(object), label);

    EphemerisScreenState& state = runningEngineState();
    state.updateTrackedObject(tracking(TrackedObject::mars));
    clock.advance(3000);
    const EphemerisInfoInputs mars = ephemerisDataCardInputs(state);
    EXPECT_EQ(mars.objectKind, "MARS");
    EXPECT_EQ(mars.objectAlt, state.planets().alt().value(TrackedObject::mars));
    // Two empty optionals compare equal, so the comparison above proves something only together
    // with this check. The transit times below are checked in the same two steps.
    EXPECT_TRUE(mars.objectAlt.has_value());
    EXPECT_EQ(mars.objectRise, state.planets().events(TrackedObject::mars).riseTime);
    EXPECT_EQ(mars.objectTransit, state.planets().events(TrackedObject::mars).transitTime);
    EXPECT_TRUE(mars.objectTransit.has_value()) << "a planet's transit is shown with its rise and set";

    state.updateTrackedObject(tracking(TrackedObject::sun));
    clock.advance(1000);
    const EphemerisInfoInputs sun = ephemerisDataCardInputs(state);
    EXPECT_EQ(sun.objectTransit, state.sunMoon().sun().transitTime);
    EXPECT_TRUE(sun.objectTransit.has_value());
    EXPECT_EQ(sun.objectAz, state.sunMoon().sun().az);

    // Works on a copy, so the positions the engine published stay as they are. They exist by now
    // because the state has been through its first tick.
    CelestialPositions fromPane = *enginePositions.value();
    fromPane.serverTrackedObjectName = QStringLiteral("m31");
    fromPane.serverTrackedObjectRA = std::numeric_limits<double>::quiet_NaN();
    fromPane.serverTrackedObjectDec = std::numeric_limits<double>::infinity();
    // A sound altitude next to the two bad coordinates: it must not get through on its own.
    fromPane.serverTrackedObjectAlt = 30.5;
    fromPane.serverTrackedObjectIsTracking = true;
    state.updateFromCamera(fromPane);
    // A copy with numbers off the sky is refused whole: the card keeps what it had.
    EXPECT_EQ(ephemerisDataCardInputs(state).serverObjectName, std::nullopt);
    // The same copy with its two coordinates put right is now accepted, so the earlier refusal
    // didn't shut out later updates.
    fromPane.serverTrackedObjectRA = 0.712;
    fromPane.serverTrackedObjectDec = 41.27;
    state.updateFromCamera(fromPane);
    const EphemerisInfoInputs served = ephemerisDataCardInputs(state);
    EXPECT_EQ(served.serverObjectName, "m31");
    EXPECT_TRUE(served.serverRA.has_value());
    EXPECT_TRUE(served.serverDec.has_value());
    EXPECT_EQ(served.serverAlt, 30.5);
    EXPECT_TRUE(served.serverTracking);

    // The card's preview reaches the page's home preview.
    served.onPreview(QStringLiteral("M42"), 5.59);
    EXPECT_EQ(state.homeMessierPreviewName(), "M42");
    // Two empty values clear the preview again.
    served.onPreview(std::nullopt, std::nullopt);
    EXPECT_EQ(state.homeMessierPreviewRA(), std::nullopt);
    state.remove();
}

// The charts and the data card each take the tracked deep-sky object's and star's place from the
// same state, field by field.
TEST_F(EphemerisPageViewTest, TheChartsAndTheDataCardTakeTheTrackedDsoAndStarPlace) {
    EphemerisScreenState& state = runningEngineState();
    TrackedObjectUpdate dso = trackingM31();
    state.updateTrackedObject(dso);
    clock.advance(3000);
    ASSERT_EQ(state.fixedObjects().dso().name, "M31");
    // Without an altitude, the comparisons below would match empty with empty and show nothing.
    ASSERT_TRUE(state.fixedObjects().dso().alt.has_value());
    // Reads the state and builds all three sets of inputs afresh on each call, so the same checks
    // serve the deep-sky object and then the star. Both objects are compared each time, whichever
    // is tracked.
    const auto expectPlaces = [&state] {
        const EphemerisScreenState::FixedObjectState& d = state.fixedObjects().dso();
        const EphemerisScreenState::FixedObjectState& st = state.fixedObjects().star();
        const ChartInputs main = ephemerisMainDisplayInputs(state, nullptr);
        const ChartInputs riseSet = ephemerisRiseSetInputs(state);
        const EphemerisInfoInputs card = ephemerisDataCardInputs(state);
        // The main chart and the rise/set chart must agree with the state in the same fields, so
        // one loop covers both.
        for (const ChartInputs* chart : {&main, &riseSet}) {
            EXPECT_EQ(chart->dsoName, d.name);
            EXPECT_EQ(chart->dsoRA, d.ra);
            EXPECT_EQ(chart->dsoDec, d.dec);
            EXPECT_EQ(chart->dsoAlt, d.alt);
            EXPECT_EQ(chart->dsoAz, d.az);
            EXPECT_EQ(chart->dsoType, d.type);
            EXPECT_EQ(chart->dsoSize, d.size);
            EXPECT_EQ(chart->dsoHA, d.ha);
            EXPECT_EQ(chart->starName, st.name);
            EXPECT_EQ(chart->starRA, st.ra);
            EXPECT_EQ(chart->starDec, st.dec);
            EXPECT_EQ(chart->starAlt, st.alt);
            EXPECT_EQ(chart->starAz, st.az);
            EXPECT_EQ(chart->starHA, st.ha);
        }
        // The card's list is shorter than the charts': the object's size and the two hour angles
        // are compared for the charts alone.
        EXPECT_EQ(card.dsoName, d.name);
        EXPECT_EQ(card.dsoRA, d.ra);
        EXPECT_EQ(card.dsoDec, d.dec);
        EXPECT_EQ(card.dsoAlt, d.alt);
        EXPECT_EQ(card.dsoAz, d.az);
        EXPECT_EQ(card.dsoType, d.type);
        EXPECT_EQ(card.starName, st.name);
        EXPECT_EQ(card.starRA, st.ra);
        EXPECT_EQ(card.starDec, st.dec);
        EXPECT_EQ(card.starAlt, st.alt);
        EXPECT_EQ(card.starAz, st.az);
    };
    expectPlaces();

    TrackedObjectUpdate star = tracking(TrackedObject::star);
    star.starName = QStringLiteral("Vega");
    // In hours again: 18.6156 h is 18 h 36 min 56 s, or about 279.2°.
    star.starRA = 18.6156;
    star.starDec = 38.7837;
    state.updateTrackedObject(star);
    clock.advance(3000);
    ASSERT_EQ(state.fixedObjects().star().name, "Vega");
    ASSERT_TRUE(state.fixedObjects().star().alt.has_value());
    expectPlaces();
    state.remove();
}

// Built while a slew is already under way, the page's cone starts where the server's text says the
// slew began, once the engine's clock has ticked.
TEST_F(EphemerisPageViewTest, TheConeTakesOverARunningSlewAfterTheFirstTick) {
    // The client, the server's text and the slew are all in place before the page opens, so the
    // page meets them as existing state and not as changes.
    VantrelClient::initialize(new VantrelState);
    ServerTrackingState server;
    server.message = QStringLiteral("Slewing to home from RA=23.50h wait 42s");
    serverTrackingStateNotifier().setValue(std::make_shared<const ServerTrackingState>(server));
    mountSlewNotifier().setValue(std::make_shared<const MountSlew>(MountSlew{DateTime::now(), std::chrono::seconds(42)}));

    EphemerisScreen& page = openPage(true, EphemerisDisplayMode::geoAndData);
    TelescopeConeAnimation* cone = page.coneAnimation();
    ASSERT_TRUE(cone);
    advance(0);
    EXPECT_EQ(cone->targetHA(), -6.0) << "aimed at home on the east side";
    // The slew's start is given as a right ascension, and turning that into an hour angle takes
    // the sidereal time of a clock that has ticked.
    EXPECT_FALSE(cone->isTicking()) << "not seeded before the clock has ticked";
    EXPECT_EQ(page.mainChart()->chart()->inputs().telescopeCone, cone);

    advance(1350 + 1000);
    ASSERT_TRUE(page.state().hasTicked());
    EXPECT_TRUE(cone->isTicking());
    // Taken from the slew itself so that the expected value uses the same whole seconds: of the 42
    // s, 2.35 have passed by now.
    const int remaining = mountSlewNotifier().value()->remainingSeconds();
    const double start = signedHourAngle(page.state().context().lst, 23.5);
    // Started (42 - remaining) s ago over the whole 42 s.
    const double expected = start + (-6.0 - start) * (42 - remaining) / 42.0;
    ASSERT_TRUE(cone->coneHA());
    EXPECT_NEAR(*cone->coneHA(), expected, 1e-6);
    saveShot(QStringLiteral("ephemeris"), &page, QStringLiteral("cone_mid_slew"));

    // A new client: the cone follows it.
    VantrelClient::initialize(new VantrelState);
    // The page learns of the new client while events run, so its cone is read only afterwards.
    QApplication::processEvents();
    EXPECT_NE(page.coneAnimation(), nullptr);
    // The old animation may be gone by now, so `cone` is compared as an address and not
    // dereferenced.
    EXPECT_NE(page.coneAnimation(), cone);
}
