#include "main/first_page.h"
#include "main/root_view.h"
#include "main/theme.h"
#include "pages/initialization_screen.h"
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
#include <QTemporaryDir>
#include <QTimeZone>

namespace {

// The workspace frame in the root view over scripted services, pushed above a plain page.
class WorkspaceViewTest : public WorkspaceStateFixture {
protected:
    void SetUp() override {
        WorkspaceStateFixture::SetUp();
        applyKorvoTheme(*qApp);
        DeviceTimeZone::set(QTimeZone::utc());
        FileUtils::setBaseDirectoryForTests(pictures.path());
        setFirstPageFactoryForTests([] { return new QWidget; });
        app = std::make_unique<RootView>();
        app->resize(1280, 720);
        app->show();
        screen = new InitializationScreen(47.37, 8.54, 408, services);
        app->navigation()->push(screen);
        QApplication::processEvents();
    }
    void TearDown() override {
        app.reset();
        setFirstPageFactoryForTests({});
        FileUtils::setBaseDirectoryForTests({});
        WorkspaceStateFixture::TearDown();
    }
    void settle() {
        clock.advance(800);
        QApplication::processEvents();
        ASSERT_FALSE(screen->state().isLoading());
    }
    void resizeTo(int width, int height) {
        app->resize(width, height);
        QApplication::processEvents();
    }
    // Lets the workers, the event loop and the clock run until the condition holds.
    bool runUntil(const std::function<bool()>& condition) {
        for (int i = 0; i < 2000; ++i) {
            if (testing_support::waitUntil(condition, 5)) return true;
            clock.advance(10);
        }
        return false;
    }
    QStringList saved() const { return QDir(pictures.filePath("Korvo")).entryList(QDir::Files, QDir::Name); }
    // The pictures whose writing has finished.
    QList<QImage> written() const {
        QList<QImage> images;
        for (const QString& name : saved()) {
            const QImage image(QDir(pictures.filePath("Korvo")).filePath(name));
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
    EXPECT_NEAR(camera.left(), 36, 1);
    EXPECT_NEAR(camera.width(), 402, 1);
    EXPECT_LT(camera.left(), screen->enginePage()->geometry().left());
    EXPECT_LT(screen->enginePage()->geometry().left(), screen->secondPage()->geometry().left());
    EXPECT_EQ(screen->enginePage()->displayMode(), EphemerisDisplayMode::geoAndData);
    EXPECT_EQ(screen->secondPage()->displayMode(), EphemerisDisplayMode::altAzAndRiseSet);
    EXPECT_TRUE(screen->enginePage()->hasPreInitializedValues());
    saveShot(QStringLiteral("workspace"), app.get(), "three_pages");

    cameraPaneOnRight().setValue(true);
    QApplication::processEvents();
    EXPECT_EQ(screen->titleTexts(), (QStringList{"Ephemeris", ProductTexts::tagline(), "Camera"}));
    EXPECT_GT(screen->cameraPane()->geometry().left(), screen->enginePage()->geometry().left());
    EXPECT_LT(screen->secondPage()->geometry().left(), screen->enginePage()->geometry().left());
    saveShot(QStringLiteral("workspace"), app.get(), "three_pages_camera_right");
}

TEST_F(WorkspaceViewTest, ResizingSwitchesLayoutsKeepingThePaneAndTheTickingEngine) {
    settle();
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
    const int ticks = engine->ticks();
    clock.advance(3000);
    EXPECT_EQ(engine->ticks(), ticks + 3);
    saveShot(QStringLiteral("workspace"), app.get(), "tabs_camera");

    screen->tabNameButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(screen->state().tabIndex(), 1);
    EXPECT_EQ(screen->titleTexts(), QStringList{"Ephemeris"});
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
    stack->back();
    EXPECT_EQ(stack->depth(), 1);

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
    screen->state().setTabIndex(1);
    screen->cameraPane()->screenshotButton()->click();
    ASSERT_TRUE(runUntil([&] { return saved().size() == 2; }));
    ASSERT_TRUE(runUntil([&] { return written().size() == 2; }));
    QList<QSize> sizes;
    for (const QImage& image : written())
        sizes << image.size();
    EXPECT_TRUE(sizes.contains(QSize(2 * 2 * 700, 2 * (720 - 24))));
    EXPECT_EQ(screen->state().tabIndex(), 1);
}

TEST_F(WorkspaceViewTest, BackgroundBannerShowsWithTheNextRebuild) {
    settle();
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
