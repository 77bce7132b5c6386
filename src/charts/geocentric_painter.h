#pragma once

#include "charts/chart_inputs.h"

#include <QSizeF>

#include <utility>

class QPainter;

// The Earth-centred hour-angle view. Draws nothing until that view is built; it takes no catalogue lists.
class GeocentricPainter {
public:
    explicit GeocentricPainter(ChartInputs inputs) : _in(std::move(inputs)) {}

    void paint(QPainter&, const QSizeF&) const {}

private:
    ChartInputs _in;
};
