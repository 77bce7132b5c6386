/*
 * Opens the stars and deep-sky panels with strip clicks and checks that what the user does there
 * reaches the pane's controller, or is refused. A test fetches the view that opened, acts on it,
 * then compares its texts and model with the controller's tracked state. Catalogues load
 * asynchronously, so the tests poll for the loaded or listed state before they use the data.
 * Setting the fake pointing service to viewer makes a start fail, which must leave panel and
 * controller alike without tracking. The last test needs no pane: it builds list views directly
 * and carries the scroll position between them through a shared PageStorage.
 */
#include "pane/camera_screen.h"
#include "pane/camera_screen_wrapper.h"
#include "pane/deep_sky_panel_view.h"
#include "pane/star_chart_widget.h"
#include "pane/stars_view.h"
#include "support/camera_pane_fixture.h"
#include "support/event_loop.h"
#include "support/widget_shots.h"
#include "widgets/catalogue_list_view.h"
#include "widgets/object_panel_controls.h"

#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QTest>

namespace {

// The stars and deep-sky panels as the pane places them, over the real pane controller and the
// GoTo road's fake device.
class ObjectPanelsViewTest : public CameraPaneFixture {
protected:
    void SetUp() override {
        // The base goes first, since the wrapper is built from the fixture's device, ssh and
        // pointing.
        CameraPaneFixture::SetUp();
        wrapper = std::make_unique<CameraScreenWrapper>(nullptr, nullptr, QSizeF(420, 900), false, false, nullptr,
                                                        CameraPaneServices{device, ssh, pointing});
        wrapper->resize(420, 900);
        wrapper->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        // The widgets go before the fixture whose services they were given.
        wrapper.reset();
        CameraPaneFixture::TearDown();
    }
    CameraScreen& screen() const { return *wrapper->pane(); }
    void click(StripButton button) {
        StripButtonView* view = screen().stripButton(button);
        // A failed ASSERT in a helper returns from the helper only, so the test body goes on after
        // a missing button; the tests therefore assert on the panel again after the click.
        ASSERT_TRUE(view);
        view->click();
        QApplication::processEvents();
    }
    // Null when the open panel is of another type, so callers assert on the result before they use
    // it.
    template <typename View>
    View* panel() const {
        return qobject_cast<View*>(screen().panelView());
    }

    std::unique_ptr<CameraScreenWrapper> wrapper;
};

} // namespace

TEST_F(ObjectPanelsViewTest, TheStarsPanelPassesTheClientsGuardsBeforeItCallsThePane) {
    click(StripButton::stars);
    auto* stars = panel<StarsView>();
    ASSERT_TRUE(stars) << screen().panelView()->objectName().toStdString();
    // The pane starts at home, and the panel opens on it.
    EXPECT_EQ(stars->objectButton().fullText(), QStringLiteral("Object: Home"));
    EXPECT_TRUE(stars->lstText().startsWith(QStringLiteral("LST: ")));

    // The object goes in through the model, without a list tap. Its right ascension is in hours:
    // 18.6156 is 18h 36m 56s.
    stars->model().handleObjectSelected(CelestialObject(QStringLiteral("Vega"), 18.6156, 38.7837));
    QApplication::processEvents();
    EXPECT_TRUE(stars->trackingButton().isEnabled());
    EXPECT_EQ(stars->objectButton().fullText(), QStringLiteral("Object: Vega"));
    pointing->viewer = true;
    QTest::mouseClick(&stars->trackingButton(), Qt::LeftButton);
    // Comparing the whole list shows that the one click asked the guard once and that selecting
    // Vega asked for nothing.
    EXPECT_EQ(pointing->guards, QStringList{QStringLiteral("slew:GoTo")});
    EXPECT_FALSE(stars->model().isTracking());
    EXPECT_FALSE(screen().controller().tracked().isTrackingStar);
    // The panel re-reads a busy Messier service on the process clock: step it while waiting.
    ASSERT_TRUE(testing_support::waitUntil(
        [&] {
            clock.advance(50);
            return stars->model().catalogueLoadsDone();
        },
        20000));
    ASSERT_TRUE(stars->model().chartInputs().brightStars);
    EXPECT_GT(stars->model().chartInputs().brightStars->size(), 1000);
    QApplication::processEvents();
    saveShot(QStringLiteral("pane"), stars, QStringLiteral("stars_panel"));
}

