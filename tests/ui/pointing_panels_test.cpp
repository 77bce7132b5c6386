// The home, scan and polar-alignment panels as the pane's panel factory builds them: their views
// over the real pane, a tap through to the pane, and offscreen renders.

#include "device/vantrel_state.h"
#include "pane/home_view.h"
#include "pane/panel_factory.h"
#include "pane/planetary_view.h"
#include "pane/pointing_panel_parts.h"
#include "pane/polar_align_view.h"
#include "pane/scan_view.h"
#include "pointing/polar_align_model.h"
#include "shell/celestial_positions_notifier.h"
#include "support/camera_pane_fixture.h"
#include "support/event_loop.h"
#include "support/status_line_recorder.h"
#include "support/widget_lookup.h"
#include "support/widget_shots.h"
#include "widgets/strip_scroll_area.h"

#include <QJsonObject>
#include <QScrollBar>
#include <QTest>

#include <memory>

namespace {

// Builds pointing panels over a real pane, mostly through the factory, works them by click, key or
// model call, and checks the model, the pane and the text shown. Tests call open() first, because
// the panels are built on the pane it provides. The sky and the polar-alignment session are
// process-wide, so they are set up and cleared around each test. Panels load and lay out their
// content through the event loop, which is why events are run, or a loading flag awaited, before
// anything is read or rendered.
class PointingPanelsTest : public CameraPaneFixture {
protected:
    // The base fixture goes first. The session is then cleared, so that no alignment from an
    // earlier test is found, and a fixed sky is published: latitude 50°, longitude 10°, sidereal
    // time 14 h.
    void SetUp() override {
        CameraPaneFixture::SetUp();
        PolarAlignSession::resetForTests();
        CelestialPositions sky;
        sky.currentLatitude = 50.0;
        sky.currentLongitude = 10.0;
        sky.currentLst = 14.0;
        celestialPositionsNotifier().setValue(CelestialPositions::make(std::move(sky)));
    }
    // Undoes SetUp in reverse: the process-wide values are reset before the base fixture takes the
    // pane's surroundings down.
    void TearDown() override {
        PolarAlignSession::resetForTests();
        resetCelestialPositionsNotifierForTests();
        CameraPaneFixture::TearDown();
    }

    // The widget has no parent, so the returned pointer is its only owner. It comes back sized,
    // shown and with its events run, ready to be clicked or rendered.
    std::unique_ptr<QWidget> build(PanelAreaContent content) {
        std::unique_ptr<QWidget> widget(factory.create(content, *pane, nullptr));
        widget->resize(480, 220);
        widget->show();
        testing_support::processEvents();
        return widget;
    }

    // The home panel over these stars at the sync chooser's constellation list, its stars loaded.
    std::unique_ptr<HomeView> constellationChooser(const QList<BrightStar>& stars, const HomeSyncInputs& in) {
        // Only the first function delivers stars; the other two answer false and an empty list, so
        // what the chooser shows must come from the stars passed in.
        HomeSyncStarSource source{
            [stars]() -> QCoro::Task<BrightStarList> { co_return std::make_shared<const QList<BrightStar>>(stars); },
            [] { return false; }, [] { return BrightStarList(); }};
        auto home = std::make_unique<HomeView>(pointing, HomeSyncCallbacks{}, in, std::make_shared<PageStorage>(),
                                               nullptr, source);
        home->resize(480, 220);
        home->show();
        // The calls follow the way a user takes through the chooser, each from the screen the last
        // one opened. The final one starts the loading that is awaited next.
        home->model().openSyncChooser();
        home->model().openByName();
        home->model().openStars();
        // An EXPECT, since gtest's ASSERT macros return nothing and cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(testing_support::waitUntil([&] { return !home->model().loadingList(); }));
        testing_support::processEvents();
        return home;
    }

