#pragma once

#include "astronomy/catalogue_to_date.h"
#include "catalogues/bright_star_data_service.h"
#include "charts/chart_inputs.h"
#include "charts/rise_set_equatorial_layout.h"
#include "charts/set_once.h"

#include <QPointF>
#include <QSizeF>

class ChartTextPainter;
class QPainter;

// The ephemeris page's close-up of the tracked object's rise or set in right ascension and
// declination: centred on the point of the horizon where the event's declination crosses it, north
// to the left and east down on the rising side, turned by a half turn on the setting side, and
// about the nearer pole within ten degrees of it. Built on the event loop, where it reads the home
// position and settles its centre; its paint reads nothing beyond its inputs, so a worker may run it.
class RiseSetEquatorialPainter {
public:
    RiseSetEquatorialPainter(ChartInputs inputs, BrightStarList brightStars, MessierList messierObjects);

    void paint(QPainter& canvas, const QSizeF& size) const;

    double centerRA() const { return _centerRA.get(); }
    double centerDec() const { return _centerDec.get(); }
    bool isSetSide() const { return _frame.setSide(); }
    const RiseSetEquatorialFrame& frame() const { return _frame; }
    QPointF worldToScreen(const QSizeF& size, double dec, double raHours) const {
        return _frame.toScreen(dec, raHours, size);
    }

private:
    void _drawGrid(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const;
    void _drawPolarGrid(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const;
    void _drawPaths(QPainter& canvas, const QSizeF& size) const;
    void _drawHorizonLine(QPainter& canvas, const QSizeF& size) const;
    void _crossHairDebug(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const;
    void _crossHairLabels(const QSizeF& size, ChartTextPainter& text) const;
    void _drawSelectedDSO(QPainter& canvas, const QSizeF& size) const;
    void _drawSelectedStar(QPainter& canvas, const QSizeF& size) const;
    void _drawMessierObjects(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const;
    void _drawBrightStars(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const;
    void _drawPlanetaryObjects(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const;
    void _drawSingleObjectOutline(QPainter& canvas, bool isMoon, bool isRise, const QSizeF& size) const;
    void _drawDualObjectsOutline(QPainter& canvas, bool isRise, const QSizeF& size) const;
    void _drawEquatorialView(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const;

    ChartInputs _in;
    BrightStarList _brightStars;
    MessierList _messierObjects;
    // Catalogue places are of J2000.0; the grid and the horizon of the inputs' date.
    CatalogueToDate _toDate;
    RiseSetEquatorialHome _home;
    RiseSetEquatorialFrame _frame;
    SetOnce<double> _centerRA;
    SetOnce<double> _centerDec;
};
