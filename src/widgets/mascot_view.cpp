/*
 * Shows a picture chosen by enum value, and a line of text that cross-fades when it changes.
 * MascotView gives PreparedPicture a key and a drawing function when the mascot or the size
 * changes, and hands over the same pair when it paints. MottoView keeps the old and the new text
 * with one running progress value, from which each paint works out both opacities and offsets.
 */
#include "widgets/mascot_view.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

MascotView::MascotView(QWidget* parent) : QWidget(parent), _picture(new PreparedPicture(this, Qt::white)) { setMinimumSize(120, 120); }

void MascotView::setMascot(ServerMascot mascot) {
    // The view starts out as the crescent moon, so setting that first returns here; its picture is
    // then prepared by resizeEvent.
    if (mascot == _mascot) return;
    _mascot = mascot;
    _picture->prepare(pictureKey(), drawing());
    update();
}

bool MascotView::pictureReady() const { return _picture->ready(pictureKey()); }

QString MascotView::pictureKey() const { return QString::number(int(_mascot)); }

PreparedPicture::Draw MascotView::drawing() const {
    // Captures the mascot by value and not the widget: the function may run on the worker while
    // setMascot changes the member.
    return [mascot = _mascot](QPainter& painter, QSizeF size) { drawMascot(painter, mascot, size); };
}

void MascotView::resizeEvent(QResizeEvent*) { _picture->prepare(pictureKey(), drawing()); }

void MascotView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    _picture->paint(painter, pictureKey(), drawing());
}

