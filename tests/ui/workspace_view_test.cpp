/*
 * Runs the start-up page and the workspace that replaces it inside a real root window, and checks
 * layouts, page order, leaving, screenshots, the background banner and the button strip. Two kinds
 * of time are in play: the fixture's clock moves only when a test advances it, while paints,
 * queued calls and workers need the real event loop. settle() moves both until the workspace
 * stands, resizeTo() then picks the layout through the window's width, and runUntil() alternates
 * the two for work that needs both. The page pointers are null until the workspace is built, so
 * tests that use the pages get past the start-up first.
 */
#include "main/first_page.h"
#include "main/root_view.h"
#include "main/theme.h"
#include "pages/initialization_screen.h"
#include "pane/camera_screen.h"
#include "pane/camera_screen_wrapper.h"
#include "platform/file_utils.h"
#include "shell/product_texts.h"
#include "support/build_paths.h"
#include "support/event_loop.h"
#include "support/widget_shots.h"
#include "support/workspace_state_fixture.h"
#include "widgets/navigation_stack.h"
#include "widgets/snack_bar.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QTemporaryDir>
#include <QTimeZone>

namespace {

// The order in which the watched pages are first painted.
class PaintOrder : public QObject {
public:
    // The filter sits on the application, so it sees the paint events of every widget, however
    // deep inside a page. The result list is held by reference and must outlive this object; the
    // watched pages are copied.
    PaintOrder(QList<QWidget*>& painted, const QList<QWidget*>& watched) : _painted(painted), _watched(watched) {
        qApp->installEventFilter(this);
    }

protected:
    // A page counts as painted when anything in it is.
    bool eventFilter(QObject* object, QEvent* event) override {
        // Returning false lets each event go on to its widget, so watching does not change the
        // painting.
        if (event->type() != QEvent::Paint || !object->isWidgetType()) return false;
        // A page enters the list at its first paint only, since later paints find it there
        // already. The list therefore gives the order of first paints.
        for (QWidget* page : _watched)
            if ((page == object || page->isAncestorOf(static_cast<QWidget*>(object))) && !_painted.contains(page))
                _painted << page;
        return false;
    }

private:
    QList<QWidget*>& _painted;
    QList<QWidget*> _watched;
};

// The workspace frame in the root view over scripted services, pushed above a plain page.
class WorkspaceViewTest : public WorkspaceStateFixture {
protected:
    void SetUp() override {
        WorkspaceStateFixture::SetUp();
        applyKorvoTheme(*qApp);
        // Screenshot names contain the local date and time, so a fixed zone makes them the same on
        // every machine.
        DeviceTimeZone::set(QTimeZone::utc());
        // Keeps the saved pictures in a temporary directory that goes away with the fixture.
        FileUtils::setBaseDirectoryForTests(pictures.path());
        // The factory is set before the root view is made, so the stack starts with this empty
        // page and a back step has somewhere to return to.
        setFirstPageFactoryForTests([] { return new QWidget; });
        app = std::make_unique<RootView>();
        app->resize(1280, 720);
        app->show();
        screen = new InitializationScreen(47.37, 8.54, 408, services);
        app->navigation()->push(screen);
        // Delivers the show and resize events, so the status card is laid out before the test body
        // looks at it.
        QApplication::processEvents();
    }
    void TearDown() override {
        // The window and its pages go first, while the services and the clock they use still
        // exist.
        app.reset();
        setFirstPageFactoryForTests({});
        FileUtils::setBaseDirectoryForTests({});
        WorkspaceStateFixture::TearDown();
    }
    // Brings the page from the status card to the finished workspace. The clock step ends the
    // loading, the event loop then builds and shows the workspace, and the wait lets the remaining
    // pages appear. The ASSERT returns from this helper only, so the calling test goes on after a
    // failure here.
    void settle() {
        clock.advance(800);
        QApplication::processEvents();
        ASSERT_FALSE(screen->state().isLoading());
        // The row's pages come on screen one at a time.
        testing_support::waitUntil(
            [&] {
                // Only pages that are expected on screen hold up the wait: a null page, one
                // without a parent and the whole swipe layout are passed over. In the swipe layout
                // a hidden page is normal and waiting for it would take the full timeout.
                for (QWidget* page : QList<QWidget*>{screen->cameraPane(), screen->enginePage(), screen->secondPage()})
                    if (page && page->parentWidget() != nullptr && screen->pageLayout() != PageLayout::singleSwipe &&
                        !page->isVisible())
                        return false;
                return true;
            },
            5000);
    }
    void resizeTo(int width, int height) {
        app->resize(width, height);
        // The layout is chosen when the resize is handled, so events are processed before the
        // caller asks for it. A size under the window's minimum is raised to that minimum.
        QApplication::processEvents();
    }
    // Lets the workers, the event loop and the clock run until the condition holds.
    bool runUntil(const std::function<bool()>& condition) {
        // Each round gives threads and events a short real wait, then moves the clock by 10 ms.
        // After 2000 rounds, 20 s of clock time, the condition counts as failed.
        for (int i = 0; i < 2000; ++i) {
            if (testing_support::waitUntil(condition, 5)) return true;
            clock.advance(10);
        }
        return false;
    }
    // Gives an empty list as long as the directory does not exist, so it can be polled before the
    // first picture is saved.
    QStringList saved() const { return QDir(pictures.filePath("Korvo")).entryList(QDir::Files, QDir::Name); }
    // The pictures whose writing has finished.
    QList<QImage> written() const {
        QList<QImage> images;
        for (const QString& name : saved()) {
            const QImage image(QDir(pictures.filePath("Korvo")).filePath(name));
            // A file appears in the directory before all its bytes are there, and until then it
            // loads as a null image. That is why tests wait for saved() and then for written().
            if (!image.isNull()) images << image;
        }
        return images;
    }

