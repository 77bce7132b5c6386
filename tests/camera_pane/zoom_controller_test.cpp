/*
 * Checks how the zoom cursor moves, how its limits depend on the level, and how zoomBoxFor turns
 * it into a box on a picture of a given size. The centre is held in a 640 by 480 space and clamped
 * when it is set or moved, whereas the box is clamped again whenever it is computed. The mode has
 * to be on before a level or a centre can change, so the tests switch it on first.
 */
#include "camera_pane/zoom_controller.h"
#include "platform/debug_log.h"
#include "support/log_lines.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Dir = ZoomController::Direction;

// Switching the mode on first is essential: cycling does nothing while it is off, and the loop
// would not end. Cycling wraps from x8 to x1, so a level can be reached from any other.
void zoomTo(ZoomController& zoom, ZoomLevel level) {
    zoom.initializeZoomMode();
    while (zoom.level() != level)
        zoom.cycleZoomLevel();
}

TEST(ZoomControllerTest, NewControllerIsOffAtX1WithTheCentreAtTheOrigin) {
    ZoomController zoom;
    EXPECT_FALSE(zoom.zoomMode());
    EXPECT_EQ(zoom.level(), ZoomLevel::x1);
    EXPECT_EQ(zoom.cursorCenter(), QPointF(0, 0));
    // The position is the top left corner, half the x1 cursor of 160 away from the centre. No
    // clamping applies yet.
    EXPECT_EQ(zoom.cursorPosition(), QPointF(-80, -80));
}

// The centre stays half a cursor from the edges: 80 at x1, 40 at x2 and 10 at x8. At x1 a step is
// 80, so 320 goes to 240, 160 and 80 and then stays. At x8 the step from 465 is cut at 480 - 10 =
// 470.
TEST(ZoomControllerTest, CursorMovesStepAndClampTable) {
    struct Case {
        const char* name;
        ZoomLevel level;
        QPointF start;
        QList<Dir> moves;
        QList<QPointF> expected;
    };
    const Case cases[] = {
        {"x1 left five times", ZoomLevel::x1, QPointF(320, 240), {Dir::left, Dir::left, Dir::left, Dir::left, Dir::left},
         {{240, 240}, {160, 240}, {80, 240}, {80, 240}, {80, 240}}},
        {"x8 down at the bottom", ZoomLevel::x8, QPointF(320, 465), {Dir::down}, {{320, 470}}},
        {"x2 up and right", ZoomLevel::x2, QPointF(590, 60), {Dir::up, Dir::right}, {{590, 40}, {600, 40}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZoomController zoom;
    zoomTo(zoom, c.level);
        zoom.setCursorCenter(c.start);
        ASSERT_EQ(zoom.cursorCenter(), c.start);
        for (int i = 0; i < c.moves.size(); ++i) {
            zoom.moveCursor(c.moves[i]);
            EXPECT_EQ(zoom.cursorCenter(), c.expected[i]) << "move " << i;
        }
    }
}

TEST(ZoomControllerTest, SetCursorCenterClampsToTheLevelsCursor) {
    ZoomController x1;
    zoomTo(x1, ZoomLevel::x1);
    x1.setCursorCenter(QPointF(0, 0));
    EXPECT_EQ(x1.cursorCenter(), QPointF(80, 80));
    ZoomController x8;
    zoomTo(x8, ZoomLevel::x8);
    x8.setCursorCenter(QPointF(0, 0));
    EXPECT_EQ(x8.cursorCenter(), QPointF(10, 10));
    x8.setCursorCenter(QPointF(1000, 1000));
    EXPECT_EQ(x8.cursorCenter(), QPointF(630, 470));
}

TEST(ZoomControllerTest, CyclingKeepsTheCentreAndTheBoxIsClampedUntilTheNextMove) {
    resetDebugLogForTests();
    ZoomController zoom;
    zoomTo(zoom, ZoomLevel::x8);
    zoom.setCursorCenter(QPointF(10, 10));
    zoom.cycleZoomLevel();
    EXPECT_EQ(zoom.level(), ZoomLevel::x1);
    EXPECT_EQ(zoom.cursorCenter(), QPointF(10, 10));
    const std::optional<ZoomBox> box = zoomBoxFor(zoom, 640, 480);
    ASSERT_TRUE(box);
    // The box would start at 10 - 80 = -70 and is held at the inset of 2.
    EXPECT_EQ(box->rect.topLeft(), QPointF(2, 2));
    EXPECT_EQ(box->cornerRadius, 10);
    zoom.moveCursor(Dir::right);
    // A move clamps the axis it changes, so y stays at 10 although x1 would ask for 80.
    EXPECT_EQ(zoom.cursorCenter(), QPointF(90, 10));
    EXPECT_EQ(loggedLines("Zoom level changed: x1 → x2 (2.0x)").size(), 1);
    EXPECT_EQ(loggedLines("Zoom level changed: x8 → x1 (1.0x)").size(), 1);
}

TEST(ZoomControllerTest, ModeOffChangesNothingAndNotifiesNobody) {
    resetDebugLogForTests();
    ZoomController zoom;
    int notified = 0;
    QObject::connect(&zoom, &ZoomController::changed, [&] { ++notified; });
    zoom.cycleZoomLevel();
    zoom.moveCursor(Dir::up);
    zoom.setCursorCenter(QPointF(300, 300));
    EXPECT_EQ(notified, 0);
    EXPECT_TRUE(loggedLines("Zoom level changed").isEmpty());
    EXPECT_FALSE(zoomBoxFor(zoom, 640, 480));

    zoom.toggleZoomMode();
    // Switching on centres the cursor, and the whole change gives one notification.
    EXPECT_EQ(zoom.cursorCenter(), QPointF(320, 240));
    zoom.initializeZoomMode(); // already on
    EXPECT_EQ(notified, 1);
    zoom.toggleZoomMode();
    EXPECT_FALSE(zoom.zoomMode());
    EXPECT_EQ(zoom.level(), ZoomLevel::x1);
    EXPECT_EQ(zoom.cursorCenter(), QPointF(0, 0));
}

TEST(ZoomControllerTest, ZoomBoxEdgesForSmallAndZeroSizedPictures) {
    ZoomController zoom;
    zoomTo(zoom, ZoomLevel::x1);
    zoom.setCursorCenter(QPointF(640, 240));
    const std::optional<ZoomBox> box = zoomBoxFor(zoom, 636, 477);
    ASSERT_TRUE(box);
    // 160 · 636 / 640 = 159. The left edge stops at 636 - 159 - 4 = 473.
    EXPECT_DOUBLE_EQ(box->rect.width(), 159);
    EXPECT_DOUBLE_EQ(box->rect.left(), 473);

    // A picture narrower than the box: the bounds cross and the box keeps to the inset.
    const std::optional<ZoomBox> tiny = zoomBoxFor(zoom, 5, 4);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->rect.topLeft(), QPointF(2, 2));

    const std::optional<ZoomBox> none = zoomBoxFor(zoom, 0, 0);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->rect.width(), 0);
    // A picture without size must not let a division by zero reach the coordinates.
    EXPECT_TRUE(std::isfinite(none->rect.left()));

    zoom.cycleZoomLevel();
    zoom.cycleZoomLevel();
    zoom.cycleZoomLevel();
    EXPECT_EQ(zoomBoxFor(zoom, 640, 480)->cornerRadius, 4);
}

} // namespace
