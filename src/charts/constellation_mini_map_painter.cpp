/*
 * Projects a group of stars onto a small canvas and draws them as dots, the highlighted one last
 * and ringed. paint takes its points from starPositions, which keeps one entry per star in list
 * order, so one index serves both lists. Offsets are measured from the group's mean place and
 * scaled by the largest of them. A star without finite coordinates keeps its entry but has no part
 * in the scale and is not drawn.
 */
#include "charts/constellation_mini_map_painter.h"

#include "astronomy/angle_reduction.h"
#include "astronomy/coordinates.h"
#include "charts/overlay_colors.h"
#include "widgets/colour_opacity.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

double ConstellationMiniMapPainter::circularMeanRaHours(const QList<BrightStar>& stars) {
    double sinSum = 0;
    double cosSum = 0;
    for (const BrightStar& star : stars) {
        if (!std::isfinite(star.ra())) continue;
        // Averages directions, not numbers: 23 h and 1 h give about 0 h, where a plain mean would
        // give 12 h. With no finite star both sums stay zero and atan2 returns 0.
        const double angle = star.ra() / 24 * 2 * std::numbers::pi;
        sinSum += std::sin(angle);
        cosSum += std::cos(angle);
    }
    return reduceHours(std::atan2(sinSum, cosSum) / (2 * std::numbers::pi) * 24);
}

QList<QPointF> ConstellationMiniMapPainter::starPositions(const QSizeF& size) const {
    const double w = size.width();
    const double h = size.height();
    // Written as !(w > 0) so that a NaN size is turned away as well.
    if (_stars.isEmpty() || !(w > 0) || !(h > 0)) return {};
    const double ra0 = circularMeanRaHours(_stars);
    // A star without a finite place is left out of the middle and the fit, and not drawn.
    double decSum = 0;
    int placed = 0;
    for (const BrightStar& star : _stars) {
        if (!std::isfinite(star.ra()) || !std::isfinite(star.dec())) continue;
        decSum += star.dec();
        ++placed;
    }
    if (placed == 0) return {};
    const double dec0 = decSum / placed;
    const double cosDec0 = std::cos(dec0 * kDegreesToRadians);
    QList<QPointF> offsets;
    offsets.reserve(_stars.size());
    // The floor of half a degree keeps the scale finite for a lone star, whose offset is zero and
    // which lands in the middle.
    double extent = 0.5;
    for (const BrightStar& star : _stars) {
        const double dRA = reduceSignedHoursClosed(star.ra() - ra0);
        // An hour is 15 degrees, shortened by the cosine of the middle declination: at 60 degrees
        // one hour spans 7.5.
        const QPointF offset(dRA * 15 * cosDec0, star.dec() - dec0);
        if (std::isfinite(offset.x()) && std::isfinite(offset.y()))
            extent = std::max({extent, std::abs(offset.x()), std::abs(offset.y())});
        // Appended even when not finite, to keep the indices in step with _stars.
        offsets.append(offset);
    }
    // Puts the largest offset at 0.4 of the shorter side from the middle: with a side of 100 and
    // an extent of 10, k is 4 and that star lies 40 pixels out, 10 from the edge.
    const double k = std::min(w, h) / (2.5 * extent);
    QList<QPointF> positions;
    positions.reserve(offsets.size());
    for (const QPointF& o : std::as_const(offsets))
        positions.append(QPointF(w / 2 - o.y() * k, h / 2 + o.x() * k));
    return positions;
}

double ConstellationMiniMapPainter::dotRadius(double magnitude) {
    return std::clamp(3.2 - 0.38 * magnitude, 1.0, 2.6);
}

double ConstellationMiniMapPainter::highlightRadius(double magnitude) {
    // Has a higher cap than dotRadius and one more pixel: magnitude 0 gives 4.2 against 2.6.
    return std::clamp(3.2 - 0.38 * magnitude, 1.0, 4.0) + 1;
}

double ConstellationMiniMapPainter::starOpacityForMagnitude(double magnitude) {
    if (std::isnan(magnitude)) return 0.24;
    static constexpr std::array<double, 5> kMiniMapStops{0.9, 0.7, 0.54, 0.38, 0.24};
    const double m = std::clamp(magnitude, 2.0, 6.0);
    // low stops at 3 so that low + 1 stays inside the table; magnitude 6 then has t = 1 and gets
    // the last stop. Magnitude 3.5 has low = 1 and t = 0.5, giving 0.62.
    const int low = std::min(3, static_cast<int>(std::floor(m)) - 2);
    const double t = m - (low + 2);
    return kMiniMapStops[low] + (kMiniMapStops[low + 1] - kMiniMapStops[low]) * t;
}

void ConstellationMiniMapPainter::paint(QPainter& canvas, const QSizeF& size) const {
    const QList<QPointF> positions = starPositions(size);
    if (positions.isEmpty()) return;
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    std::optional<qsizetype> marked;
    for (qsizetype i = 0; i < _stars.size(); ++i) {
        const BrightStar& star = _stars[i];
        if (_highlight && star.starId() == _highlight->starId()) {
            // Kept for after the loop, so that no neighbour's dot covers it.
            marked = i;
            continue;
        }
        if (!std::isfinite(positions[i].x()) || !std::isfinite(positions[i].y())) continue;
        const double r = std::isnan(star.mag()) ? 1.0 : dotRadius(star.mag());
        canvas.setPen(Qt::NoPen);
        canvas.setBrush(withOpacity(Qt::white, starOpacityForMagnitude(star.mag())));
        canvas.drawEllipse(positions[i], r, r);
    }
    if (marked && std::isfinite(positions[*marked].x()) && std::isfinite(positions[*marked].y())) {
        const double mag = _stars[*marked].mag();
        const double r = std::isnan(mag) ? 2.0 : highlightRadius(mag);
        canvas.setBrush(Qt::NoBrush);
        canvas.setPen(QPen(withOpacity(overlay_colors::yellow, 0.35), 1.5));
        canvas.drawEllipse(positions[*marked], r + 2.5, r + 2.5);
        canvas.setPen(Qt::NoPen);
        canvas.setBrush(overlay_colors::yellow);
        canvas.drawEllipse(positions[*marked], r, r);
    }
    canvas.restore();
}

bool ConstellationMiniMapPainter::_sameStarIds(const QList<BrightStar>& a, const QList<BrightStar>& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].starId() != b[i].starId()) return false;
    return true;
}

// Compares ids only, so other changes to a star under the same id ask for no repaint, while the
// same stars in another order do.
bool ConstellationMiniMapPainter::shouldRepaint(const ConstellationMiniMapPainter& previous) const {
    const std::optional<qint64> mine = _highlight ? std::optional<qint64>(_highlight->starId()) : std::nullopt;
    const std::optional<qint64> theirs =
        previous._highlight ? std::optional<qint64>(previous._highlight->starId()) : std::nullopt;
    if (mine != theirs) return true;
    return !_sameStarIds(_stars, previous._stars);
}
