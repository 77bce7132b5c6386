#include "host/host_window.h"

#include <QScreen>

HostWindow::HostWindow() {
    setWindowTitle(QStringLiteral("Korvo"));
    // The origin is the frame's, as on a desktop: move() places the frame, title bar included, where
    // setGeometry() would place the client area and push the title bar above the screen's top edge
    // under a window manager. A screen smaller than the window gets a window that fits it.
    const QRect available = screen() ? screen()->availableGeometry() : QRect(0, 0, 1280 + 20, 720 + 60);
    const QPoint origin = available.topLeft() + QPoint(10, 10);
    // What a title bar and a frame take, on any common window manager.
    const QSize frameAllowance(20, 50);
    resize(QSize(1280, 720).boundedTo(available.size() - frameAllowance - QSize(10, 10)).expandedTo(QSize(320, 240)));
    move(origin);
    setAttribute(Qt::WA_DeleteOnClose, false);
}
