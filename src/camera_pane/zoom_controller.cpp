/*
 * Keeps the zoom cursor inside the fixed reference frame and maps it onto a picture of another
 * size. The controller's mutators change mode, level or centre and then notify their listeners.
 * zoomBoxFor only reads that state and scales it for drawing, so the controller never needs to
 * know the picture's size.
 */
#include "camera_pane/zoom_controller.h"

#include "platform/debug_log.h"

#include <algorithm>

namespace {

constexpr QPointF kFrameCentre(ZoomController::kFrameWidth / 2, ZoomController::kFrameHeight / 2);

// std::clamp is undefined when the bounds cross; a picture too small for the box gets the low edge.
double clampLowFirst(double value, double low, double high) {
    // The outer max makes the low edge win: value 5 with low 2 and high -10 gives min -10, then 2.
    return std::max(low, std::min(value, high));
}

} // namespace

QString zoomLevelName(ZoomLevel level) {
    switch (level) {
    case ZoomLevel::x1: return QStringLiteral("x1");
    case ZoomLevel::x2: return QStringLiteral("x2");
    case ZoomLevel::x4: return QStringLiteral("x4");
    case ZoomLevel::x8: return QStringLiteral("x8");
    }
    return {};
}

int zoomFactor(ZoomLevel level) {
    switch (level) {
    case ZoomLevel::x1: return 1;
    case ZoomLevel::x2: return 2;
    case ZoomLevel::x4: return 4;
    case ZoomLevel::x8: return 8;
    }
    return 1;
}

QPointF ZoomController::cursorPosition() const {
    // At x4 the cursor is 40 wide, so a centre of (320, 240) has its corner at (300, 220).
    const double half = cursorSize() / 2;
    return _center - QPointF(half, half);
}

void ZoomController::moveCursor(Direction direction) {
    if (!_zoomMode) return;
    // Half the cursor is both the step and the margin to the frame's edge. At x1 that is 80, so
    // moving down from y 240 gives 320, then 400, and stays there; at x8 a step is only 10.
    const double h = cursorSize() / 2;
    switch (direction) {
    case Direction::up: _center.setY(std::clamp(_center.y() - h, h, kFrameHeight - h)); break;
    case Direction::down: _center.setY(std::clamp(_center.y() + h, h, kFrameHeight - h)); break;
    case Direction::left: _center.setX(std::clamp(_center.x() - h, h, kFrameWidth - h)); break;
    case Direction::right: _center.setX(std::clamp(_center.x() + h, h, kFrameWidth - h)); break;
    }
    notifyListeners();
}

void ZoomController::cycleZoomLevel() {
    if (!_zoomMode) return;
    const ZoomLevel old = _level;
    // Adding one relies on the enumerators being consecutive, with x8 last.
    _level = old == ZoomLevel::x8 ? ZoomLevel::x1 : ZoomLevel(int(old) + 1);
    addDebugMessage(QStringLiteral("Zoom level changed: %1 → %2 (%3x)")
                        .arg(zoomLevelName(old), zoomLevelName(_level))
                        .arg(double(zoomFactor(_level)), 0, 'f', 1));
    notifyListeners();
}

void ZoomController::setCursorCenter(QPointF point) {
    if (!_zoomMode) return;
    const double h = cursorSize() / 2;
    _center = QPointF(std::clamp(point.x(), h, kFrameWidth - h), std::clamp(point.y(), h, kFrameHeight - h));
    notifyListeners();
}

void ZoomController::initializeZoomMode() {
    // Unlike toggling, a repeated call keeps the current level and centre and notifies nobody.
    if (_zoomMode) return;
    _zoomMode = true;
    _level = ZoomLevel::x1;
    _center = kFrameCentre;
    notifyListeners();
}

void ZoomController::toggleZoomMode() {
    _zoomMode = !_zoomMode;
    _level = ZoomLevel::x1;
    _center = _zoomMode ? kFrameCentre : QPointF();
    notifyListeners();
}

std::optional<ZoomBox> zoomBoxFor(const ZoomController& controller, double width, double height) {
    if (!controller.zoomMode()) return std::nullopt;
    // One scale, taken from the width, serves both axes so that the box stays square; the height
    // only limits how far down it goes. At width 1280 and x2, k is 2 and side 160, so a centred
    // cursor's corner (280, 200) puts the box at (562, 402), given enough height.
    const double k = width / ZoomController::kFrameWidth;
    const double side = controller.cursorSize() * k;
    const QPointF corner = controller.cursorPosition();
    const double left = clampLowFirst(corner.x() * k + 2, 2, width - side - 4);
    const double top = clampLowFirst(corner.y() * k + 2, 2, height - side - 4);
    // Indexed by the level's enumerator value, so it needs one entry per level in the same order.
    static constexpr double kRadii[] = {10, 8, 6, 4};
    return ZoomBox{QRectF(left, top, side, side), kRadii[int(controller.level())]};
}
