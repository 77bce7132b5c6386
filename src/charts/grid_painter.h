#pragma once

#include "charts/chart_inputs.h"
#include "platform/change_notifier.h"

#include <QList>
#include <QPointer>
#include <QSizeF>

class QPainter;

// The one sky chart that hosts place: it holds the inputs of every view and, on each paint, builds
// the painter of its display mode and lets it draw on the same canvas and size. It draws nothing of
// its own (no background, clipping or frame: the host gives those) and keeps no state beyond its
// repaint triggers.
class GridPainter {
public:
    // Obtains the bright-star service (starting its load on first use), gathers the repaint
    // triggers, then obtains the Messier service (starting that load on first use).
    explicit GridPainter(ChartInputs inputs);

    void paint(QPainter& canvas, const QSizeF& size) const;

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
