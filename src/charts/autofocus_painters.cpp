/*
 * Draws the autofocus graphics with plain QPainter calls: a focus quality mark, the
 * value-against-step plot of a run, and a trail of live readings. Each paint() reads only its
 * struct's fields and saves and restores the painter, so no pen, brush or render hint leaks to the
 * caller. The two plots turn their data into an axis range, build small x and y mapping lambdas
 * from it, and draw back to front so that the markers end up on top of the lines. The helpers
 * above them set pen and brush themselves and leave them changed, so a caller sets its own pen
 * again before the next line.
 */
#include "charts/autofocus_painters.h"

#include "charts/overlay_colors.h"
#include "charts/overlay_glow.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

using namespace overlay_colors;

namespace {

// The value axis: from the smallest to the largest value (the largest counted from 0), widened by a
// tenth of the span on both sides.
std::pair<double, double> valueRange(const std::vector<double>& values) {
    // The list must not be empty, since front() is read unchecked; both plot painters return early
    // before that can happen.
    double low = values.front();
    double high = 0;
    for (double v : values) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    // The floor of 0.2 keeps the range from collapsing when the values are equal, because the
    // callers divide by high - low. Values 2 and 5 give a pad of 0.3 and the range 1.7 to 5.3; a
    // flat list of 3 gives a pad of 0.02 and the range 2.98 to 3.02.
    const double pad = 0.1 * std::max(0.2, high - low);
    return {low - pad, high + pad};
}

QPen dashedPen(const QColor& color, double width) {
    QPen pen(color, width);
    // Dashes of 4 units every 7 units, in units of the pen width.
    pen.setDashPattern({4 / width, 3 / width});
    // Qt's default square cap would lengthen each dash by half the pen width at both ends and eat
    // into the gaps.
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

void dot(QPainter& painter, QPointF center, double radius, const QColor& color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(center, radius, radius);
}

void ring(QPainter& painter, QPointF center, double radius, const QColor& color, double width) {
    painter.setPen(QPen(color, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(center, radius, radius);
}

// The blurred disc is 3 units larger than the dot and is drawn first, so the sharp dot covers its
// middle and only the halo shows around it.
void glowingDot(QPainter& painter, QPointF center, double radius, const QColor& color) {
    QPainterPath glow;
    glow.addEllipse(center, radius + 3, radius + 3);
    overlay_glow::drawBlurredPath(painter, glow, color, Qt::NoPen, 6, 0.6);
    dot(painter, center, radius, color);
}

void glowingRing(QPainter& painter, QPointF center, double radius, const QColor& color, double width) {
    QPainterPath glow;
    glow.addEllipse(center, radius, radius);
    // The halo comes from a stroke 3 units wider than the ring itself, with the sharp ring drawn
    // over it.
    overlay_glow::drawBlurredPath(painter, glow, color, QPen(color, width + 3), 4, 0.6);
    ring(painter, center, radius, color, width);
}

} // namespace

void FocusQualityPainter::paint(QPainter& painter, QSizeF size) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF center(size.width() / 2, size.height() / 2);
    switch (quality) {
    case FocusQuality::great:
        glowingDot(painter, center, 8, green);
        break;
    case FocusQuality::close:
        glowingRing(painter, center, 11, amber, 2);
        glowingDot(painter, center, 4, amber);
        break;
    case FocusQuality::out: {
        // The excess over closeRatio is scaled so that 1.7 above it is the full distance, and
        // clamped so the ring stays between radius 8 and 14. With closeRatio 1.3, a ratio of 2.15
        // gives 0.5 and radius 11, and 3.0 or more gives radius 14. A missing ratio counts as
        // closeRatio, so it gives the smallest ring.
        const double distance = std::clamp((ratio.value_or(closeRatio) - closeRatio) / 1.7, 0.0, 1.0);
        glowingRing(painter, center, 8 + 6 * distance, orange, 2.5);
        break;
    }
    }
    painter.restore();
}

void VCurvePainter::paint(QPainter& painter, const QRectF& plot) const {
    // The checks protect values.front() in valueRange and samples.back() at the end, both of which
    // need at least one sample.
    if (samples.empty() || plot.width() <= 0 || plot.height() <= 0) return;
    // The step axis starts from the current position, so the position line lies inside the plot
    // even when no sample was taken there.
    double minStep = position;
    double maxStep = position;
    std::vector<double> values;
    for (const AutoFocusSample& sample : samples) {
        minStep = std::min<double>(minStep, sample.step);
        maxStep = std::max<double>(maxStep, sample.step);
        values.push_back(sample.value);
    }
    // A span of at least 4 steps keeps the division in x() away from zero. One sample at step 100
    // with the position also at 100 gives an axis from 98 to 102.
    if (maxStep - minStep < 4) {
        const double middle = (minStep + maxStep) / 2;
        minStep = middle - 2;
        maxStep = middle + 2;
    }
    // Plain locals, not a structured binding: clang 14 cannot capture those in the lambdas below.
    const std::pair<double, double> range = valueRange(values);
    const double low = range.first;
    const double high = range.second;
    const auto x = [&](double step) { return plot.left() + (step - minStep) / (maxStep - minStep) * plot.width(); };
    // Painter y grows downwards, so larger values are subtracted from the bottom edge.
    const auto y = [&](double value) { return plot.bottom() - (value - low) / (high - low) * plot.height(); };

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (fit) {
        QPolygonF curve;
        // 41 points make 40 straight pieces, from minStep at i = 0 to maxStep at i = 40.
        for (int i = 0; i <= 40; ++i) {
            const double step = fit->minStep + (fit->maxStep - fit->minStep) * i / 40.0;
            // The range is built from the samples alone, so the parabola may leave it between or
            // beyond them; clamping holds the curve at the plot's top or bottom edge instead.
            const double value = std::clamp(fit->a * step * step + fit->b * step + fit->c, low, high);
            curve << QPointF(x(step), y(value));
        }
        painter.setPen(QPen(cyan, 1.4));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(curve);
    }
    if (targetStep) {
        painter.setPen(QPen(green, 1));
        painter.drawLine(QPointF(x(*targetStep), plot.top()), QPointF(x(*targetStep), plot.bottom()));
    }
    painter.setPen(dashedPen(yellow, 1));
    painter.drawLine(QPointF(x(position), plot.top()), QPointF(x(position), plot.bottom()));
    for (const AutoFocusSample& sample : samples) dot(painter, QPointF(x(sample.step), y(sample.value)), 2.2, white());
    // The larger green dot goes over the white one of the same sample, and the yellow ring after
    // it marks the newest sample, so both marks can show on one point.
    if (bestSample) dot(painter, QPointF(x(bestSample->step), y(bestSample->value)), 3.2, green);
    ring(painter, QPointF(x(samples.back().step), y(samples.back().value)), 3.2, yellow, 1.2);
    painter.restore();
}

void LiveTrailPainter::paint(QPainter& painter, const QRectF& plot) const {
    // Two values are the minimum because x() divides by size() - 1. With five values, index 2
    // lands halfway across the plot.
    if (values.size() < 2 || plot.width() <= 0 || plot.height() <= 0) return;
    const std::pair<double, double> range = valueRange(values);
    const double low = range.first;
    const double high = range.second;
    const auto x = [&](size_t i) { return plot.left() + plot.width() * double(i) / double(values.size() - 1); };
    const auto y = [&](double value) { return plot.bottom() - (value - low) / (high - low) * plot.height(); };
    // The best value is one of the readings, so its line falls inside the padded range.
    const double best = higherIsBetter ? *std::max_element(values.begin(), values.end())
                                       : *std::min_element(values.begin(), values.end());

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(dashedPen(green, 1));
    painter.drawLine(QPointF(plot.left(), y(best)), QPointF(plot.right(), y(best)));
    QPolygonF line;
    for (size_t i = 0; i < values.size(); ++i) line << QPointF(x(i), y(values[i]));
    painter.setPen(QPen(cyan, 1.4));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(line);
    // The last point is left out here because it gets the yellow ring instead of a dot.
    for (size_t i = 0; i + 1 < values.size(); ++i) dot(painter, line[qsizetype(i)], 1.8, white());
    ring(painter, line.back(), 3.2, yellow, 1.2);
    painter.restore();
}
