#include "host/host_window.h"

HostWindow::HostWindow() {
    setWindowTitle(QStringLiteral("Korvo"));
    setGeometry(10, 10, 1280, 720);
    setAttribute(Qt::WA_DeleteOnClose, false);
}
