#pragma once

#include "browser/stars_panel_model.h"

#include <QFrame>

class PanelTextButton;
class QLabel;
class StarChartWidget;
class StartStopButton;

// The camera pane's stars panel: the chosen object's name (a tap re-centres the chart on it), the
// sidereal time, the start/stop button, and the finder chart below.
class StarsView : public QFrame {
    Q_OBJECT
public:
    static constexpr int kHeight = 220;

    StarsView(StarsPanelModel::Inputs inputs, StarsPanelModel::Callbacks callbacks, ObjectPanelGuards guards,
              QWidget* parent = nullptr);

    // A rebuild of the pane.
    void setInputs(StarsPanelModel::Inputs inputs);

    StarsPanelModel& model() { return *_model; }
    StarChartWidget& chart() { return *_chart; }
    PanelTextButton& objectButton() { return *_objectButton; }
    StartStopButton& trackingButton() { return *_trackingButton; }
    QString lstText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    StarsPanelModel* _model;
    PanelTextButton* _objectButton;
    QLabel* _lstLabel;
    StartStopButton* _trackingButton;
    StarChartWidget* _chart;
};
