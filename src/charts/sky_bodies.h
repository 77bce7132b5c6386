#pragma once

#include "models/celestial_positions.h"
#include "models/tracked_object.h"

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <cmath>

class BrightStar;
class ChartTextPainter;
class QPainter;

// The Sun, Moon and planet discs that the alt-az charts share. Screen y runs downward; angles on
// the screen are measured clockwise from the positive x axis.

struct PlanetStyle {
    QColor color;
    double semiDiameter = 0.0; // degrees
    bool known = false;        // one of mercury .. neptune
};

// Colour and true semi-diameter of a planet; yellow and 0.005 degrees for any other key.
PlanetStyle planetStyle(TrackedObject planet);
// mercury .. neptune
bool isPlanet(TrackedObject object);
// The map's value for the planet; none when the key is missing or holds none.
std::optional<double> planetValue(const PlanetValues& map, TrackedObject planet);

// "Mercury" .. "Neptune": the enumeration name with a capital first letter.
QString planetLabel(TrackedObject planet);

// The Moon's illuminated percentage, halves away from zero.
int moonPercent(double illumination);
// The label beside the Moon on a sky chart: "42% (Waxing)".
QString moonPhaseLabel(int percent, bool waxing);

// Each planet of `first` with a value there and in `second`, in `first`'s order, with both values
// (right ascension and declination, or azimuth and altitude).
template <typename Visit> void forEachPlacedPlanet(const PlanetValues& first, const PlanetValues& second, Visit visit) {
    for (auto it = first.constBegin(); it != first.constEnd(); ++it) {
        const std::optional<double> a = it.value();
        const std::optional<double> b = planetValue(second, it.key());
        if (a && b) visit(it.key(), *a, *b);
    }
}

// The angle by which the Moon's construction is turned so that its lit limb faces the Sun: the
// screen direction from the Moon toward the Sun plus a half turn (alt-az in degrees).
double moonIlluminationAngle(double sunAz, double sunAlt, double moonAz, double moonAlt);

// Glow, disc and outline of the Sun, radius in pixels.
void drawSunDisc(QPainter& canvas, QPointF center, double radius);
// Glow (from 16 %), the dark disc and the lit part, turned about the centre by `rotation`
// (radians). The lit part is bounded by the left half of the limb and the terminator, or, when
// `mirrored`, by the right half and the mirrored terminator.
void drawMoonDisc(QPainter& canvas, QPointF center, double radius, double illumination, double rotation,
                  bool mirrored = false);
// The selected star: a soft white disc of radius 3 round a white dot.
void drawSelectedStarMark(QPainter& canvas, QPointF center);
// Glow, disc and outline of a planet, and Saturn's rings.
void drawPlanetDisc(QPainter& canvas, QPointF center, double radius, const PlanetStyle& style, bool rings);

// Lines across the canvas through a point, leaving a gap of gapX to each side and gapY above and
// below; each line only where its gap stays inside the canvas. Stroke width 1.
void drawCrossHair(QPainter& canvas, QPointF p, const QSizeF& size, const QColor& color, double gapX, double gapY);
// The same with the fixed gaps: a twentieth of the width across and a fifteenth of the height down.
void drawFixedCrossHair(QPainter& canvas, QPointF p, const QSizeF& size, const QColor& color);

// The same with gaps that widen with the secant of the object's declination: a twentieth of the
// width across and a fifteenth of the height down at the equator. Nothing at a pole.
void drawDeclinationCrossHair(QPainter& canvas, QPointF p, const QSizeF& size, const QColor& color, double dec);

// The 20 px cross at the chart's middle, drawn while the chart follows the Sun, the Moon or home;
// the canvas keeps its pen (white at 30 %, width 1).
void drawFollowedCentreCross(QPainter& canvas, const QSizeF& size, TrackedObject tracked);
// How far from a sky chart's centre a catalogue object may lie to be drawn (degrees): 1.3 times the
// half diagonal of the field at W/10 pixels per degree, or 1.3 times 5 degrees on a chart with no width.
// Inline: the equatorial chart asks for it once per catalogue star.
inline double chartCatalogueReachDeg(const QSizeF& size) {
    const double ratio = size.width() > 0 ? 5 * size.height() / size.width() : 0;
    return 1.3 * std::sqrt(25 + ratio * ratio);
}

// A label beside a body of radius r: left edge r + 4 right of it, bottom 4 px above its centre,
// 10 px in white at 70 %.
void drawChartBodyLabel(ChartTextPainter& text, const QString& label, QPointF p, double r, bool bold);
// The same, left out where it would meet a label drawn so far or a box kept clear.
void drawChartBodyLabelIfClear(ChartTextPainter& text, const QString& label, QPointF p, double r, bool bold);
// A catalogue label: left edge 4 px right of the point, bottom 4 px above it, white at 60 %.
void drawChartCatalogueLabel(ChartTextPainter& text, const QString& label, QPointF p, double pixelSize);
// A catalogue star on a sky chart: a dot sized by its magnitude in its colour, and its short name
// when it is brighter than 6 or has a proper name. The canvas's pen is left as it is.
void drawCatalogueStar(QPainter& canvas, ChartTextPainter& text, const BrightStar& star, QPointF p);
// A planet on a sky chart: its cross-hair with the fixed gaps, its disc of the radius given (and
// Saturn's rings), and its name beside it.
void drawChartPlanet(QPainter& canvas, ChartTextPainter& text, TrackedObject planet, QPointF p, double radius,
                     const QSizeF& size);
