// The event finder panel offscreen: its clicks, its swapped-in views, the pane hosting it, and
// renders for a look by eye under test-output/events.
#include "pane/camera_screen.h"
#include "pane/dataset_view.h"
#include "pane/events_view.h"
#include "pane/panel_factory.h"
#include "support/camera_pane_fixture.h"
#include "support/widget_lookup.h"
#include "support/widget_shots.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>

#include "widgets/strip_scroll_area.h"

namespace {

// The alarm view factory is static and outlives the views. One test installs a lambda that holds a
// reference to its own local variable, so it must be removed after the test, even when an ASSERT
// ended that test early.
class EventsViewTest : public ::testing::Test {
protected:
    void TearDown() override { EventsView::setMoonAlarmViewFactory(nullptr); }
};

// The row's glyphs have no words: each names its search or view on hover, the solar eclipse's
// crescent included, and the start control says what a press does now.
TEST_F(EventsViewTest, EveryButtonNamesItsActionInATooltip) {
    // The inputs carry no callbacks, since this test clicks nothing.
    EventsPanelInputs in;
    EventsView view(in, std::make_shared<PageStorage>());
    view.show();
    EXPECT_EQ(testing_support::iconButtonsWithoutToolTip(&view), QStringList());
    QStringList tips;
    for (const auto* button : view.rowButtons())
        tips << button->toolTip();
    // A set drops duplicates, so equal sizes mean that no two buttons share a tooltip. The joined
    // list shows the culprits on failure.
    EXPECT_EQ(QSet<QString>(tips.begin(), tips.end()).size(), tips.size()) << tips.join(u'|').toStdString();
    EXPECT_TRUE(tips.contains(QStringLiteral("Find next solar eclipse")));
    EXPECT_EQ(view.startStopButton()->toolTip(), "Select a search mode first");
    // The start control's tooltip follows two inputs: without a mode it asks for one, with a mode
    // it offers to start, and while a search runs it offers to stop. Changed inputs are handed
    // over through setInputs() before each check.
    in.searchMode = SearchMode::solarEclipse;
    view.setInputs(in);
    EXPECT_EQ(view.startStopButton()->toolTip(), "Start the search");
    in.isEventSimulationRunning = true;
    view.setInputs(in);
    EXPECT_EQ(view.startStopButton()->toolTip(), "Stop the search");
}

TEST_F(EventsViewTest, ClicksReachThePaneOnlyWhereTheyWouldActAndTheTogglesSwapTheContent) {
    QList<SearchMode> chosen;
    int starts = 0;
    EventsPanelInputs in;
    // The callbacks only record what arrived. The test plays the pane's part and feeds the
    // resulting state back through setInputs().
    in.onSearchModeSelected = [&chosen](SearchMode m) { chosen.append(m); };
    in.onStartSearch = [&starts] { ++starts; };
    in.latitude = 50;
    in.longitude = 10;
    // Set by the factory, so a null here later means that the view never asked for an alarm view.
    // The widget belongs to its Qt parent.
    QWidget* alarmShown = nullptr;
    EventsView::setMoonAlarmViewFactory([&alarmShown](QWidget* parent) {
        alarmShown = new QWidget(parent);
        alarmShown->setObjectName(QStringLiteral("moonAlarmView"));
        return alarmShown;
    });
    EventsView view(in, std::make_shared<PageStorage>());
    view.resize(420, EventsView::kHeight);
    view.setStyleSheet(QStringLiteral("EventsView { background: #141418; }"));
    view.show();
    // The clicks below go by position: first the table, index 5 the solar eclipse, last the Moon
    // alarm. A changed number of buttons should stop the test here and not make it click the wrong
    // one.
    ASSERT_EQ(view.rowButtons().size(), 11);
    EXPECT_EQ(view.statusText(), "Select search mode below");
    saveShot(QStringLiteral("events"), &view, QStringLiteral("idle"));

    QTest::mouseClick(view.startStopButton(), Qt::LeftButton);
    EXPECT_EQ(starts, 0) << "nothing to start without a mode";
    QTest::mouseClick(view.rowButtons()[5], Qt::LeftButton);
    EXPECT_EQ(chosen, QList<SearchMode>{SearchMode::solarEclipse});

    // The pane answers with its new values; Space on the focused control starts the search.
    in.searchMode = SearchMode::solarEclipse;
    view.setInputs(in);
    EXPECT_TRUE(view.rowButtons()[5]->button().isSelected);
    EXPECT_TRUE(view.startStopButton()->isActive());
    view.startStopButton()->setFocus();
    QTest::keyClick(view.startStopButton(), Qt::Key_Space);
    EXPECT_EQ(starts, 1);

    in.isEventSimulationRunning = true;
    // Contacts and peak are in time order and in UTC. The check on the status text compares only
    // its start, the C1 label with the date.
    in.eclipseFirstContact = DateTime::utc(2026, 8, 12, 16, 34);
    in.eclipsePeak = DateTime::utc(2026, 8, 12, 17, 46);
    in.eclipseLastContact = DateTime::utc(2026, 8, 12, 18, 57);
    view.setInputs(in);
    EXPECT_EQ(view.startStopButton()->glyph(), EventsGlyph::stop);
    EXPECT_TRUE(view.statusText().startsWith("C1 = 12 Aug ")) << view.statusText().toStdString();
    saveShot(QStringLiteral("events"), &view, QStringLiteral("solar_eclipse_found"));

    // The alarm button swaps the start area for the alarm view and back, the row staying.
    QTest::mouseClick(view.rowButtons().last(), Qt::LeftButton);
    ASSERT_NE(alarmShown, nullptr);
    EXPECT_TRUE(alarmShown->isVisible());
    EXPECT_FALSE(view.startStopButton()->isVisible());
    EXPECT_TRUE(view.buttonRow()->isVisible());
    saveShot(QStringLiteral("events"), &view, QStringLiteral("moon_alarm"));
    QTest::mouseClick(view.rowButtons().last(), Qt::LeftButton);
    EXPECT_TRUE(view.startStopButton()->isVisible());

    // The table replaces everything, and survives the pane's rebuilds.
    QTest::mouseClick(view.rowButtons().first(), Qt::LeftButton);
    ASSERT_NE(view.datasetView(), nullptr);
    EXPECT_TRUE(view.datasetView()->isVisible());
    EXPECT_FALSE(view.buttonRow()->isVisible());
    // Stands for a rebuild by the pane: passing inputs again must not close the table the user
    // opened.
    view.setInputs(in);
    EXPECT_TRUE(view.datasetView()->isVisible());
    saveShot(QStringLiteral("events"), &view, QStringLiteral("dataset"));
}

// The first view is destroyed before the second is built, so the position can only come from the
// PageStorage they share. A view with a storage of its own must start at 0.
TEST_F(EventsViewTest, TheButtonRowKeepsItsScrollPositionAcrossReopeningsInItsPaneOnly) {
    const auto storage = std::make_shared<PageStorage>();
    auto first = std::make_unique<EventsView>(EventsPanelInputs{}, storage);
    first->resize(200, EventsView::kHeight);
    first->show();
    QScrollBar* bar = first->buttonRow()->horizontalScrollBar();
    // Without overflow the position kept would be 0, and the comparison at the end could not tell
    // a restored row from a new one.
    ASSERT_GT(bar->maximum(), 0) << "eleven buttons overflow a narrow panel";
    bar->setValue(bar->maximum());
    // Read now because the bar is destroyed together with the view.
    const int kept = bar->value();
    first.reset();
    EventsView again(EventsPanelInputs{}, storage);
    // The same width as before gives the same scroll range; in a wider view the stored position
    // could be beyond the maximum.
    again.resize(200, EventsView::kHeight);
    again.show();
    EventsView otherPane(EventsPanelInputs{}, std::make_shared<PageStorage>());
    otherPane.resize(200, EventsView::kHeight);
    otherPane.show();
    EXPECT_EQ(again.buttonRow()->horizontalScrollBar()->value(), kept);
    EXPECT_EQ(otherPane.buttonRow()->horizontalScrollBar()->value(), 0);
    // The reopened view starts on its ordinary content, with neither the table nor the alarm view
    // showing.
    EXPECT_FALSE(again.model().showDataset());
    EXPECT_FALSE(again.model().showMoonAlarm());
}

class EventsPaneTest : public CameraPaneFixture {};

TEST_F(EventsPaneTest, ThePaneHostsTheFinderAndKeepsTheModeItChooses) {
    CameraScreen screen(CameraPaneServices{device, ssh}, {}, std::make_shared<PanelFactory>());
    screen.resize(480, 900);
    screen.show();
    screen.controller().panels().pressStripButton(StripButton::events);
    // Lets pending events run before the panel is looked up.
    QCoreApplication::processEvents();
    // The cast gives null if the pane shows some other panel, and the assertion then prints that
    // panel's name.
    auto* view = qobject_cast<EventsView*>(screen.panelView());
    ASSERT_NE(view, nullptr) << screen.panelView()->objectName().toStdString();
    // Here nobody feeds the view by hand: the click must reach the controller, and the mode it
    // stores must come back to the view as the selected button and the new status text.
    QTest::mouseClick(view->rowButtons()[4], Qt::LeftButton);
    EXPECT_EQ(screen.controller().objectPanels().searchMode(), SearchMode::lunarEclipse);
    EXPECT_TRUE(view->rowButtons()[4]->button().isSelected);
    EXPECT_EQ(view->statusText(), "Find next lunar eclipse");
    saveShot(QStringLiteral("events"), &screen, QStringLiteral("pane_events"));
}

} // namespace
