#pragma once

#include "astronomy/catalogue_to_date.h"
#include "catalogues/bright_star_data_service.h"
#include "charts/chart_inputs.h"
#include "charts/earth_shadow.h"

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>

class ChartTextPainter;
class QPainter;

// The altitude-azimuth chart: a stereographic view 10 degrees wide about what the mount follows
// (or between the Sun and the Moon when they stand close), with its grid, horizon, crosshairs,
// bodies, catalogue objects, paths and the Earth's shadow. Built for one paint on the event loop,
// where it reads the home position; its paint reads nothing beyond its inputs, so a worker may run it.
class HorizontalPainter {
public:
    // One grid line as it is stroked: its pieces, pen and, for whole degrees on the canvas, where
    // its label goes (the label's anchor sample).
    struct GridLine {
        double value = 0.0; // azimuth in [0, 360) or altitude
        QPainterPath path;
        QColor color;
        double width = 0.0;
        QString label;
        std::optional<QPointF> labelAnchor;
    };

    HorizontalPainter(ChartInputs inputs, BrightStarList brightStars, MessierList messierObjects);

    void paint(QPainter& canvas, const QSizeF& size) const;

    double centerAz() const { return _center.azDeg; }
    double centerAlt() const { return _center.altDeg; }
    static Horizontal calculateHorizontalCenter(const ChartInputs& inputs);

    // Stereographic about the centre, the zenith up and azimuth growing to the right.
    QPointF worldToScreen(double az, double alt, const QSizeF& size) const;

    double azimuthStep() const;
    double azimuthHalfSpan() const;
    QList<GridLine> azimuthLines(const QSizeF& size) const;
    QList<GridLine> altitudeLines(const QSizeF& size) const;

    // The line of text in the top left corner; empty when there is none.
    QString coordinateText() const;
    static QString formatDMS(double value);
    // The turn of the Moon's construction (radians): a half turn from the Sun's direction for a
    // waxing Moon, a whole one for a waning Moon, which mirrors its construction.
    double calculateIlluminationAngle(bool waxing) const;
    bool catalogObjectInView(const QSizeF& size, double az, double alt) const;

private:
    bool _onCanvas(QPointF p, const QSizeF& size) const;
    GridLine _sampledLine(const QSizeF& size, double value, bool alongAltitude, double from, double to,
                          double step) const;
    double _altitudeHalfRange() const;
    void _drawGrid(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const;
    void _drawPaths(QPainter& canvas, const QSizeF& size) const;
    void _drawSelectedDSO(QPainter& canvas, const QSizeF& size) const;
    void _drawMessierObjects(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const;
    void _drawSelectedStar(QPainter& canvas, const QSizeF& size) const;
    void _drawBrightStars(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const;
    void _drawPlanetaryObjects(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const;
    void _drawHorizontalView(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const;
    void _drawCrossHair(QPainter& canvas, const QSizeF& size) const;
    void _drawMiniWorld(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const;
    void _drawSun(QPainter& canvas, QPointF point, ChartTextPainter& text, const QSizeF& size) const;
    void _drawMoon(QPainter& canvas, QPointF point, ChartTextPainter& text, const QSizeF& size) const;

    ChartInputs _in;
    BrightStarList _brightStars;
    MessierList _messierObjects;
    // Catalogue places are of J2000.0; the horizon of the inputs' date.
    CatalogueToDate _toDate;
    Horizontal _center;
    bool _homeWest;
    double _homeAz;
};
