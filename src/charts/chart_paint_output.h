#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QTransform>

// One label of a chart, as its paint placed it.
struct ChartLabel {
    QString text;
    QPointF anchor;
    Qt::Alignment alignment;
    double pixelSize = 0.0;
    QColor color;
    bool bold = false;
    QTransform transform;
};

// What a chart paint on a worker leaves for the event loop while this object lives on that
// thread: its debug lines, and its labels, which the event loop draws over the finished image
// (glyphs drawn off the event loop's thread cost many times more). On the event loop itself, with
// no collector, lines go straight to the debug log and labels straight to the canvas.
class ChartPaintOutput {
public:
    ChartPaintOutput();
    ~ChartPaintOutput();
    ChartPaintOutput(const ChartPaintOutput&) = delete;
    ChartPaintOutput& operator=(const ChartPaintOutput&) = delete;

    QStringList log;
    QList<ChartLabel> labels;

private:
    ChartPaintOutput* _previous;
};

void chartLog(const QString& line);
// True when a collector on this thread took the label.
bool deferChartLabel(const ChartLabel& label);
