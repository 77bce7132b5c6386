#pragma once

#include "platform/change_notifier.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

// Zoom levels in order; the cursor is 160 / factor reference pixels wide.
enum class ZoomLevel { x1, x2, x4, x8 };

QString zoomLevelName(ZoomLevel level);
int zoomFactor(ZoomLevel level);

// The camera pane's zoom: the mode, the level and the centre of the zoom cursor, all in the
// shared 640 x 480 reference frame whatever the picture's size on screen. While the mode is off
// nothing but initializeZoomMode and toggleZoomMode changes anything. Listeners run inside the
// changing call.
class ZoomController : public ChangeNotifier {
    Q_OBJECT
public:
    static constexpr double kFrameWidth = 640;
    static constexpr double kFrameHeight = 480;

    enum class Direction { up, down, left, right };

    explicit ZoomController(QObject* parent = nullptr) : ChangeNotifier(parent) {}

    bool zoomMode() const { return _zoomMode; }
    ZoomLevel level() const { return _level; }
    QPointF cursorCenter() const { return _center; }
    double cursorSize() const { return 160.0 / zoomFactor(_level); }
    // The cursor's top-left corner.
    QPointF cursorPosition() const;

    void moveCursor(Direction direction);
    void cycleZoomLevel();
    void setCursorCenter(QPointF point);
    void initializeZoomMode();
    void toggleZoomMode();

private:
    bool _zoomMode = false;
    ZoomLevel _level = ZoomLevel::x1;
    QPointF _center;
};

// Where the zoom box is drawn over a display whose picture area is width x height: none while
// the mode is off. The displays inset their picture by 2 px, so the box is placed 2 px in and
// kept 4 px off the far edges.
struct ZoomBox {
    QRectF rect;
    double cornerRadius = 10;
};
std::optional<ZoomBox> zoomBoxFor(const ZoomController& controller, double width, double height);
