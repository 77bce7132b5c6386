#pragma once

#include "astronomy/catalogue_to_date.h"
#include "browser/finder_chart_inputs.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <utility>

class QPainter;

// One picture of the finder chart: a stereographic view 10° across the canvas width around
// (centerRA hours, centerDec degrees), north to the left and east down. Immutable apart from its
// projection memo; the chart view makes a new one for every rebuild and every tap.
class StarChartPainter {
public:
    static constexpr double kFieldOfViewDeg = 10.0;
    // A point on the far side of the sphere lands here, off every canvas.
    static constexpr QPointF kFarSide{-1000.0, -1000.0};

    StarChartPainter(double centerRA, double centerDec, FinderChartInputs inputs);

    void paint(QPainter& canvas, const QSizeF& size) const;
    bool shouldRepaint(const StarChartPainter& oldPainter) const;

    double centerRA() const { return _centerRA; }
    double centerDec() const { return _centerDec; }
    const FinderChartInputs& inputs() const { return _in; }
    // A catalogue place (J2000.0) in the chart's frame, that of the inputs' instant.
    RaDec catalogPlace(double ra, double dec) const;

    // Memoised per canvas size; points that agree to 3 decimals share one position.
    QPointF worldToScreen(const QSizeF& size, double ra, double dec) const;
    bool catalogObjectInView(const QSizeF& size, double ra, double dec) const;
    double angularSeparationDeg(double ra, double dec) const;
    bool poleInView() const;
    double raHalfSpanHours() const;

    // The grid's lines: right ascensions of the meridians and declinations of the circles.
    struct GridPlan {
        double decLow = 0, decHigh = 0;
        QList<double> majorMeridians, minorMeridians;
        QList<std::pair<double, double>> decCircles; // declination, stroke width
    };
    GridPlan gridPlan() const;

    // The visible part of a segment, cut at the canvas edges.
    static QList<QPointF> findScreenIntersections(QPointF p1, QPointF p2, const QSizeF& size);
    static QString formatRA(double hours);
    static QString formatDec(double degrees);
    // The orientation globe's centre dot and whether it is filled (the centre on the near half).
    std::pair<QPointF, bool> miniWorldDot(const QSizeF& size) const;
    // The lit limb's position angle of the Moon, radians from north through east.
    double illuminationAngle() const;

    double projectedRadius(const QSizeF& size, double ra, double dec, double angularRadius) const;
    // The projection when it lies within 50 px of the canvas.
    std::optional<QPointF> getObjectPosition(const QSizeF& size, double ra, double dec) const;
    // Hit-test positions in list (or map) order: the index into the list and the point.
    QList<std::pair<int, QPointF>> getSelectableStarPositions(const QSizeF& size) const;
    QList<std::pair<int, QPointF>> getMessierPositions(const QSizeF& size) const;
    QList<std::pair<TrackedObject, QPointF>> getPlanetaryPositions(const QSizeF& size) const;

    struct PlanetStyle {
        const char* label;
        unsigned argb;
        double sizeFactor;
    };
    static std::optional<PlanetStyle> planetStyle(TrackedObject planet);
    static double starDotRadius(double magnitude);
    static bool starHasLabel(const BrightStar& star);
    // The Moon's lit percentage, rounded; under 16 the Moon is drawn thin.
    static int moonPercentage(double phase);

private:
    // A catalogue's records in view, as the list's index and the point.
    template <typename Records>
    QList<std::pair<int, QPointF>> _cataloguePositions(const QSizeF& size, const Records* records) const;
    // A catalogue record's point, when its place of date is in view and the point within 50 px.
    std::optional<QPointF> _cataloguePoint(const QSizeF& size, double ra, double dec) const;
    void drawGrid(QPainter& canvas, const QSizeF& size) const;
    void drawRaMeridian(QPainter& canvas, const QSizeF& size, double ra, double decLow, double decHigh) const;
    void drawDecCircle(QPainter& canvas, const QSizeF& size, double dec, double halfSpan, double step,
                       bool fullSky) const;
    void drawHorizonLine(QPainter& canvas, const QSizeF& size) const;
    void drawConstellationLines(QPainter& canvas, const QSizeF& size) const;
    void drawFOVIndicator(QPainter& canvas, const QSizeF& size) const;
    void drawBrightStars(QPainter& canvas, const QSizeF& size) const;
    void drawMessierObjects(QPainter& canvas, const QSizeF& size) const;
    void drawCelestialObjects(QPainter& canvas, const QSizeF& size) const;
    void drawMoon(QPainter& canvas, QPointF centre, double radius, int percentage, bool thin, double cosI,
                  double chi) const;
    void drawSun(QPainter& canvas, QPointF centre, double radius) const;
    void drawCoordinateDisplay(QPainter& canvas) const;
    void drawMiniWorld(QPainter& canvas, const QSizeF& size) const;

    double _centerRA;
    double _centerDec;
    FinderChartInputs _in;
    std::optional<CatalogueToDate> _toDate;
    mutable QSizeF _memoSize{-1, -1};
    mutable QHash<QString, QPointF> _memo;
};
