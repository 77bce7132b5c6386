#pragma once

#include "models/celestial_positions.h"
#include "models/tracked_object.h"

#include <QColor>
#include <QPointF>
#include <QString>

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
