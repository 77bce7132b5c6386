#pragma once

#include "focus/autofocus_controller.h"

#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

class QPainter;

// The quality indicator, centred in its square: a green dot (great), an amber ring with a dot
// (close), or an orange ring that grows with the distance from focus (out).
struct FocusQualityPainter {
    FocusQuality quality = FocusQuality::out;
    std::optional<double> ratio;
    double closeRatio = 1.3;

    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const FocusQualityPainter& old) const { return old.quality != quality || old.ratio != ratio; }
};

// The samples of a run with their fitted parabola, the chosen best step and the current position,
// in the plot rectangle.
struct VCurvePainter {
    std::vector<AutoFocusSample> samples;
    std::optional<AutoFocusFit> fit;
    int position = 0;
    std::optional<int> targetStep;
    std::optional<AutoFocusSample> bestSample;

    void paint(QPainter& painter, const QRectF& plot) const;
};

// The live readings, oldest on the left, with the best of them as a dashed line.
struct LiveTrailPainter {
    std::vector<double> values;
    bool higherIsBetter = false;

    void paint(QPainter& painter, const QRectF& plot) const;
};