    QTemporaryDir pictures;
    std::unique_ptr<RootView> app;
    InitializationScreen* screen = nullptr;
};

TEST_F(WorkspaceViewTest, StatusCardGivesWayToTheThreePages) {
    EXPECT_TRUE(screen->statusCardView()->isVisible());
    EXPECT_EQ(screen->statusCardView()->width(), 640);
    saveShot(QStringLiteral("workspace"), app.get(), "status_card");
    settle();
    EXPECT_FALSE(screen->statusCardView()->isVisible());
    EXPECT_EQ(screen->pageLayout(), PageLayout::triplePage);
    EXPECT_EQ(screen->titleTexts(), (QStringList{"Camera", ProductTexts::tagline(), "Ephemeris"}));
    // Three pages of about 402 across a centred frame.
    const QRect camera = screen->cameraPane()->geometry();
    // Three pages of 402 take 1206 of the 1280, which leaves 74, or about 37 on each side. The
    // margin of one covers rounding.
    EXPECT_NEAR(camera.left(), 36, 1);
    EXPECT_NEAR(camera.width(), 402, 1);
    EXPECT_LT(camera.left(), screen->enginePage()->geometry().left());
    EXPECT_LT(screen->enginePage()->geometry().left(), screen->secondPage()->geometry().left());
    EXPECT_EQ(screen->enginePage()->displayMode(), EphemerisDisplayMode::geoAndData);
    EXPECT_EQ(screen->secondPage()->displayMode(), EphemerisDisplayMode::altAzAndRiseSet);
    EXPECT_TRUE(screen->enginePage()->hasPreInitializedValues());
    saveShot(QStringLiteral("workspace"), app.get(), "three_pages");

    // Changing the setting mirrors the row without a resize: the camera and the outer Ephemeris
    // page trade sides, and the engine page keeps the middle.
    cameraPaneOnRight().setValue(true);
    QApplication::processEvents();
    EXPECT_EQ(screen->titleTexts(), (QStringList{"Ephemeris", ProductTexts::tagline(), "Camera"}));
    EXPECT_GT(screen->cameraPane()->geometry().left(), screen->enginePage()->geometry().left());
    EXPECT_LT(screen->secondPage()->geometry().left(), screen->enginePage()->geometry().left());
    saveShot(QStringLiteral("workspace"), app.get(), "three_pages_camera_right");
}

TEST_F(WorkspaceViewTest, TheWorkspaceIsBuiltUnderTheStatusCardAndTakesItsPlaceOnTheNextTurn) {
    // Only the clock moves here. The event loop has not run, so the queued turn that builds the
    // workspace is still waiting.
    clock.advance(800);
    ASSERT_FALSE(screen->state().isLoading());
    // The start-up's last step has a turn of its own; the workspace is made on the next one.
    EXPECT_FALSE(screen->cameraPane());
    EXPECT_TRUE(screen->statusCardView()->isVisible());
    // This turn builds the pages but does not show them yet; the swap with the card is left to the
    // next turn.
    QApplication::processEvents();
    ASSERT_TRUE(screen->cameraPane());
    ASSERT_TRUE(screen->enginePage());
    EXPECT_TRUE(screen->statusCardView()->isVisible());
    EXPECT_FALSE(screen->workspaceView()->isVisible());
    // A rebuild meanwhile lays the workspace out again but leaves the card in place.
    screen->resize(1279, 720);
    EXPECT_TRUE(screen->statusCardView()->isVisible());
    EXPECT_FALSE(screen->workspaceView()->isVisible());

    QList<QWidget*> painted;
    // The watcher has to start here: the pages do not exist earlier, and after the next turn the
    // first paint could already be missed.
    PaintOrder order(painted, {screen->cameraPane(), screen->enginePage(), screen->secondPage()});
    QApplication::processEvents();
    EXPECT_FALSE(screen->statusCardView()->isVisible());
    EXPECT_TRUE(screen->workspaceView()->isVisible());
    // The pages then come one at a time, left to right, each once the one before it was painted.
    EXPECT_TRUE(screen->cameraPane()->isVisible());
    EXPECT_FALSE(screen->enginePage()->isVisible());
    EXPECT_FALSE(screen->secondPage()->isVisible());
    ASSERT_TRUE(testing_support::waitUntil([&] { return screen->secondPage()->isVisible(); }, 5000));
    EXPECT_TRUE(screen->cameraPane()->isVisible());
    EXPECT_TRUE(screen->enginePage()->isVisible());
    // A page is visible before it is painted, so the wait above is not enough to know that all
    // three are in the list.
    ASSERT_TRUE(testing_support::waitUntil([&] { return painted.size() == 3; }, 5000));
    EXPECT_EQ(painted, (QList<QWidget*>{screen->cameraPane(), screen->enginePage(), screen->secondPage()}));
}

TEST_F(WorkspaceViewTest, ResizingSwitchesLayoutsKeepingThePaneAndTheTickingEngine) {
    settle();
    // The two pointers are kept to show later that the layouts move the same objects around. A
    // rebuilt pane or engine would lose its state.
    CameraScreenWrapper* pane = screen->cameraPane();
    EphemerisScreen* engine = screen->enginePage();
    resizeTo(1000, 720);
    EXPECT_EQ(screen->pageLayout(), PageLayout::doublePage);
    EXPECT_EQ(screen->secondPage(), nullptr);
    EXPECT_EQ(screen->titleTexts(), (QStringList{"Camera", "Ephemeris"}));
    saveShot(QStringLiteral("workspace"), app.get(), "two_pages");

    resizeTo(700, 720);
    EXPECT_EQ(screen->pageLayout(), PageLayout::singleSwipe);
    EXPECT_EQ(screen->cameraPane(), pane);
    EXPECT_EQ(screen->enginePage(), engine);
    EXPECT_EQ(engine->displayMode(), EphemerisDisplayMode::normal);
    EXPECT_FALSE(engine->isVisible());
    EXPECT_TRUE(pane->isVisible());
    EXPECT_EQ(screen->titleTexts(), QStringList{"Camera"});
    // Past its first tick, which leaves the frame's start instant behind.
    for (int i = 0; i < 100 && !engine->state().hasTicked(); ++i) clock.advance(50);
    ASSERT_TRUE(engine->state().hasTicked());
    const DateTime before = engine->state().context().currentTime;
    // The engine page is hidden in this layout, yet its time has to move by exactly the 3 s the
    // clock moved.
    clock.advance(3000);
    EXPECT_EQ(engine->state().context().currentTime - before, std::chrono::seconds(3));
    saveShot(QStringLiteral("workspace"), app.get(), "tabs_camera");

    screen->tabNameButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(screen->state().tabIndex(), 1);
    EXPECT_EQ(screen->titleTexts(), QStringList{"Ephemeris"});
    // The tab shows a display page of its own, which exists in the swipe layout only and is null
    // again once the window is wide.
    EXPECT_TRUE(screen->tabDisplayPage()->isVisible());
    EXPECT_FALSE(pane->isVisible());
    saveShot(QStringLiteral("workspace"), app.get(), "tabs_ephemeris");

    cameraPaneOnRight().setValue(true); // the tabs have no side
    resizeTo(1280, 720);
    EXPECT_EQ(screen->cameraPane(), pane);
    EXPECT_EQ(screen->enginePage(), engine);
    EXPECT_EQ(screen->tabDisplayPage(), nullptr);
    EXPECT_TRUE(engine->isVisible());
}

TEST_F(WorkspaceViewTest, BackLeavesDuringStartUpAndAsksOnceTheWorkspaceShows) {
    NavigationStack* stack = app->navigation();
    // The page is still loading, so back removes it without a question and only the plain first
    // page is left.
    stack->back();
    EXPECT_EQ(stack->depth(), 1);

    // The first screen has left the stack, so the member is pointed at a new one before settle()
    // uses it.
    screen = new InitializationScreen(47.37, 8.54, 408, services);
    stack->push(screen);
    QApplication::processEvents();
    settle();
    stack->back();
    EXPECT_EQ(stack->top(), screen);
    ASSERT_TRUE(SnackBar::instance()->isShowing());
    EXPECT_EQ(SnackBar::instance()->text(), "Do you want to exit?");
    ASSERT_TRUE(SnackBar::instance()->actionButton()->isVisible());
    EXPECT_EQ(SnackBar::instance()->actionButton()->text(), "Yes");
    saveShot(QStringLiteral("workspace"), app.get(), "exit_prompt");
    SnackBar::instance()->actionButton()->click();
    // Yes asks for the application to be closed and does not pop the page, so the screen is still
    // on top afterwards.
    EXPECT_EQ(closes.requests, 1);
    EXPECT_EQ(stack->top(), screen);
}

TEST_F(WorkspaceViewTest, ScreenshotButtonSavesTheWorkspaceAtTwiceItsSize) {
    settle();
    screen->cameraPane()->screenshotButton()->click();
    ASSERT_TRUE(runUntil([&] { return saved().size() == 1; }));
    ASSERT_TRUE(runUntil([&] { return written().size() == 1; }));
    EXPECT_EQ(written().first().size(), QSize(2560, 1440));
    EXPECT_EQ(saved().first(), "QV_20250101_000000.png");

    resizeTo(700, 720);
    // The camera tab is now hidden, but click() works on a hidden button too.
    screen->state().setTabIndex(1);
    screen->cameraPane()->screenshotButton()->click();
    ASSERT_TRUE(runUntil([&] { return saved().size() == 2; }));
    ASSERT_TRUE(runUntil([&] { return written().size() == 2; }));
    QList<QSize> sizes;
    for (const QImage& image : written())
        sizes << image.size();
    // The swipe layout is saved as both pages side by side: 2 pages of 700 at twice the size make
    // 2800, and 720 less 24 doubled makes 1392. The sizes are searched because the order of the
    // files does not matter.
    EXPECT_TRUE(sizes.contains(QSize(2 * 2 * 700, 2 * (720 - 24))));
    EXPECT_EQ(screen->state().tabIndex(), 1);
}

TEST_F(WorkspaceViewTest, BackgroundBannerShowsWithTheNextRebuild) {
    settle();
    // The state change alone does not touch the page, so the banner waits for the one-pixel resize
    // that causes a rebuild.
    AppLifecycle::instance().setState(AppLifecycleState::Paused);
    EXPECT_FALSE(screen->bannerShown());
    resizeTo(1281, 720);
    EXPECT_TRUE(screen->bannerShown());
    saveShot(QStringLiteral("workspace"), app.get(), "background_banner");
    AppLifecycle::instance().setState(AppLifecycleState::Active);
    resizeTo(1280, 720);
    EXPECT_FALSE(screen->bannerShown());
}

} // namespace