    PanelFactory factory;
    // Being a member, it listens before a test builds its first panel and so also catches hints
    // shown while a panel is being built.
    StatusLineRecorder statusLine;
};

TEST_F(PointingPanelsTest, TheFactoryBuildsTheRealPanels) {
    open();
    for (PanelAreaContent content : {PanelAreaContent::home, PanelAreaContent::scan, PanelAreaContent::polarAlign}) {
        const std::unique_ptr<QWidget> widget = build(content);
        EXPECT_EQ(widget->objectName(), panelViewName(content));
        // A widget cannot be made smaller than its minimum size, so an unchanged 220 also shows
        // that none of these panels insists on more height.
        EXPECT_EQ(widget->height(), 220);
    }
    // The temporary owner lives until the end of the full expression, so the raw pointer is still
    // good when the cast is tested.
    EXPECT_TRUE(dynamic_cast<HomeView*>(build(PanelAreaContent::home).get()));
    EXPECT_TRUE(dynamic_cast<ScanView*>(build(PanelAreaContent::scan).get()));
    EXPECT_TRUE(dynamic_cast<PolarAlignView*>(build(PanelAreaContent::polarAlign).get()));
}

TEST_F(PointingPanelsTest, HomePanelScreensReachThePane) {
    open();
    const std::unique_ptr<QWidget> widget = build(PanelAreaContent::home);
    auto* home = dynamic_cast<HomeView*>(widget.get());
    ASSERT_NE(home, nullptr);
    saveShot(QStringLiteral("pointing"), home, QStringLiteral("home_selection"));
    const QList<PanelCircleButton*> buttons = testing_support::widgetsOfType<PanelCircleButton>(home);
    // Stops the test before the fixed index below could reach past the list; the second button is
    // Sync.
    ASSERT_EQ(buttons.size(), 2);
    QTest::mouseClick(buttons[1], Qt::LeftButton, {}, buttons[1]->rect().center());
    testing_support::processEvents();
    EXPECT_TRUE(pane->homeSync().isSyncMode()) << "Sync calls the pane's start-sync";
    EXPECT_EQ(home->model().screen(), HomeViewScreen::syncTarget);
    saveShot(QStringLiteral("pointing"), home, QStringLiteral("home_sync_chooser"));

    home->model().openByName();
    home->model().openSolarSystem();
    testing_support::processEvents();
    saveShot(QStringLiteral("pointing"), home, QStringLiteral("home_solar_list"));
    const QList<PointingList*> lists = testing_support::widgetsOfType<PointingList>(home);
    ASSERT_EQ(lists.size(), 1);
    PointingList* list = lists[0];
    EXPECT_EQ(list->count(), 9);
    list->setFocus();
    // Return acts on the current row, so one has to be made current before the key is sent.
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_Return);
    testing_support::processEvents();
    EXPECT_EQ(home->model().screen(), HomeViewScreen::solarDetail) << "Enter opens the row";
}

TEST_F(PointingPanelsTest, ConstellationDetailRender) {
    open();
    QList<BrightStar> stars;
    // Each row holds the identifier, right ascension in hours, declination in degrees and
    // magnitude, in the order in which the loop below puts them into the JSON.
    const double rows[][4] = {{1, 18.6156, 38.78, 0.03}, {2, 18.8347, 33.36, 3.5}, {3, 18.9824, 32.69, 3.2},
                              {4, 18.7461, 37.60, 4.3}, {5, 18.9085, 36.89, 4.4}, {6, 18.3937, 36.06, 5.6}};
    // The constellation is the last three characters, with or without a space before it, as
    // 6Zet1Lyr shows. All six end in Lyr, which gives the single entry counted in the title below.
    const char* names[] = {"3Alp Lyr", "10Bet Lyr", "14Gam Lyr", "6Zet1Lyr", "12Del2Lyr", "1Kap Lyr"};
    for (int i = 0; i < 6; ++i)
        stars << BrightStar::fromJson(QJsonObject{{"StarID", rows[i][0]},
                                                  {"RA", rows[i][1]},
                                                  {"Dec", rows[i][2]},
                                                  {"Mag", rows[i][3]},
                                                  {"BayerFlamsteed", names[i]}});
    HomeSyncInputs in;
    // At sidereal time 16 h the first star, at 18.6156 h, is about 2.6 h east of the meridian and,
    // from latitude 50°, some 60° up, so it is well placed for choosing.
    in.lst = 16.0;
    in.latitude = 50.0;
    const std::unique_ptr<HomeView> chooser = constellationChooser(stars, in);
    HomeView& home = *chooser;
    EXPECT_EQ(home.model().title(), "Select Constellation (1)");
    saveShot(QStringLiteral("pointing"), &home, QStringLiteral("home_constellation_list"));
    home.model().openConstellation(QStringLiteral("Lyra"));
    // The constellation's stars arrive later as well; taking the first one before then would index
    // an empty list.
    ASSERT_TRUE(testing_support::waitUntil([&] { return !home.model().loadingStars(); }));
    home.model().selectStar(home.model().constellationStars()[0]);
    testing_support::processEvents();
    saveShot(QStringLiteral("pointing"), &home, QStringLiteral("home_constellation_detail"));
}

