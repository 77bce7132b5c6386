#pragma once

#include "catalogues/bright_star_data_service.h"
#include "charts/chart_inputs.h"

#include <QSizeF>

#include <utility>

class QPainter;

// The right-ascension and declination chart about the tracked object. Draws nothing until that chart is built; the hub
// already hands it its inputs and lists.
class EquatorialPainter {
public:
    EquatorialPainter(ChartInputs inputs, BrightStarList brightStars, MessierList messierObjects)
        : _in(std::move(inputs)), _brightStars(std::move(brightStars)), _messierObjects(std::move(messierObjects)) {}

    void paint(QPainter&, const QSizeF&) const {}

private:
    ChartInputs _in;
    BrightStarList _brightStars;
    MessierList _messierObjects;
};
