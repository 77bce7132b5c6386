#pragma once

#include "astronomy/coordinates.h"
#include "catalogues/bright_star_data_service.h"
#include "charts/chart_inputs.h"

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>

class ChartTextPainter;
class QPainter;

// The right-ascension and declination chart: a stereographic view about ten degrees wide round the
// tracked object, north to the left and east down, turned by a half turn when the object stands
// west of the meridian. Right ascensions in hours, declinations and sizes in degrees, screen
// values in logical pixels with y down. Built on the event loop, where it reads the home position;
// its paint reads nothing beyond its inputs, so a worker may run it.
class EquatorialPainter {
public:
    // A right-ascension label of the right edge and the height it stands at.
    struct RaLabel {
        QString text;
        double y = 0.0;
    };

    // The Moon's drawing values: its percentage, thin below 16 %, waxing, the phase angle and
    // the turn of the disc (radians) that puts its lit limb toward the Sun.
    struct MoonPhase {
        int percent = 0;
        bool thin = false;
        bool waxing = false;
        double phaseAngle = 0.0;
        double brightLimbAngle = 0.0;
        double rotation = 0.0;
    };

    // The nominal diameter in degrees that sets a planet's drawn size on this chart; 0.005 for
    // any other key.
    static double planetDiameter(TrackedObject planet);

    EquatorialPainter(ChartInputs inputs, BrightStarList brightStars, MessierList messierObjects);

    void paint(QPainter& canvas, const QSizeF& size) const;

    double centerRA() const { return _center.raHours; }
    double centerDec() const { return _center.decDeg; }
    // True when the chart is turned: the target stands west of the meridian.
    bool isWest() const { return _west; }

    // The centre by the first rule that applies; `homeRA` is where home stands at the inputs' time.
    static RaDec calculateEquatorialCenter(const ChartInputs& inputs, double homeRA);
    // The right ascension whose hour angle orients the chart and places the globe's dot.
    static double targetRA(const ChartInputs& inputs, double homeRA);
    // West when the target's hour angle, folded into [-12, 12], is above 0.
    static bool checkMeridianFlip(const ChartInputs& inputs, double homeRA);

    QPointF worldToScreen(double dec, double raHours, const QSizeF& size) const;
    double pixelsPerDegree(double raHours, double dec, const QSizeF& size) const;
    double projectedRadius(double raHours, double dec, double diameter, const QSizeF& size) const;
    double angularSeparationDeg(double raHours, double dec) const;
    bool catalogObjectInView(double raHours, double dec, const QSizeF& size) const;

    QList<RaLabel> raLabels(const QSizeF& size) const;
    // The horizon where it lies on the chart, with its crossings of the edges, in drawing order.
    QList<QPointF> horizonPoints(const QSizeF& size) const;
    // What one horizon segment contributes: its crossings of x = 0, x = W, y = 0 and y = H that lie
    // on the segment and the chart, then its ends that lie on the chart.
    static QList<QPointF> findScreenIntersections(QPointF p, QPointF q, const QSizeF& size);
    // The globe's dot: its centre and whether it is on the near side.
    std::pair<QPointF, bool> miniWorldDot(const QSizeF& size) const;

    // The lines of the top-left text; empty when there is none.
    QStringList coordinateLines() const;
    MoonPhase moonPhase() const;

    // Every part floored and two digits: 05h 35m 17s, the value folded into [0, 24) first.
    static QString formatRA(double hours);
    // The sign, then degrees, minutes and seconds floored and two digits: -05° 23' 25".
    static QString formatDec(double degrees);

private:
    bool _onChart(QPointF p, const QSizeF& size) const;
    void _drawGrid(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const;
    void _drawHourCircles(QPainter& canvas, const QSizeF& size) const;
    void _drawParallels(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const;
    void _drawPaths(QPainter& canvas, const QSizeF& size) const;
    void _drawSelectedDSO(QPainter& canvas, const QSizeF& size) const;
    void _drawMessierObjects(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const;
    void _drawSelectedStar(QPainter& canvas, const QSizeF& size) const;
    void _drawBrightStars(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const;
    void _drawPlanetaryObjects(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const;
    void _drawEquatorialView(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const;
    void _drawSun(QPainter& canvas, QPointF point, const QSizeF& size, ChartTextPainter& text) const;
    void _drawMoon(QPainter& canvas, QPointF point, const QSizeF& size, ChartTextPainter& text) const;
    void _drawHorizonLine(QPainter& canvas, const QSizeF& size) const;
    void _drawMiniWorld(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const;
    void _paintCoordinateInfo(ChartTextPainter& text) const;
    // Points more than this far from the centre land outside the grid's sampling margins.
    double _cosReach(const QSizeF& size, double margin) const;

    ChartInputs _in;
    BrightStarList _brightStars;
    MessierList _messierObjects;
    double _homeRA;
    double _homeHA;
    bool _homeWest;
    RaDec _center;
    double _sinCenterDec;
    double _cosCenterDec;
    bool _west;
};
