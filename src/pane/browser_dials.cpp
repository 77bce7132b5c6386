/*
 * Shows two gauges in one widget and animates them. setValues records the newest values as targets
 * and starts an animation for each angle that changed; the animations write the shown values and
 * ask for a repaint, and paintEvent draws from the shown values alone. Latitude has no animation
 * and takes effect at the next repaint.
 */
#include "pane/browser_dials.h"

#include "charts/browser_dial_painter.h"

#include <QPainter>

BrowserDials::BrowserDials(double hourAngle, double latitude, double declination, QWidget* parent)
    : QWidget(parent), _targetHa(hourAngle), _targetDec(declination), _shownHa(hourAngle), _shownDec(declination),
      _latitude(latitude) {
    setObjectName(QStringLiteral("skyBrowserDials"));
    setMinimumHeight(48);
    for (QVariantAnimation* animation : {&_haAnimation, &_decAnimation}) {
        animation->setDuration(kAnimationMs);
        animation->setEasingCurve(QEasingCurve::OutCubic);
    }
    connect(&_haAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _shownHa = v.toDouble();
        update();
    });
    connect(&_decAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _shownDec = v.toDouble();
        update();
    });
}

// The stop is needed because start() does nothing on a running animation. Callers pass the shown
// value as the start, so a change in mid-swing carries on without a jump.
void BrowserDials::_animate(QVariantAnimation& animation, double from, double to) {
    animation.stop();
    animation.setStartValue(from);
    animation.setEndValue(to);
    animation.start();
}

void BrowserDials::setValues(double hourAngle, double latitude, double declination) {
    const bool latitudeMoved = latitude != _latitude;
    _latitude = latitude;
    // Compared with the target, not the shown value, so repeating the same value during a swing
    // does not restart it.
    if (hourAngle != _targetHa) {
        _targetHa = hourAngle;
        _animate(_haAnimation, _shownHa, hourAngle);
    }
    if (declination != _targetDec) {
        _targetDec = declination;
        _animate(_decAnimation, _shownDec, declination);
    }
    if (latitudeMoved) update();
}

void BrowserDials::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double half = (width() - 4) / 2.0;
    const QSizeF size(half, height());
    HourAngleClockPainter(_shownHa, _latitude).paint(painter, size);
    painter.translate(half + 4, 0);
    DeclinationClockPainter(_shownDec).paint(painter, size);
}
