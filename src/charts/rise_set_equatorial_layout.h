#pragma once

#include "astronomy/coordinates.h"
#include "charts/chart_inputs.h"
#include "charts/rise_set_horizontal_layout.h"

#include <QList>
#include <QLineF>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <cmath>
#include <optional>
#include <utility>

// The decisions of the rise/set close-up in right ascension and declination, as values: which event
// and side the chart shows, where its centre lies, the two projections, the horizon's fit and its
// clipping, the grid's steps and labels and the rows of its info box. Right ascensions in hours,
// other angles in degrees, screen values in logical pixels with y down; the centre point is
// (W/2, 0.78 H). Nothing here keeps state, logs or throws.

// Where the home position stands; the chart asks the mount notifiers for it once per build.
struct RiseSetEquatorialHome {
    bool west = false;
    double raHours = 0.0; // the home position's right ascension at the inputs' sidereal time
    double haHours = -6.0;
};

struct RiseSetEquatorialCentre {
    double raHours = 0.0;
    double decDeg = 0.0;
    bool setSide = false;
};

// The Sun and the Moon drawn as a pair: close in declination, right ascension and elongation.
bool riseSetEquatorialDualMode(const ChartInputs& in);

// The hour angle of the geometric horizon crossing for a declination, hours in [0, 12].
double riseSetHorizonHourAngle(double latitude, double dec);

RiseSetEquatorialCentre riseSetEquatorialCentre(const ChartInputs& in, const RiseSetEquatorialHome& home);

// The chart's projection about its centre: stereographic within 80 degrees of the equator, else
// azimuthal equidistant about the nearer pole.
class RiseSetEquatorialFrame {
public:
    static constexpr double kFarSideMarker = -1000.0;

    RiseSetEquatorialFrame() = default;
    RiseSetEquatorialFrame(RiseSetEquatorialCentre centre, double lst);

    double centerRA() const { return _centre.raHours; }
    double centerDec() const { return _centre.decDeg; }
    bool setSide() const { return _centre.setSide; }
    double lst() const { return _lst; }
    bool polar() const { return std::abs(_centre.decDeg) > 80; }

    QPointF toScreen(double dec, double raHours, const QSizeF& size) const {
        return polar() ? toScreenPolar(dec, raHours, size) : toScreenStereo(dec, raHours, size);
    }
    QPointF toScreenStereo(double dec, double raHours, const QSizeF& size) const;
    QPointF toScreenPolar(double dec, double raHours, const QSizeF& size) const;
    // The screen point of the nearer pole in the polar view.
    QPointF polePoint(const QSizeF& size) const;
    // The screen distance of half a degree north, per degree; 0 where it vanishes.
    double pixelsPerDegree(const QSizeF& size, double raHours, double dec) const;
    // Great-circle distance from the centre.
    double separationFromCentre(double raHours, double dec) const;
    // Whether a catalogue object is near enough to the centre to be drawn.
    bool catalogObjectInView(const QSizeF& size, double raHours, double dec) const;
    // The cosine of the largest angle from the centre at which a point can land within `margin`
    // pixels of the chart in the stereographic view; points farther off need no projection.
    double stereoCosReach(const QSizeF& size, double margin) const;
    double sinCenterDec() const { return _sinDec; }
    double cosCenterDec() const { return _cosDec; }

private:
    RiseSetEquatorialCentre _centre;
    double _lst = 0.0;
    double _sinDec = 0.0;
    double _cosDec = 1.0;
};

// The point of the horizon at an azimuth, for the frame's latitude and sidereal time.
RaDec riseSetHorizontalToEquatorial(double azimuth, double latitude, double lst, double centerRA);

// The horizon's screen line before clipping: through the centroid of the usable horizon points
// along their principal axis, else through the centre point at the latitude's slope.
QLineF riseSetHorizonLine(const QList<QPointF>& projected, const QSizeF& size, double latitude, bool setSide);
// Liang-Barsky clipping to 0..W x 0..H; none when the segment misses it.
std::optional<QLineF> riseSetClipLineToRect(QPointF p0, QPointF p1, const QSizeF& size);

// The number of declination circles' reach in the polar form: ceil(extent / k) + 1, at most 12.
int riseSetPolarReach(QPointF pole, const QSizeF& size);
// "HH:MM" of an edge label, the minutes rounded and carried.
QString riseSetEdgeLabelText(double raHours);
// A path breaks where a point lies more than a third of the width from the one before.
bool riseSetEquatorialPathBreaks(QPointF previous, QPointF point, double width);

// HH:MM:SS of a right ascension in [0, 24): seconds rounded, carried, 24 h read as 00.
QString riseSetFormatRA(double raHours);
// A catalogue's right ascension: a value above 24 is in degrees.
QString riseSetFormatCatalogueRA(double value);
// +DD° MM' SS", every part truncated.
QString riseSetFormatDec(double dec);
// The seven type codes the equatorial box knows, compared as given; any other code unchanged.
QString riseSetEquatorialDsoTypeDescription(const QString& code);

QList<RiseSetInfoRow> riseSetEquatorialInfoRows(const ChartInputs& in, bool isRise, const RiseSetEquatorialHome& home);
