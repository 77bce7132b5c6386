#pragma once

#include "astronomy/catalogue_to_date.h"
#include "catalogues/bright_star_data_service.h"
#include "charts/chart_inputs.h"
#include "charts/rise_set_horizontal_layout.h"
#include "charts/set_once.h"

#include <QPointF>
#include <QSizeF>

#include <utility>

class ChartTextPainter;
class QPainter;

// The ephemeris page's close-up of the tracked object's rise or set in altitude and azimuth: a
// 10-degree window of the horizon centred on the event, with the Sun's and the Moon's paths, the
// outlines at the event points and the info box of the event.
class RiseSetHorizontalPainter {
public:
    RiseSetHorizontalPainter(ChartInputs inputs, BrightStarList brightStars, MessierList messierObjects);

    void paint(QPainter& canvas, const QSizeF& size) const;

    double centerAz() const { return _centerAz.get(); }
    const RiseSetEvent& event() const { return _event; }
    QPointF worldToScreen(double az, double alt, const QSizeF& size) const {
        return riseSetHorizontalToScreen(az, alt, _centerAz.get(), size);
    }
    // Whether a catalogue object is near enough to the centre to be drawn.
    static bool catalogObjectInView(const QSizeF& size, double centerAz, double az, double alt);

private:
    void _drawGrid(QPainter& canvas, ChartTextPainter& text, const QSizeF& size, bool pair, bool moonFirst) const;
    void _drawPathLine(QPainter& canvas, const QSizeF& size, const QList<double>& azimuths,
                       const QList<double>& altitudes, const QColor& color, bool skipFar) const;
    void _drawSingleObjectOutline(QPainter& canvas, const QSizeF& size) const;
    void _drawDualObjectsOutline(QPainter& canvas, const QSizeF& size, bool moonFirst) const;
    void _crossHairDebug(QPainter& canvas, ChartTextPainter& text, const QSizeF& size) const;
    void _crossHairLabel(ChartTextPainter& text, const QSizeF& size) const;
    void _drawSelectedDSO(QPainter& canvas, const QSizeF& size) const;
    void _drawSelectedStar(QPainter& canvas, const QSizeF& size) const;
    void _drawMessierObjects(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const;
    void _drawBrightStars(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const;
    void _drawPlanetaryObjects(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const;
    void _drawBodies(QPainter& canvas, ChartTextPainter& text, const QSizeF& size) const;

    ChartInputs _in;
    BrightStarList _brightStars;
    MessierList _messierObjects;
    // Catalogue places are of J2000.0; the horizon of the inputs' date.
    CatalogueToDate _toDate;
    RiseSetHomeSide _home;
    RiseSetEvent _event;
    SetOnce<double> _centerAz;
};