namespace {

// The strip's buttons in their order along the row.
QList<StripButtonView*> stripButtonsInOrder(QScrollArea* strip) {
    // findChildren() follows the object tree, not the screen, so the buttons are sorted by
    // position.
    QList<StripButtonView*> buttons = strip->widget()->findChildren<StripButtonView*>();
    std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    return buttons;
}

// True only when the whole button lies inside the viewport; a button cut off at an edge counts as
// out of view.
bool fullyInView(QScrollArea* strip, QWidget* button) {
    const QRect inViewport(button->mapTo(strip->viewport(), QPoint(0, 0)), button->size());
    return strip->viewport()->rect().contains(inViewport);
}

void wheelDown(QWidget* target) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    // One notch of an ordinary vertical wheel. The strip runs sideways, so it has to turn this
    // movement into horizontal scrolling.
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

// Presses at the widget's point, drags the mouse sideways by dx on the screen in small steps and
// lets go. The widget moves as the strip scrolls, so each point is taken from the screen.
void dragSideways(QWidget* widget, QPoint from, int dx) {
    const QPoint start = widget->mapToGlobal(from);
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, from);
    // The steps add up without rounding loss, since each is worked out from the start: for -300
    // they are -30, -60 and so on to -300.
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(widget, widget->mapFromGlobal(start + QPoint(dx * step / 10, 0)));
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, widget->mapFromGlobal(start + QPoint(dx, 0)));
    QApplication::processEvents();
}

} // namespace

