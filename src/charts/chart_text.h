#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <map>

#include "widgets/colour_opacity.h"

class QPainter;
struct ChartLabel;

// A grid label: whole degrees, rounded half away from zero, and the degree sign.
QString degreeLabel(double value);

// The single-line labels of one paint, fonts by pixel size. A label is placed by the side of its
// measured box that `alignment` names on the anchor: left, right or centre across, top, bottom or
// centre down (AlignLeft | AlignBottom puts its bottom left corner there). Made once per paint and
// shared by the layers of that paint.
class ChartTextPainter {
public:
    explicit ChartTextPainter(QPainter& canvas) : _canvas(canvas) {}

    void draw(const QString& text, QPointF anchor, Qt::Alignment alignment, double pixelSize, const QColor& color,
              bool bold = false);

private:
    struct Face {
        QFont font;
        QFontMetricsF metrics;
    };
    // Resolving a font's metrics is the dear part of a label, so each size is resolved once.
    const Face& _face(double pixelSize, bool bold);

    QPainter& _canvas;
    std::map<std::pair<int, bool>, Face> _faces;
};

// Draws labels a paint on a worker left behind, each under the transform it was placed with.
void drawChartLabels(QPainter& canvas, const QList<ChartLabel>& labels);
