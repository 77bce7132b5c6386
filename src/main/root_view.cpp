#include "main/root_view.h"

#include "main/debug_overlay.h"
#include "main/first_page.h"
#include "platform/debug_log.h"
#include "platform/display_snack_bar.h"
#include "widgets/navigation_stack.h"
#include "widgets/snack_bar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>

namespace {
// Fewer rows than Qt's raster engine splits among its threads.
constexpr int kRootViewGradientBandRows = 64;
} // namespace

RootView::RootView(QWidget* parent)
    : QWidget(parent),
      _navigation(new NavigationStack(this)),
      _overlay(new DebugOverlay(this)),
      _snackBar(new SnackBar(this)) {
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(kMinimumSize);
    // The gradient covers every pixel, so the window beneath is not filled first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Messages raised before the camera pane binds its status line show on the page in front.
    DisplaySnackBar::bindFallback(
        this, [](const QString& text, int durationMs, std::optional<int>) { SnackBar::show(text, durationMs); },
        [](const QString& text) {
            if (SnackBar* bar = SnackBar::instance(); bar && bar->isShowing() && bar->text() == text)
                SnackBar::hideCurrent();
        });
    _navigation->push(createFirstPage());
    connect(_overlay, &DebugOverlay::heightChanged, this, &RootView::layoutOverlay);
    layoutOverlay();
}

void RootView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::BackButton) {
        _navigation->back();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void RootView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0.0, Qt::black);
    gradient.setColorAt(1.0, QColor(0x30, 0x30, 0x30));
    // In bands of a few rows: Qt hands a fill of more rows to a pool of eight threads, which the
    // first frame would start and wait for; one band is quicker done on this thread.
    const QRect area = event->rect();
    for (int top = area.top(); top <= area.bottom(); top += kRootViewGradientBandRows) {
        const int rows = std::min(kRootViewGradientBandRows, area.bottom() + 1 - top);
        painter.fillRect(QRect(area.left(), top, area.width(), rows), gradient);
    }
}

void RootView::resizeEvent(QResizeEvent*) {
    _navigation->setGeometry(rect());
    layoutOverlay();
}

// Developer switch for the debug overlay: Ctrl+Shift+D. The back action: Escape, the platform's
// back keys and the mouse's back button, as far as no page took them first.
void RootView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_D && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)) {
        debugOverlayVisible().setValue(!debugOverlayVisible().value());
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) || event->key() == Qt::Key_Back ||
        event->matches(QKeySequence::Back)) {
        if (!event->isAutoRepeat()) _navigation->back();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RootView::layoutOverlay() {
    const int height = _overlay->isVisible() ? _overlay->height() : 0;
    _overlay->setGeometry(0, this->height() - height, width(), height);
    _overlay->raise();
}
