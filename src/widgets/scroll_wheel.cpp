/*
 * Runs a drag-to-step wheel: the pointer moves a clamped strip offset, and _steps turns that
 * offset into value steps. Each mouse move goes through scrollTo, which repaints, may schedule a
 * jump of the strip back to its middle, and reports a step through _onChanged. Releasing the mouse
 * calls endScroll, which recentres _steps and animates the strip home. Painting reads only the
 * offset, so the value can change without a repaint.
 */
#include "widgets/scroll_wheel.h"

#include "widgets/panel_controls.h"

#include <QEasingCurve>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>

namespace {
constexpr int kStripHeight = 45;
} // namespace

ScrollWheel::ScrollWheel(double value, double min, double max, double step, std::function<void(double)> onChanged,
                         QWidget* parent)
    : QWidget(parent), _steps(value, min, max, step), _onChanged(std::move(onChanged)),
      _settle(new QVariantAnimation(this)) {
    _settle->setDuration(100);
    _settle->setEasingCurve(QEasingCurve::OutCubic);
    // The return to the middle moves the strip only; it is no user scroll and steps nothing.
    connect(_settle, &QVariantAnimation::valueChanged, this, [this](const QVariant& offset) {
        _offset = offset.toDouble();
        update();
    });
}

void ScrollWheel::setValue(double value) {
    // An equal value leaves _steps untouched, so a caller that hands back the value just reported
    // does not disturb a drag under way.
    if (value != _steps.value()) _steps.setValue(value);
}

QSize ScrollWheel::sizeHint() const {
    return {int(stripWidth()) + 2, kStripHeight + 2};
}

double ScrollWheel::stripWidth() const {
    const QWidget* top = window();
    // Inside another window the strip asks for half that window's width: a window 800 wide gives
    // 400, and a size hint of 402 by 47. As its own window it uses its own width less the 1 pixel
    // border on each side, not below 0.
    return top && top != this ? top->width() / 2.0 : std::max(width() - 2, 0);
}

void ScrollWheel::scrollTo(double offset) {
    // A drag that starts during the return takes over, or the animation would keep overwriting
    // _offset.
    _settle->stop();
    _offset = std::clamp(offset, 0.0, double(ScrollWheelSteps::kTickCount * ScrollWheelSteps::kTickWidth));
    const ScrollWheelSteps::Outcome outcome = _steps.onScroll(_offset);
    update();
    // The jump waits for the event loop, and the flag folds several moves made before then into
    // one jump. Later moves add to _offset, so the drag goes on from the middle.
    if (outcome.jumpBack && !_jumpScheduled) {
        _jumpScheduled = true;
        QTimer::singleShot(0, this, [this] {
            _jumpScheduled = false;
            _offset = ScrollWheelSteps::kMiddleOffset;
            _steps.recentre();
            update();
        });
    }
    // Reported last, so a callback that reads offset() or calls setValue finds this move already
    // applied.
    if (outcome.stepped && _onChanged) _onChanged(*outcome.stepped);
}

void ScrollWheel::endScroll() {
    _steps.recentre();
    // start() does nothing on a running animation, so it is stopped first to begin again from the
    // present offset.
    _settle->stop();
    _settle->setStartValue(_offset);
    _settle->setEndValue(ScrollWheelSteps::kMiddleOffset);
    _settle->start();
}

void ScrollWheel::mousePressEvent(QMouseEvent* event) {
    _dragX = event->position().x();
}

void ScrollWheel::mouseMoveEvent(QMouseEvent* event) {
    const double x = event->position().x();
    // Dragging left raises the offset: from x 100 to 90 it grows by 10.
    scrollTo(_offset - (x - _dragX));
    _dragX = x;
}

void ScrollWheel::mouseReleaseEvent(QMouseEvent*) {
    endScroll();
}

void ScrollWheel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QRectF strip = QRectF(rect()).adjusted(1, 1, -1, -1);

    // The ticks go into a layer that the fade mask then cuts.
    QImage layer(strip.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter t(&layer);
        t.setRenderHint(QPainter::Antialiasing);
        // The tick at the offset stands at the strip's left edge, as a scrolled list shows it.
        const double tw = ScrollWheelSteps::kTickWidth;
        // One tick more on each side keeps ticks cut by the edge visible; both ends are held to
        // existing ticks.
        const int first = std::max(0, int(_offset / tw) - 1);
        const int last = std::min(ScrollWheelSteps::kTickCount - 1, int((_offset + strip.width()) / tw) + 1);
        for (int i = first; i <= last; ++i) {
            const double x = i * tw - _offset + tw / 2;
            const double h = i % 4 == 0 ? 20 : 10;
            t.fillRect(QRectF(x - 1, (strip.height() - h) / 2, 2, h), whiteAt(70));
        }
        // Keeps the ticks in proportion to the gradient's alpha, so its black only means fully
        // kept. A strip 200 wide is at full strength from 90 to 110.
        t.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient fade(0, 0, strip.width(), 0);
        fade.setColorAt(0.0, Qt::transparent);
        fade.setColorAt(0.45, Qt::black);
        fade.setColorAt(0.55, Qt::black);
        fade.setColorAt(1.0, Qt::transparent);
        t.fillRect(layer.rect(), fade);
    }
    p.drawImage(strip.topLeft(), layer);
    p.setPen(QPen(whiteAt(20), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, 6, 6);
}
