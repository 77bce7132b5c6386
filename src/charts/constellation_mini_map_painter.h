#pragma once

#include "catalogues/bright_star.h"

#include <QList>
#include <QPointF>
#include <QSizeF>

#include <optional>

class QPainter;

// A small map of a group of bright stars (as a rule one constellation's) with one of them marked:
// the stars projected on a flat patch about the group's middle, fitted to the canvas, each a dot
// whose size and brightness follow its magnitude. No lines and no labels; the views that place it
// add their own. Right ascensions in hours, declinations in degrees.
class ConstellationMiniMapPainter {
public:
    ConstellationMiniMapPainter(QList<BrightStar> stars, std::optional<BrightStar> highlight)
        : _stars(std::move(stars)), _highlight(std::move(highlight)) {}

    void paint(QPainter& canvas, const QSizeF& size) const;
    bool shouldRepaint(const ConstellationMiniMapPainter& previous) const;

    // The circular mean of right ascensions, in [0, 24): a group across 0 h centres near 0 h.
    static double circularMeanRaHours(const QList<BrightStar>& stars);
    // Where each star lands on the canvas, in list order; empty when nothing is drawn.
    QList<QPointF> starPositions(const QSizeF& size) const;
    static double dotRadius(double magnitude);
    static double highlightRadius(double magnitude);
    // White at the opacity its magnitude gives: 0.9 at 2 and brighter down to 0.24 at 6 and fainter.
    static double starOpacityForMagnitude(double magnitude);

private:
    static bool _sameStarIds(const QList<BrightStar>& a, const QList<BrightStar>& b);

    QList<BrightStar> _stars;
    std::optional<BrightStar> _highlight;
};