// The chooser's list of constellations, scrolled down with a row current, through refreshes of the
// sky every 0.3 s: the same list stays where it was with the same row current.
TEST_F(PointingPanelsTest, TheConstellationListKeepsItsPlaceAndRowAcrossRefreshes) {
    open();
    // The brightest star of each of 24 constellations, all high in the south of a site at 50° north.
    const QStringList abbreviations{"And", "Aql", "Aur", "Boo", "Cnc", "CVn", "Cas", "Cep", "CrB", "Cyg", "Del", "Dra",
                                    "Gem", "Her", "Leo", "Lyr", "Oph", "Peg", "Per", "Ser", "Tau", "UMa", "UMi", "Vir"};
    QList<BrightStar> stars;
    // Right ascensions run from 11.0 to 16.75 h (11 + 0.25 × 23), so at sidereal time 14 h each
    // star is within 3 h of the meridian.
    for (int i = 0; i < abbreviations.size(); ++i)
        stars << BrightStar::fromJson(
            QJsonObject{{"StarID", i + 1},
                        {"RA", 11.0 + 0.25 * i},
                        {"Dec", 30.0},
                        {"Mag", 2.0},
                        {"BayerFlamsteed", QStringLiteral("%1Alp %2").arg(i + 1).arg(abbreviations[i])}});
    HomeSyncInputs in;
    in.lst = 14.0;
    in.latitude = 50.0;
    const std::unique_ptr<HomeView> chooser = constellationChooser(stars, in);
    HomeView& home = *chooser;
    auto* list = home.findChild<PointingList*>();
    ASSERT_TRUE(list);
    ASSERT_GT(list->count(), 10);
    // A shorter range would clamp the 150 set below, and the checks would then fail for the wrong
    // reason.
    ASSERT_GT(list->verticalScrollBar()->maximum(), 150);
    list->verticalScrollBar()->setValue(150);
    // Set after scrolling. A list view can scroll to bring a new current row into view, so the row
    // chosen is one that leaves the offset at 150.
    list->setCurrentRow(7);
    // Kept as a pointer because the identity of the row's widget, not its text, tells whether the
    // row was built again.
    QWidget* const firstRow = list->itemWidget(list->item(0));

    // Two steps of 0.001 h, 3.6 s of sidereal time each, stand for ordinary refreshes; the last
    // one jumps almost 0.3 h, about 18 minutes.
    for (const double lst : {14.001, 14.002, 14.3}) {
        in.lst = lst;
        home.setInputs(in);
        testing_support::processEvents();
        // Stops the test if the list was replaced, since the old pointer used in the checks below
        // might then be dangling.
        ASSERT_EQ(home.findChild<PointingList*>(), list) << lst;
        EXPECT_EQ(list->verticalScrollBar()->value(), 150) << lst;
        EXPECT_EQ(list->currentRow(), 7) << lst;
        EXPECT_EQ(list->itemWidget(list->item(0)), firstRow) << "a row whose figures stay is not drawn again";
    }
}

