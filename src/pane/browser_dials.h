#pragma once

#include <QVariantAnimation>
#include <QWidget>

// The hour-angle and declination gauges side by side; each swings to a new value over 500 ms
// with an ease-out curve, and a new dial shows its first values at once.
class BrowserDials : public QWidget {
public:
    BrowserDials(double hourAngle, double latitude, double declination, QWidget* parent = nullptr);

    void setValues(double hourAngle, double latitude, double declination);
    double shownHourAngle() const { return _shownHa; }
    double shownDeclination() const { return _shownDec; }
    static constexpr int kAnimationMs = 500;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _animate(QVariantAnimation& animation, double from, double to);

    double _targetHa, _targetDec;
    double _shownHa, _shownDec;
    double _latitude;
    QVariantAnimation _haAnimation, _decAnimation;
};
