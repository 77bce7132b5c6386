#pragma once

#include "device/drift_state.h"

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <optional>

// The guider window of the chart square: the recent drift of the guide star in right ascension
// (red) and declination (blue), in pixels, and the guide-star zoom position with its offset.
class GuiderWindow : public QWidget {
    Q_OBJECT
public:
    GuiderWindow(DriftState& drift, QWidget* parent = nullptr);
    void setPosition(std::optional<QPointF> zoomPosition, QPointF zoomOffset);

    // A drift word of the device (thousandths of a pixel plus 30,000) in pixels.
    static double driftPixels(double word) { return (word - 30000.0) / 1000.0; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<DriftState> _drift;
    std::optional<QPointF> _zoomPosition;
    QPointF _zoomOffset;
};
