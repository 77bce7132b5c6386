#pragma once

#include "astronomy/coordinates.h"
#include "charts/chart_angles.h"
#include "charts/chart_text.h"

#include <QPainterPath>
#include <QString>
#include <QPointF>
#include <QSizeF>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

// Grid steps the two equatorial charts share. `project(dec, raHours)` gives a screen point; right
// ascensions in hours, declinations in degrees, screen values in logical pixels with y down.

// The right-ascension step in hours of the grid band centred on a declination.
inline double equatorialRaBandStep(double bandCentreDec) {
    const double a = std::abs(bandCentreDec);
    return a > 72 ? 0.5 : a > 64 ? 0.25 : a > 56 ? 0.125 : 0.0666667;
}

// The height at which the right-ascension line of `raHours` meets the right edge: the first point
// from the south whose x lies within 50 px inside to 10 px outside the edge and whose y lies on the
// chart. The declinations are whole degrees while a degree spans less than that 60-px window; on a
// wider chart a degree would step over it, so the steps shrink to fit.
template <typename Project>
std::optional<double> equatorialEdgeLabelAnchor(double raHours, const QSizeF& size, const Project& project) {
    const double w = size.width();
    const double h = size.height();
    const double decStep = std::min(1.0, 50.0 / std::max(1.0, w / 10));
    const int samples = static_cast<int>(std::floor(176 / decStep + 1e-9));
    for (int i = 0; i <= samples; ++i) {
        const QPointF p = project(-88 + i * decStep, raHours);
        if (p.x() >= w - 50 && p.x() <= w + 10 && p.y() >= 0 && p.y() <= h) return p.y();
    }
    return std::nullopt;
}

// The right-ascension lines in 23 bands of declination centred on -88, -80, ..., 88, every four
// minutes near the equator and every 0.125, 0.25 or 0.5 h nearer the poles, the whole hours left
// out; each line is sampled every half degree and joined through its points within 50 px of the
// chart. A point farther from the centre than `cosReach` allows cannot land there and is not
// projected.
template <typename Project>
QPainterPath equatorialHourCircleBands(double centerRA, double sinCenterDec, double cosCenterDec, double cosReach,
                                       const QSizeF& size, const Project& project) {
    const double w = size.width();
    const double h = size.height();
    std::array<double, 353> sinDec{};
    std::array<double, 353> cosDec{};
    for (int i = 0; i < 353; ++i) {
        sinDec[i] = std::sin((-88 + 0.5 * i) * kDegreesToRadians);
        cosDec[i] = std::cos((-88 + 0.5 * i) * kDegreesToRadians);
    }
    QPainterPath path;
    for (int d = -88; d <= 88; d += 8) {
        const double s = equatorialRaBandStep(d);
        const int low = static_cast<int>(std::lround((std::max(-88, d - 4) + 88) * 2));
        const int high = static_cast<int>(std::lround((std::min(88, d + 4) + 88) * 2));
        for (double o = -12; o <= 12; o += s) {
            if (o == std::floor(o)) continue;
            const double ra = reduceHours(o);
            const double cosLambda = std::cos(reduceSignedHours(ra - centerRA) * 15 * kDegreesToRadians);
            bool started = false;
            for (int i = low; i <= high; ++i) {
                if (sinDec[i] * sinCenterDec + cosDec[i] * cosCenterDec * cosLambda < cosReach) continue;
                const QPointF p = project(-88 + 0.5 * i, ra);
                if (!(p.x() >= -50 && p.x() <= w + 50 && p.y() >= -50 && p.y() <= h + 50)) continue;
                if (started) {
                    path.lineTo(p);
                } else {
                    path.moveTo(p);
                    started = true;
                }
            }
        }
    }
    return path;
}

// One declination line through samples of right ascension (`cosLambda[j]` the cosine of sample j's
// distance in right ascension from the centre): its points within 100 px of the chart, joined
// unless 300 px apart. Returns its lowest point on the chart, where its label goes.
template <typename Project, std::size_t N>
std::optional<QPointF> appendEquatorialParallel(QPainterPath& path, double dec, const std::array<double, N>& ra,
                                                const std::array<double, N>& cosLambda, int samples,
                                                double sinCenterDec, double cosCenterDec, double cosReach,
                                                const QSizeF& size, const Project& project) {
    const double w = size.width();
    const double h = size.height();
    const double sinD = std::sin(dec * kDegreesToRadians);
    const double cosD = std::cos(dec * kDegreesToRadians);
    std::optional<QPointF> previous;
    std::optional<QPointF> lowest;
    for (int j = 0; j < samples && j < static_cast<int>(N); ++j) {
        if (sinD * sinCenterDec + cosD * cosCenterDec * cosLambda[j] < cosReach) continue;
        const QPointF p = project(dec, ra[j]);
        if (!(p.x() >= -100 && p.x() <= w + 100 && p.y() >= -100 && p.y() <= h + 100)) continue;
        if (previous && std::hypot(p.x() - previous->x(), p.y() - previous->y()) <= 300)
            path.lineTo(p);
        else
            path.moveTo(p);
        previous = p;
        const bool onChart = p.x() >= 0 && p.x() <= w && p.y() >= 0 && p.y() <= h;
        if (onChart && (!lowest || p.y() > lowest->y())) lowest = p;
    }
    return lowest;
}

// "+5°", "0°", "-5°": the label of a whole-degree declination line.
inline QString equatorialParallelLabel(double dec) {
    return (dec > 0 ? QStringLiteral("+") : QString()) + degreeLabel(dec);
}

// The left edge of a declination label of width `labelWidth` centred under its line's lowest point,
// kept off the chart's left edge and its right-ascension labels.
inline double equatorialParallelLabelLeft(double lowestX, double labelWidth, double width) {
    return std::clamp(lowestX - labelWidth / 2, labelWidth / 2, std::max(labelWidth / 2, width - 1.5 * labelWidth));
}
