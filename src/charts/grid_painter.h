#pragma once

#include "charts/chart_inputs.h"
#include "charts/chart_paint_output.h"
#include "platform/change_notifier.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QSizeF>
#include <QStringList>

#include <functional>

class QPainter;

// The view of one paint, built on the event loop from a chart and the catalogue services. Painting
// it reads nothing else, so a worker can run it on its own copy.
using ChartView = std::function<void(QPainter& canvas, const QSizeF& size)>;

// One chart painted into an image on a worker, with what it left for the event loop.
struct RenderedChart {
    QImage image;
    QStringList log;
    QList<ChartLabel> labels;
};

// On a worker: paints a view into a transparent image of `pixelSize` that shows
// `pixelSize / devicePixelRatio` logical pixels, reusing `recycled` when it has that size.
RenderedChart renderChart(const ChartView& view, QSize pixelSize, qreal devicePixelRatio, QImage recycled = {});
// On the event loop: draws the labels over the image and adds the lines to the debug log.
void finishChart(RenderedChart& rendered);

// The one sky chart that hosts place: it holds the inputs of every view and, on each paint, builds
// the painter of its display mode and lets it draw on the same canvas and size. It draws nothing of
// its own (no background, clipping or frame: the host gives those) and keeps no state beyond its
// repaint triggers.
class GridPainter {
public:
    // Obtains the bright-star service (starting its load on first use), gathers the repaint
    // triggers, then obtains the Messier service (starting that load on first use).
    explicit GridPainter(ChartInputs inputs);

    // Builds the view of the display mode and paints it at once.
    void paint(QPainter& canvas, const QSizeF& size) const;
    ChartView buildView() const;

    const ChartInputs& inputs() const { return _in; }
    // The host repaints when any of these notifies: the bright-star load counter, and the
    // telescope cone when one is given. One that has gone is null.
    const QList<QPointer<ChangeNotifier>>& repaintTriggers() const { return _triggers; }

    // What the geocentric view is given: an absent planet hour angle reads 0 h.
    static ChartInputs geocentricInputs(ChartInputs inputs);

private:
    ChartInputs _in;
    QList<QPointer<ChangeNotifier>> _triggers;
};
