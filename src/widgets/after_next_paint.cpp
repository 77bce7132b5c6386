#include "widgets/after_next_paint.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace {

// Watches one widget for its next paint; gone once it has called.
class NextPaintWatch : public QObject {
public:
    NextPaintWatch(QWidget* widget, QObject* context, std::function<void()> then, int fallbackMs)
        : QObject(widget), _widget(widget), _context(context), _then(std::move(then)) {
        // A view wholly covered by its children is never painted itself: a paint of any of them counts.
        qApp->installEventFilter(this);
        QTimer::singleShot(fallbackMs, this, [this] { fire(); });
    }
    // A widget that goes before its paint does not hold up what follows it.
    ~NextPaintWatch() override {
        if (_then && _context) QTimer::singleShot(0, _context, std::move(_then));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            (watched == _widget || _widget->isAncestorOf(static_cast<QWidget*>(watched))))
            fire();
        return false;
    }

private:
    void fire() {
        if (!_then) return;
        // The paint finishes and the window is flushed before the next part is shown.
        if (_context) QTimer::singleShot(0, _context, std::exchange(_then, nullptr));
        _then = nullptr;
        deleteLater();
    }

    QWidget* _widget;
    QPointer<QObject> _context;
    std::function<void()> _then;
};

} // namespace

void callAfterNextPaint(QWidget* widget, QObject* context, std::function<void()> then, int fallbackMs) {
    new NextPaintWatch(widget, context, std::move(then), fallbackMs);
}