TEST_F(WorkspaceViewTest, AMouseWheelAndADragReachTheLastStripButtonInEveryLayout) {
    settle();
    for (const QSize size : {QSize(1280, 720), QSize(1280, 600)}) {
        SCOPED_TRACE(size.height());
        resizeTo(size.width(), size.height());
        CameraScreen* pane = screen->cameraPane()->pane();
        QScrollArea* strip = pane->iconStripView();
        const QList<StripButtonView*> buttons = stripButtonsInOrder(strip);
        // With at least 20 buttons the row is longer than the strip, which the check on the last
        // button below depends on.
        ASSERT_GE(buttons.size(), 20);
        QScrollBar* bar = strip->horizontalScrollBar();
        bar->setValue(0);
        ASSERT_FALSE(fullyInView(strip, buttons.last()));

        // The limit of 100 notches ends the loop if the wheel has no effect.
        for (int i = 0; i < 100 && bar->value() < bar->maximum(); ++i) wheelDown(strip->viewport());
        EXPECT_EQ(bar->value(), bar->maximum());
        EXPECT_TRUE(fullyInView(strip, buttons.last()));
        if (size == QSize(1280, 600)) saveShot(QStringLiteral("workspace"), app.get(), "strip_scrolled_to_the_end");

        // A drag from a button scrolls without clicking it, and in the tabs it keeps the tab.
        bar->setValue(0);
        const auto panelBefore = pane->controller().panels().panelAreaContent();
        const int tab = screen->state().tabIndex();
        // The second drag expects a value of exactly 150, which a shorter scroll range would cut
        // off.
        ASSERT_GE(bar->maximum(), 150);
        dragSideways(buttons.first(), QPoint(20, 20), -300);
        // The row follows the pointer one to one: 300 to the left scrolls 300 to the right, or to
        // the end if that comes sooner.
        EXPECT_EQ(bar->value(), std::min(300, bar->maximum()));
        EXPECT_EQ(pane->controller().panels().panelAreaContent(), panelBefore);
        // The press began on this button, so it has to be let go when the drag takes over.
        EXPECT_FALSE(buttons.first()->isDown());
        EXPECT_EQ(screen->state().tabIndex(), tab);

        // So does a drag from the gap between two buttons.
        bar->setValue(0);
        const QPoint gap(buttons[0]->geometry().right() + 8, 24);
        dragSideways(strip->widget(), gap, -150);
        EXPECT_EQ(bar->value(), 150);
        EXPECT_EQ(screen->state().tabIndex(), tab);

        // A plain click still presses the button.
        StripButtonView* credits = pane->stripButton(StripButton::credits);
        ASSERT_TRUE(credits);
        // QTest sends the click straight to the widget, so the button need not be scrolled into
        // view first.
        QTest::mouseClick(credits, Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_NE(pane->controller().panels().panelAreaContent(), panelBefore);
        QTest::mouseClick(credits, Qt::LeftButton);
        QApplication::processEvents();
    }
}

TEST_F(WorkspaceViewTest, TabWalksTheStripInOrderShowingFocusAndKeepingItInView) {
    settle();
    CameraScreen* pane = screen->cameraPane()->pane();
    QScrollArea* strip = pane->iconStripView();
    const QList<StripButtonView*> buttons = stripButtonsInOrder(strip);
    ASSERT_GE(buttons.size(), 20);
    const QImage unfocused = buttons[0]->grab().toImage();
    // The reason marks the focus as coming from the keyboard, as it would for someone tabbing into
    // the strip.
    buttons[0]->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_NE(buttons[0]->grab().toImage(), unfocused); // the focus ring shows
    for (int i = 1; i < buttons.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QApplication::processEvents();
        // An ASSERT, because each Tab starts from the button reached before and one wrong step
        // would make the later ones meaningless.
        ASSERT_EQ(QApplication::focusWidget(), buttons[i]) << i;
        EXPECT_TRUE(fullyInView(strip, buttons[i])) << i;
    }
}

TEST_F(WorkspaceViewTest, TheSmallestWindowKeepsTheDisplayAndAWholePanelInEveryLayout) {
    settle();
    const QSize minimum = RootView::kMinimumSize;
    resizeTo(100, 100);
    EXPECT_EQ(app->size(), minimum);
    // The smallest window of each layout.
    for (const QSize size : {minimum, QSize(768, 640), QSize(1024, 640)}) {
        SCOPED_TRACE(size.width());
        resizeTo(size.width(), size.height());
        CameraScreen* pane = screen->cameraPane()->pane();
        EXPECT_GE(pane->displayView()->height(), 100);
        EXPECT_TRUE(pane->displayView()->isVisible());
        // The rectangle is one pixel high, so the final check covers the panel's top edge and its
        // width. The bottom is checked through the parent's height instead.
        const QRect panel(pane->panelView()->mapTo(pane, QPoint(0, 0)), QSize(pane->panelView()->width(), 1));
        EXPECT_EQ(pane->panelView()->parentWidget()->height(), CameraScreen::kPanelHeight);
        EXPECT_LE(pane->panelView()->parentWidget()->mapTo(pane, QPoint(0, CameraScreen::kPanelHeight)).y(),
                  pane->height());
        EXPECT_TRUE(pane->rect().contains(panel));
    }
    EXPECT_EQ(screen->pageLayout(), PageLayout::triplePage);
}
