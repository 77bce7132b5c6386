#include "charts/grid_painter.h"

#include "catalogues/bright_star_data_service.h"
#include "catalogues/messier_data_service.h"
#include "charts/equatorial_painter.h"
#include "charts/geocentric_painter.h"
#include "charts/horizontal_painter.h"
#include "charts/rise_set_equatorial_painter.h"
#include "charts/rise_set_horizontal_painter.h"
#include "charts/telescope_cone_animation.h"
#include "charts/zoom_painter.h"

GridPainter::GridPainter(ChartInputs inputs) : _in(std::move(inputs)) {
    _triggers.append(&BrightStarDataService::instance().changes());
    if (_in.telescopeCone) _triggers.append(_in.telescopeCone.data());
    MessierDataService::instance();
}

ChartInputs GridPainter::geocentricInputs(ChartInputs in) {
    for (std::optional<double>* hourAngle :
         {&in.mercuryHA, &in.venusHA, &in.marsHA, &in.jupiterHA, &in.saturnHA, &in.uranusHA, &in.neptuneHA}) {
        if (!*hourAngle) *hourAngle = 0.0;
    }
    return in;
}

void GridPainter::paint(QPainter& canvas, const QSizeF& size) const {
    const MessierList messier =
        _in.messierObjects ? _in.messierObjects : MessierDataService::instance().messierObjects();
    const BrightStarList stars = BrightStarDataService::instance().brightStars();
    switch (_in.displayMode) {
    case DisplayMode::zoom:
        ZoomPainter(_in, stars, messier).paint(canvas, size);
        break;
    case DisplayMode::equatorial:
        EquatorialPainter(_in, stars, messier).paint(canvas, size);
        break;
    case DisplayMode::horizontal:
        HorizontalPainter(_in, stars, messier).paint(canvas, size);
        break;
    case DisplayMode::riseSet:
        if (_in.isEquatorialRiseSet)
            RiseSetEquatorialPainter(_in, stars, messier).paint(canvas, size);
        else
            RiseSetHorizontalPainter(_in, stars, messier).paint(canvas, size);
        break;
    case DisplayMode::geocentric:
        GeocentricPainter(geocentricInputs(_in)).paint(canvas, size);
        break;
    }
}
