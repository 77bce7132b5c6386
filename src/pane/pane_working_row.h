#pragma once

#include "camera_pane/camera_pane_controller.h"
#include "charts/chart_inputs.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class JoystickWidget;
class QVariantAnimation;

// What the pane's sky chart is drawn from, by the chart's input names.
ChartInputs paneChartInputs(const PaneChartFigures& figures, const DateTime& now);

// The square of the working row: a 1-px frame with 10-px corners round its content (the zoomed
// view, the guider window or the sky chart), clipped to 9-px corners, cross-fading for 300 ms when
// the content changes.
class ChartSquare : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 300;

    ChartSquare(CameraPaneController& pane, QWidget* parent = nullptr);
    std::optional<ChartSquareContent> content() const { return _content; }
    bool fading() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void placeContent();

    CameraPaneController& _pane;
    std::optional<ChartSquareContent> _content;
    QPointer<QWidget> _view;
    QWidget* _fadeLayer;
    QImage _previous;
    double _fade = 0; // the previous content's opacity
    QVariantAnimation* _animation;
};

// The pane's working row while no panel is open: the chart square and the joystick, 8 px apart,
// the square on the left while the pane is flipped.
class PaneWorkingRow : public QWidget {
    Q_OBJECT
public:
    PaneWorkingRow(CameraPaneController& pane, QWidget* parent = nullptr);
    ChartSquare* chartSquare() const { return _square; }
    JoystickWidget* joystick() const { return _joystick; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow();
    void place();

    CameraPaneController& _pane;
    ChartSquare* _square;
    JoystickWidget* _joystick;
};
