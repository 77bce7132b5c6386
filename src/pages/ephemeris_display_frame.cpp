/*
 * Draws a rounded box around one content widget and turns presses anywhere in it into a single
 * tapped() signal; a second widget draws the loading ring. The box filters the whole application's
 * events, so it sees presses on its content's children without subclassing them, and it passes
 * each event on. A press records whether it may become a tap and where it began; the release
 * decides. Content is placed and masked again on each resize, because its clip depends on the
 * size.
 */
#include "pages/ephemeris_display_frame.h"

#include "platform/clock.h"
#include "platform/timer.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kEphemerisFrameFill(0x00, 0x00, 0x00, 0x80);
const QColor kEphemerisFrameFocus(0x64, 0xB5, 0xF6);
constexpr int kEphemerisSpinnerTurnMs = 50;
constexpr qreal kEphemerisSpinnerSize = 28.0;

QColor ephemerisFrameBorder(int width) {
    return QColor(255, 255, 255, width > 1 ? 0x60 : 0x40);
}

} // namespace

EphemerisDisplayFrame::EphemerisDisplayFrame(int borderWidth, bool filled, QWidget* parent)
    : QWidget(parent), _borderWidth(borderWidth), _filled(filled) {
    // A click gives the box the keyboard too, so Space and Enter work after it.
    setFocusPolicy(Qt::StrongFocus);
    // Every press inside the box is seen here first, on whichever child it lands.
    qApp->installEventFilter(this);
}

EphemerisDisplayFrame::~EphemerisDisplayFrame() {
    qApp->removeEventFilter(this);
}

void EphemerisDisplayFrame::setContent(QWidget* content) {
    if (_content == content) return;
    if (_content) {
        // Hidden at once, since deleteLater() waits for the event loop and the old content would
        // otherwise still show beside the new.
        _content->hide();
        _content->deleteLater();
    }
    _content = content;
    if (!_content) return;
    _content->setParent(this);
    _placeContent();
    // setParent() hides a widget, so it must be shown again, once it has its place.
    _content->show();
}

void EphemerisDisplayFrame::setTapEnabled(bool enabled) {
    if (_tapEnabled == enabled) return;
    _tapEnabled = enabled;
    // A press under way is forgotten, so its release can't report a tap after the switch.
    _pressed = false;
    setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
    if (!enabled && hasFocus()) clearFocus();
}

// Climbs from the pressed widget towards the box and stops short of the box itself, whose own
// StrongFocus would otherwise count as a control. Sliders are tested by type because scroll bars
// normally take no Tab focus.
bool EphemerisDisplayFrame::_landsOnControl(QWidget* widget) const {
    for (QWidget* w = widget; w && w != this; w = w->parentWidget()) {
        if (qobject_cast<QAbstractSlider*>(w)) return true;
        if (w->focusPolicy() & Qt::TabFocus) return true;
    }
    return false;
}

bool EphemerisDisplayFrame::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || (widget != this && !isAncestorOf(widget))) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    // An ignored press travels on to the parents: each delivery is seen, only the first counts.
    if (type == QEvent::MouseButtonPress) {
        if (_pressed) return false;
        _pressed = _tapEnabled && !_landsOnControl(widget);
        _pressAt = mouse->globalPosition().toPoint();
        return false;
    }
    if (!_pressed) return false;
    // Cleared before the signal, so a release that travels on to the parents emits only once.
    _pressed = false;
    const QPoint moved = mouse->globalPosition().toPoint() - _pressAt;
    // The pressed widget keeps the mouse, so the release may come from outside the box. With a
    // drag distance of 10, a move of (3, 4) counts 7 and is a tap; (6, 4) counts 10 and is not.
    const bool inside = rect().contains(mapFromGlobal(mouse->globalPosition().toPoint()));
    if (inside && moved.manhattanLength() < QApplication::startDragDistance()) emit tapped();
    return false;
}

void EphemerisDisplayFrame::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (_tapEnabled && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        emit tapped();
        return;
    }
    QWidget::keyPressEvent(event);
}

void EphemerisDisplayFrame::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void EphemerisDisplayFrame::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void EphemerisDisplayFrame::resizeEvent(QResizeEvent*) {
    _placeContent();
}

void EphemerisDisplayFrame::_placeContent() {
    if (!_content) return;
    // With a border of 2, a 300 by 225 box leaves 296 by 221. The mask is in the content's own
    // coordinates, so it starts at (0, 0).
    const QRect inner = rect().adjusted(_borderWidth, _borderWidth, -_borderWidth, -_borderWidth);
    _content->setGeometry(inner);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(inner.size())), kInnerRadius, kInnerRadius);
    _content->setMask(QRegion(clip.toFillPolygon().toPolygon()));
}

void EphemerisDisplayFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal half = _borderWidth / 2.0;
    const QRectF box = QRectF(rect()).adjusted(half, half, -half, -half);
    p.setBrush(_filled ? QBrush(kEphemerisFrameFill) : QBrush(Qt::NoBrush));
    p.setPen(QPen(ephemerisFrameBorder(_borderWidth), _borderWidth));
    p.drawRoundedRect(box, kOuterRadius, kOuterRadius);
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kEphemerisFrameFocus, 2));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kOuterRadius, kOuterRadius);
    }
}

EphemerisLoadingPlaceholder::EphemerisLoadingPlaceholder(QString text, QWidget* parent)
    : QWidget(parent), _text(std::move(text)) {
    setAttribute(Qt::WA_TranslucentBackground);
    _turn = new Timer(this);
    connect(_turn, &Timer::timeout, this, qOverload<>(&QWidget::update));
}

void EphemerisLoadingPlaceholder::showEvent(QShowEvent*) {
    // The timer runs only while the ring is shown, so a hidden placeholder asks for no repaints.
    _turn->startPeriodic(kEphemerisSpinnerTurnMs);
}

void EphemerisLoadingPlaceholder::hideEvent(QHideEvent*) {
    _turn->stop();
}

void EphemerisLoadingPlaceholder::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    const QFontMetricsF metrics(font);
    const qreal blockHeight = kEphemerisSpinnerSize + 16 + metrics.height();
    const qreal top = (height() - blockHeight) / 2;
    const QRectF ring(width() / 2.0 - kEphemerisSpinnerSize / 2, top, kEphemerisSpinnerSize, kEphemerisSpinnerSize);
    // The angle comes from the clock, not from counted ticks, so late ticks don't slow the ring.
    // At 250 ms the arc starts at -1440 sixteenths, a quarter turn clockwise; a full turn takes
    // one second.
    const int turn = int(Clock::instance().monotonicMs() % 1000);
    p.setPen(QPen(QColor(255, 255, 255, 0x30), 3));
    p.drawEllipse(ring.adjusted(1.5, 1.5, -1.5, -1.5));
    p.setPen(QPen(QColor(255, 255, 255, 0xD0), 3, Qt::SolidLine, Qt::RoundCap));
    // Qt's angles are in sixteenths of a degree, counter-clockwise.
    p.drawArc(ring.adjusted(1.5, 1.5, -1.5, -1.5), -turn * 360 * 16 / 1000, 100 * 16);
    p.setPen(QColor(0xBD, 0xBD, 0xBD));
    p.drawText(QRectF(0, ring.bottom() + 16, width(), metrics.height()), Qt::AlignHCenter | Qt::AlignTop, _text);
}
