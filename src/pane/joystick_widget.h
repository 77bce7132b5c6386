#pragma once

#include "camera_pane/joystick.h"

#include <QWidget>

#include <array>

// The pad of five buttons: four arrows round a centre button, laid out in the largest square the
// space allows. Arrows and the centre take clicks and the arrow keys, Enter and Space.
class JoystickWidget : public QWidget {
    Q_OBJECT
public:
    JoystickWidget(std::shared_ptr<PaneImagingDevice> device, QWidget* parent = nullptr);

    Joystick& joystick() { return _joystick; }
    // A locked pad is drawn disabled, its reason the tooltip.
    void setInputs(JoystickInputs inputs);
    // The buttons' places: none for a space too small to draw in.
    std::optional<QRectF> buttonRect(JoystickDirection direction) const; // none: the centre
    QSize sizeHint() const override { return {200, 200}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Joystick _joystick;
};