void MascotView::drawMascot(QPainter& painter, ServerMascot mascot, QSizeF size) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(0.7);
    // Shapes are drawn around the centre, y downwards, in fractions of s: a 200 x 120 view gives s
    // = 96.
    const qreal s = qMin(size.width(), size.height()) * 0.8;
    painter.translate(size.width() / 2.0, size.height() / 2.0);
    // QPainter turns in degrees, clockwise when positive, so the moon's -0.7853975 radians become
    // 45 degrees counter-clockwise.
    painter.rotate(angleOf(mascot) * 180.0 / M_PI);
    const QColor white = Qt::white;
    QPen pen(white, s / 18);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    switch (mascot) {
    case ServerMascot::crescentMoon: {
        QPainterPath moon;
        moon.addEllipse(QPointF(0, 0), s * 0.42, s * 0.42);
        QPainterPath bite;
        // The bite spans -0.16 s to 0.56 s, past the disc's right edge at 0.42 s, and leaves a
        // crescent 0.26 s thick on the left.
        bite.addEllipse(QPointF(s * 0.2, -s * 0.02), s * 0.36, s * 0.36);
        painter.fillPath(moon.subtracted(bite), white);
        break;
    }
    case ServerMascot::noodles: {
        painter.setPen(pen);
        for (int i = -1; i <= 1; ++i) {
            QPainterPath noodle;
            noodle.moveTo(i * s * 0.12, -s * 0.4);
            noodle.cubicTo(i * s * 0.12 + s * 0.08, -s * 0.28, i * s * 0.12 - s * 0.08, -s * 0.16, i * s * 0.12, -s * 0.02);
            painter.drawPath(noodle);
        }
        QPainterPath bowl;
        bowl.moveTo(-s * 0.42, 0);
        bowl.lineTo(s * 0.42, 0);
        // Starts at the right end of the rim, where the line stopped, and sweeps clockwise through
        // the bottom; a positive sweep would arch over the top.
        bowl.arcTo(QRectF(-s * 0.42, -s * 0.4, s * 0.84, s * 0.8), 0, -180);
        painter.fillPath(bowl, white);
        break;
    }
    case ServerMascot::cube: {
        painter.setPen(pen);
        const qreal a = s * 0.36;
        // 0.87 is about cos 30°, which puts the six corners at nearly the same distance from the
        // centre; the three inner lines then make the hexagon a cube.
        const QPointF top(0, -a), right(a * 0.87, -a / 2), bottomRight(a * 0.87, a / 2), bottom(0, a),
            bottomLeft(-a * 0.87, a / 2), left(-a * 0.87, -a / 2), centre(0, 0);
        painter.drawPolygon(QPolygonF({top, right, bottomRight, bottom, bottomLeft, left}));
        painter.drawLine(centre, left);
        painter.drawLine(centre, right);
        painter.drawLine(centre, bottom);
        break;
    }
    case ServerMascot::recycling: {
        painter.setPen(pen);
        for (int i = 0; i < 3; ++i) {
            // Without save and restore the turns would add up to 0, 120 and 360 degrees, and the
            // third arrow would cover the first.
            painter.save();
            painter.rotate(i * 120);
            // Angles are in sixteenths of a degree: the arc runs from 100 to 180 degrees, ending
            // at the tip below, and leaves a 40 degree gap to the next arrow.
            painter.drawArc(QRectF(-s * 0.38, -s * 0.38, s * 0.76, s * 0.76), 100 * 16, 80 * 16);
            const QPointF tip(-s * 0.38, 0);
            painter.drawLine(tip, tip + QPointF(-s * 0.08, -s * 0.08));
            painter.drawLine(tip, tip + QPointF(s * 0.08, -s * 0.08));
            painter.restore();
        }
        break;
    }
    case ServerMascot::rocket: {
        QPainterPath body;
        body.moveTo(0, -s * 0.45);
        body.cubicTo(s * 0.18, -s * 0.25, s * 0.16, s * 0.1, s * 0.12, s * 0.25);
        body.lineTo(-s * 0.12, s * 0.25);
        body.cubicTo(-s * 0.16, s * 0.1, -s * 0.18, -s * 0.25, 0, -s * 0.45);
        painter.fillPath(body, white);
        // fillPath leaves the painter's brush alone, so fins and flame need it set or they would
        // not be filled.
        painter.setBrush(white);
        painter.setPen(Qt::NoPen);
        painter.drawPolygon(QPolygonF({QPointF(-s * 0.13, s * 0.05), QPointF(-s * 0.28, s * 0.32),
                                       QPointF(-s * 0.12, s * 0.25)}));
        painter.drawPolygon(QPolygonF({QPointF(s * 0.13, s * 0.05), QPointF(s * 0.28, s * 0.32),
                                       QPointF(s * 0.12, s * 0.25)}));
        painter.drawEllipse(QPointF(0, s * 0.36), s * 0.06, s * 0.09);
        break;
    }
    case ServerMascot::blurredLens: {
        // Same radius as the ellipse, so the glow reaches zero opacity just at its edge and shows
        // no rim.
        QRadialGradient glow(QPointF(0, 0), s * 0.45);
        glow.setColorAt(0.0, QColor(255, 255, 255, 230));
        glow.setColorAt(0.55, QColor(255, 255, 255, 120));
        glow.setColorAt(1.0, QColor(255, 255, 255, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(QPointF(0, 0), s * 0.45, s * 0.45);
        break;
    }
    }
}

MottoView::MottoView(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(36);
    _progress.setStartValue(0.0);
    _progress.setEndValue(1.0);
    _progress.setDuration(kDurationMs);
    connect(&_progress, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void MottoView::setMotto(const QString& motto) {
    if (motto == _motto) return;
    _previous = _motto;
    _motto = motto;
    // start() does nothing on a running animation, so a change in mid-fade has to stop it first.
    // The text that was coming in then becomes the one fading out.
    _progress.stop();
    // The first motto is simply there; only changes move.
    if (_previous.isEmpty()) {
        update();
        return;
    }
    _progress.start();
}

void MottoView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QFont large = font();
    large.setPointSizeF(large.pointSizeF() * 1.4);
    painter.setFont(large);
    painter.setPen(Qt::white);
    // A stopped animation may hold a value from mid-way, so it is read only while running; at rest
    // the motto is drawn in full.
    const double t = _progress.state() == QAbstractAnimation::Running ? _progress.currentValue().toDouble() : 1.0;
    const int lineHeight = painter.fontMetrics().height();
    // With a 20 pixel line the slide is 6: at t = 0.25 the old text is 1 pixel down at 75 %
    // opacity, the new one 4 pixels down at 25 %.
    const double slide = 0.3 * lineHeight;
    if (t < 1.0 && !_previous.isEmpty()) {
        painter.setOpacity(1.0 - t);
        painter.drawText(rect().translated(0, int(slide * t)), Qt::AlignCenter, _previous);
    }
    painter.setOpacity(t);
    painter.drawText(rect().translated(0, int(slide * (1.0 - t))), Qt::AlignCenter, _motto);
}
