#pragma once

#include "catalogues/bright_star_data_service.h"
#include "charts/chart_inputs.h"
#include "charts/earth_shadow.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>

class ChartTextPainter;
class QPainter;

// One visible star of the zoom chart with its place.
struct ZoomStarPos {
    BrightStar star;
    double az = 0.0;
    double alt = 0.0;
};

// The stars around the zoom chart's centre from the last search, shared by every zoom chart: a
// repaint with the same star list (by identity), sidereal time, latitude and centre reuses them.
class ZoomVisibleStars {
public:
    static ZoomVisibleStars& instance();
    static void resetForTests();

    QList<ZoomStarPos> find(const BrightStarList& stars, double lst, double latitude, double centerAz,
                            double centerAlt);
    // How many searches ran since start; a reused result is no search.
    int searches() const { return _searches; }

private:
    BrightStarList _stars;
    double _lst = 0.0;
    double _latitude = 0.0;
    double _centerAz = 0.0;
    double _centerAlt = 0.0;
    QList<ZoomStarPos> _result;
    int _searches = 0;
};

// The close-up chart of the camera pane: one degree of azimuth by one degree of altitude about the
// tracked object, with the grid, crosshair, stars, catalogue symbols, planets, the Sun and the Moon
// at their true sizes and the Earth's shadow. Built for one paint on the event loop, where it finds
// its centre and visible stars; its paint reads nothing beyond them, so a worker may run it.
class ZoomPainter {
public:
    struct AzimuthLine {
        double azimuth = 0.0; // [0, 360)
        double x = 0.0;
        QColor color;
        double width = 0.0;
        QString label; // whole degrees only
    };

    struct AltitudeLine {
        double altitude = 0.0;
        double y = 0.0;
        QString label; // whole degrees only
    };

    // How a bright star is marked, from its magnitude and name.
    struct StarMark {
        double radius = 0.0;
        int alpha = 0;
        bool glow = false;
        bool labelled = false;
    };

    ZoomPainter(ChartInputs inputs, BrightStarList brightStars, MessierList messierObjects);

    void paint(QPainter& canvas, const QSizeF& size) const;

    double centerAz() const { return _center.azDeg; }
    double centerAlt() const { return _center.altDeg; }
    static Horizontal calculateZoomCenter(const ChartInputs& inputs);

    // One degree spans the whole width and the whole height.
    QPointF worldToScreen(const QSizeF& size, double az, double alt) const;

    QList<AzimuthLine> azimuthLines(const QSizeF& size) const;
    QList<AltitudeLine> altitudeLines(const QSizeF& size) const;
    static StarMark starMark(const BrightStar& star);
    // The Az and Alt lines of the top left corner; none before the first positions are known.
    std::optional<QStringList> centreTexts() const;

    // Right ascension (hours) and declination of an alt-az place, without refraction.
    static RaDec calculateAltAzToRADec(double az, double alt, double lst, double latitude);
    // The cheap window of 1.375 degrees about the centre's equatorial place.
    static bool starNearEquatorialCenter(const BrightStar& star, const RaDec& center);

private:
    bool _onCanvas(QPointF p, const QSizeF& size) const;
    void _drawGrid(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const;
    void _drawBrightStars(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const;
    void _drawZoomedView(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const;
    void _drawDSO(QPainter& canvas, const QSizeF& size) const;
    void _drawSelectedStar(QPainter& canvas, const QSizeF& size) const;
    void _drawMessierObjects(QPainter& canvas, const QSizeF& size) const;
    void _drawPlanetaryObjects(QPainter& canvas, const QSizeF& size) const;
    void _drawSun(QPainter& canvas, QPointF point, const QSizeF& size) const;
    void _drawMoon(QPainter& canvas, QPointF point, const QSizeF& size) const;

    ChartInputs _in;
    MessierList _messierObjects;
    Horizontal _center;
    QList<ZoomStarPos> _visibleStars;
};
