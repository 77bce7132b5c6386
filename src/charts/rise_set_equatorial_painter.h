#pragma once

#include "catalogues/bright_star_data_service.h"
#include "charts/chart_inputs.h"

#include <QSizeF>

#include <utility>

class QPainter;

// The ephemeris page's close-up of the tracked object's rise or set in right ascension and declination. The planner
// draws it; until then it draws nothing.
class RiseSetEquatorialPainter {
public:
    RiseSetEquatorialPainter(ChartInputs inputs, BrightStarList brightStars, MessierList messierObjects)
        : _in(std::move(inputs)), _brightStars(std::move(brightStars)), _messierObjects(std::move(messierObjects)) {}

    void paint(QPainter&, const QSizeF&) const {}

private:
    ChartInputs _in;
    BrightStarList _brightStars;
    MessierList _messierObjects;
};
