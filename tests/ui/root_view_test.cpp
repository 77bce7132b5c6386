/*
 * Builds a real root view around a blank first page and checks its debug overlay, its navigation
 * stack and its painted background. Tests switch the overlay through the shared
 * debugOverlayVisible() value, then read geometry, label and entries back from the widgets. The
 * background test instead renders the view into images and compares them with a gradient painted
 * by hand. The debug log and the first-page factory are global, so the fixture sets them before
 * the view is built and resets them after it is gone.
 */
#include "main/debug_overlay.h"
#include "main/first_page.h"
#include "main/root_view.h"
#include "platform/debug_log.h"
#include "support/event_loop.h"
#include "widgets/navigation_stack.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using testing_support::waitUntil;

class RootViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetDebugLogForTests();
        // The root view alone: the welcome screen would look for a location and log on its own.
        setFirstPageFactoryForTests([] { return new QWidget; });
        // The first page comes from the factory, so the blank page has to be installed before this
        // line.
        app = std::make_unique<RootView>();
        app->resize(1280, 720);
        app->show();
    }
    void TearDown() override {
        // The view goes before the factory and the log are reset, so nothing it still does on the
        // way out lands in the next test.
        app.reset();
        setFirstPageFactoryForTests({});
        resetDebugLogForTests();
    }
    std::unique_ptr<RootView> app;
};

TEST_F(RootViewTest, OverlayTakesNoSpaceWhileSwitchedOff) {
    EXPECT_FALSE(app->overlay()->isVisible());
    EXPECT_EQ(app->overlay()->height(), 0);
    EXPECT_EQ(app->navigation()->depth(), 1);
    // The stack fills the whole view, so the hidden overlay does not reserve a strip at the
    // bottom.
    EXPECT_EQ(app->navigation()->geometry(), app->rect());
}

TEST_F(RootViewTest, OverlayShowsCollapsedBarAlongTheBottom) {
    debugOverlayVisible().setValue(true);
    DebugOverlay* overlay = app->overlay();
    ASSERT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), QRect(0, 720 - 25, 1280, 25));
    EXPECT_EQ(overlay->labelText(), QStringLiteral("Debug"));
}

TEST_F(RootViewTest, TapExpandsToFourHundredAndListsEntriesOldestFirst) {
    // Both messages come before the overlay is switched on, so the list must also hold entries
    // older than its first showing.
    addDebugMessage(QStringLiteral("one"));
    addDebugMessage(QStringLiteral("two"));
    debugOverlayVisible().setValue(true);
    DebugOverlay* overlay = app->overlay();
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(640, 10));
    EXPECT_TRUE(overlay->isExpanded());
    EXPECT_EQ(overlay->labelText(), QStringLiteral("Close Debug"));
    // The expanded flag and the label are checked straight after the click, but the height is
    // given time to get there.
    ASSERT_TRUE(waitUntil([&] { return overlay->height() == DebugOverlay::kExpandedHeight; }));
    // QRect::bottom() is top + height - 1, so the last row of a 720-pixel view is 719.
    EXPECT_EQ(overlay->geometry().bottom(), 719);
    addDebugMessage(QStringLiteral("three"));
    EXPECT_EQ(overlay->shownEntries(), (QStringList{"one", "two", "three"}));
}

TEST_F(RootViewTest, SwitchingOffWhileExpandedShowsCollapsedNextTime) {
    debugOverlayVisible().setValue(true);
    app->overlay()->toggleExpanded();
    ASSERT_TRUE(app->overlay()->isExpanded());
    debugOverlayVisible().setValue(false);
    // No wait here: switching off has to drop the expanded height at once.
    EXPECT_EQ(app->overlay()->height(), 0);
    EXPECT_FALSE(app->overlay()->isVisible());
    debugOverlayVisible().setValue(true);
    EXPECT_FALSE(app->overlay()->isExpanded());
    EXPECT_EQ(app->overlay()->height(), DebugOverlay::kCollapsedHeight);
    EXPECT_EQ(app->overlay()->labelText(), QStringLiteral("Debug"));
}

TEST_F(RootViewTest, OverlayStaysAbovePushedPages) {
    debugOverlayVisible().setValue(true);
    auto* page = new QWidget;
    app->navigation()->push(page);
    EXPECT_EQ(app->navigation()->top(), page);
    const QPoint inBar = app->overlay()->geometry().center();
    QWidget* hit = app->childAt(inBar);
    // childAt() returns the deepest widget, which may be a child of the overlay and not the
    // overlay itself.
    EXPECT_TRUE(hit == app->overlay() || app->overlay()->isAncestorOf(hit));
}

namespace {
// The largest difference of one colour channel between two pictures of one size.
int largestChannelDifference(const QImage& a, const QImage& b) {
    // Alpha is left out, and b must be at least as large as a, whose size drives the loops.
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max(
                {largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return largest;
}
} // namespace

// The background is painted in bands, and on a repaint only where asked: every pixel is still the
// one diagonal gradient from corner to corner (a part drawn at another offset may round a level
// apart), and none is left unpainted.
TEST_F(RootViewTest, TheBackgroundIsOneGradientAcrossItsBandsAndPartialRepaints) {
    QImage expected(app->size(), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&expected);
        QLinearGradient gradient(app->rect().topLeft(), app->rect().bottomRight());
        gradient.setColorAt(0.0, Qt::black);
        gradient.setColorAt(1.0, QColor(0x30, 0x30, 0x30));
        painter.fillRect(expected.rect(), gradient);
    }
    QImage whole(app->size(), QImage::Format_ARGB32_Premultiplied);
    // Red marks unpainted pixels: the gradient's red channel ends at 0x30 = 48, far from 255.
    whole.fill(Qt::red);
    app->render(&whole);
    EXPECT_EQ(whole, expected);

    const QRect part(101, 37, 500, 301);
    QImage partial(part.size(), QImage::Format_ARGB32_Premultiplied);
    partial.fill(Qt::red);
    app->render(&partial, QPoint(), QRegion(part));
    // One level allows for rounding, while a pixel left red would differ by at least 255 - 48 =
    // 207.
    EXPECT_LE(largestChannelDifference(partial, expected.copy(part)), 1);
}