TEST_F(ObjectPanelsViewTest, TheDeepSkyPanelOpensAListAndHandsThePaneTheTappedObject) {
    click(StripButton::dso);
    auto* dso = panel<DSOView>();
    ASSERT_TRUE(dso) << screen().panelView()->objectName().toStdString();
    EXPECT_EQ(dso->headerText(), QStringLiteral("DSO: Inactive"));
    EXPECT_EQ(dso->contentText(), QStringLiteral("Please select a catalogue from the left side"));
    QTest::mouseClick(&dso->catalogueButton(0), Qt::LeftButton);
    ASSERT_TRUE(dso->listView());
    CatalogueListView* list = dso->listView();
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return list->model().state() == CatalogueListModel::State::listed; }, 10000));
    ASSERT_GT(list->model().count(), 100);
    // visualRect answers in viewport coordinates, so the click below goes to the viewport and not
    // to the list view itself.
    const QRect first = list->list().visualRect(list->list().model()->index(0, 0));
    QTest::mouseClick(list->list().viewport(), Qt::LeftButton, {}, first.center());
    QApplication::processEvents();
    // The tap only chooses the object: the controller holds its name while the header still says
    // Inactive.
    EXPECT_EQ(screen().controller().tracked().dsoName, std::optional<QString>(QStringLiteral("M1")));
    EXPECT_EQ(dso->headerText(), QStringLiteral("Messier: M1: Inactive"));
    EXPECT_TRUE(list->model().isSelected(0));
    saveShot(QStringLiteral("pane"), dso, QStringLiteral("deep_sky_panel"));

    // A start the client refuses shows nothing started.
    pointing->viewer = true;
    QTest::mouseClick(&dso->trackingButton(), Qt::LeftButton);
    EXPECT_FALSE(dso->model().isDSOActive());
    EXPECT_FALSE(screen().controller().tracked().isTrackingDso);
}

TEST_F(ObjectPanelsViewTest, AListViewStandsAloneAndScrollsByKeys) {
    QStringList taps;
    const auto storage = std::make_shared<PageStorage>();
    CatalogueListView view(
        CatalogueListKind::dsoCatalogue, DsoCatalogue::caldwell,
        [&](DeepSkyRecord r) { taps << (r ? r->recordName() : QStringLiteral("none")); }, {}, {}, storage);
    view.resize(380, 200);
    view.show();
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return view.model().state() == CatalogueListModel::State::listed; }, 10000));
    QApplication::processEvents();
    EXPECT_EQ(view.model().row(0).title, QStringLiteral("C1"));
    saveShot(QStringLiteral("pane"), &view, QStringLiteral("caldwell_list"));
    view.list().setFocus();
    view.list().setCurrentIndex(view.list().model()->index(0, 0));
    QScrollBar* bar = view.list().verticalScrollBar();
    EXPECT_EQ(bar->value(), 0);
    // The first page down moves to the page's last row, the next ones scroll.
    for (int i = 0; i < 3; ++i) QTest::keyClick(&view.list(), Qt::Key_PageDown);
    QApplication::processEvents();
    EXPECT_GT(bar->value(), 0);
    const int row = view.list().currentIndex().row();
    EXPECT_GT(row, 0);
    // Return reports the current row. The taps list must hold that single title, so moving with
    // Page Down has reported nothing.
    QTest::keyClick(&view.list(), Qt::Key_Return);
    EXPECT_EQ(taps, QStringList{view.model().row(row).title});
    QTest::keyClick(&view.list(), Qt::Key_End);
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());

    // The list opened again in the same pane comes back where it was; in another pane it starts
    // at the top.
    const auto reopen = [](std::shared_ptr<PageStorage> in) {
        auto list = std::make_unique<CatalogueListView>(
            CatalogueListKind::dsoCatalogue, DsoCatalogue::caldwell, [](DeepSkyRecord) {}, DeepSkyRecord{},
            std::function<void()>{}, std::move(in));
        // The same size as the first view gives the same scroll range; in a taller view the kept
        // position could lie past the maximum and be cut down.
        list->resize(380, 200);
        list->show();
        EXPECT_TRUE(testing_support::waitUntil(
            [&] { return list->model().state() == CatalogueListModel::State::listed; }, 10000));
        QApplication::processEvents();
        return list;
    };
    // After End this is the bar's maximum, already shown to be above 0, so a list that merely
    // opened at the top would fail the next check. The first view is still alive here, so its
    // position has to reach the storage before it is destroyed.
    const int kept = bar->value();
    // The temporary view lives until the end of the full expression, long enough for its scroll
    // bar to be read.
    EXPECT_EQ(reopen(storage)->list().verticalScrollBar()->value(), kept);
    EXPECT_EQ(reopen(std::make_shared<PageStorage>())->list().verticalScrollBar()->value(), 0);
}
