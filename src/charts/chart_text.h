#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <map>

#include "charts/chart_paint_output.h"
#include "widgets/colour_opacity.h"

class QPainter;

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

    // The box a label would take.
    QRectF measure(const QString& text, QPointF anchor, Qt::Alignment alignment, double pixelSize, bool bold = false);
    // A box that labels placed by drawClear keep off, such as a body's disc.
    void keepClear(const QRectF& box);
    // One place a block of labels may go: the top corner `alignment` names (left or right) at anchor.
    struct Spot {
        QPointF anchor;
        Qt::Alignment alignment;
    };
    // Draws the lines one under another, lineStep apart, at the first spot where the block meets no
    // label drawn so far in this paint and no box kept clear; at the first spot when every one does.
    void drawClear(const QStringList& lines, const QList<Spot>& spots, double lineStep, double pixelSize,
                   const QColor& color);
    // Spots beside a mark at p, right then left, ever farther out, for a block whose first line's
    // top is `up` above the mark.
    static QList<Spot> spotsBeside(QPointF p, double up);
    // Draws the label unless it meets a label drawn so far in this paint or a box kept clear.
    bool drawIfClear(const QString& text, QPointF anchor, Qt::Alignment alignment, double pixelSize,
                     const QColor& color, bool bold = false);
    // While holding, draw() keeps its labels back: catalogue names, which give way to the labels
    // drawn after them. drawHeld() then draws, in the order they came, those that meet nothing drawn
    // or kept clear by then, and drops the others.
    void hold(bool holding) { _holding = holding; }
    void drawHeld();

private:
    struct Face {
        QFont font;
        QFontMetricsF metrics;
    };
    // Resolving a font's metrics is the dear part of a label, so each size is resolved once.
    const Face& _face(double pixelSize, bool bold);

    QPainter& _canvas;
    std::map<std::pair<int, bool>, Face> _faces;
    QList<QRectF> _taken; // in device coordinates
    bool _holding = false;
    QList<ChartLabel> _held;
};

// Draws labels a paint on a worker left behind, each under the transform it was placed with.
void drawChartLabels(QPainter& canvas, const QList<ChartLabel>& labels);