// Two panes, or one pane and a test, once shared one process-wide table of list offsets.
TEST_F(PointingPanelsTest, AListsScrollOffsetStaysWithItsPane) {
    open();
    // Shares the device and the services with the first pane but has panels, and therefore page
    // storage, of its own.
    CameraPaneController second(CameraPaneServices{device, ssh, pointing, capture}, {});
    // The name and the pane argument are the same for both owners, so only the owner's page
    // storage can make the offsets differ.
    const auto listIn = [this](CameraPaneController& owner) {
        auto list = std::make_unique<PointingList>(QStringLiteral("sync_constellation_list"),
                                                   owner.panels().pageStorage(), pane.get(), nullptr);
        for (int i = 0; i < 40; ++i)
            list->addRow(pointingListRow({}, QString::number(i), {}, false, list.get()), {});
        list->resize(200, 120);
        list->show();
        testing_support::processEvents();
        // Comes after the list is shown and its events are run: before the layout the bar has no
        // range, and a restored offset would be clamped to 0.
        list->restoreScroll();
        return list;
    };
    {
        const std::unique_ptr<PointingList> list = listIn(*pane);
        ASSERT_GT(list->verticalScrollBar()->maximum(), 100);
        list->verticalScrollBar()->setValue(100);
    }
    // The block above has destroyed the first list, so this is a new one, and the 100 can only
    // have come from the pane's storage.
    EXPECT_EQ(listIn(*pane)->verticalScrollBar()->value(), 100) << "the same pane's list comes back where it was";
    EXPECT_EQ(listIn(second)->verticalScrollBar()->value(), 0) << "another pane's starts at the top";

    // The planetary finder's row, through the factory: kept in the pane that built it.
    const auto planetaryRowOf = [this](CameraPaneController& owner) {
        std::unique_ptr<QWidget> widget(factory.create(PanelAreaContent::planetary, owner, nullptr));
        widget->resize(200, 220);
        widget->show();
        testing_support::processEvents();
        auto* view = dynamic_cast<PlanetaryView*>(widget.get());
        // Stays null if the factory built some other widget; the assertion on the bar below
        // reports that.
        QScrollBar* bar = view ? view->planetRow()->horizontalScrollBar() : nullptr;
        // The bar belongs to the widget, so the two are returned together. Moving the owner leaves
        // the widget where it is, and the bar's pointer stays valid.
        return std::pair(std::move(widget), bar);
    };
    {
        const auto [widget, bar] = planetaryRowOf(*pane);
        ASSERT_TRUE(bar);
        ASSERT_GT(bar->maximum(), 40);
        bar->setValue(40);
    }
    EXPECT_EQ(planetaryRowOf(*pane).second->value(), 40);
    EXPECT_EQ(planetaryRowOf(second).second->value(), 0);
}

TEST_F(PointingPanelsTest, ScanAndPolarAlignRenders) {
    open();
    // Set before the scan panel is built, because the panel shows its start hint while opening if
    // it finds no result.
    pointing->deviceState->updatePlateSolveResult("ok", 0, true, 5.5755, 22.0145, 12.34, 1.3, 1.25);
    pointing->target = TrackedTarget{"M1", TrackedObject::dso, 5.575, 22.0145};
    {
        const std::unique_ptr<QWidget> scan = build(PanelAreaContent::scan);
        EXPECT_EQ(statusLine.shown.size(), 0) << "a result is already there: no start hint";
        saveShot(QStringLiteral("pointing"), scan.get(), QStringLiteral("scan_solved"));
        const QList<PanelActionButton*> buttons = testing_support::widgetsOfType<PanelActionButton>(scan.get());
        ASSERT_EQ(buttons.size(), 3);
        EXPECT_TRUE(buttons[0]->isTapEnabled());
        EXPECT_TRUE(buttons[2]->isTapEnabled()) << "a target to centre on";
    }

    // Stored before the panel is built, so the panel opens with a measurement.
    PolarAlignSession::setAlignment(
        PolarAlignment{northCelestialPole(50.0), Vec3(0.5, -0.6, 0.6).normalized(), 1.8e9, {0.5, -0.3, 0.58}, 40, false});
    const std::unique_ptr<QWidget> polar = build(PanelAreaContent::polarAlign);
    auto* view = dynamic_cast<PolarAlignView*>(polar.get());
    ASSERT_NE(view, nullptr);
    // The hint gives the stored errors in arcminutes: 0.5° × 60 is 30.0 and 0.3° × 60 is 18.0,
    // with the sign turned into a direction, here east for the negative azimuth.
    EXPECT_EQ(view->model().statusHint(), "Lower alt 30.0′ · move az E 18.0′");
    saveShot(QStringLiteral("pointing"), view, QStringLiteral("polar_align_measured"));
    const QList<PanelActionButton*> buttons = testing_support::widgetsOfType<PanelActionButton>(view);
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_TRUE(buttons[1]->isTapEnabled()) << "Adjust with an alignment";
    QTest::mouseClick(buttons[2], Qt::LeftButton, {}, buttons[2]->rect().center());
    testing_support::processEvents();
    // After the third button the correction is gone from the hint, although the session held a
    // measurement when the panel opened.
    EXPECT_EQ(view->model().statusHint(), "Ready");
    saveShot(QStringLiteral("pointing"), view, QStringLiteral("polar_align_ready"));
}

} // namespace
