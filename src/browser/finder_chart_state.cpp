/*
 * Moves the chart's centre by one of three rules: follow the requested centre, keep an hour angle
 * while the sky turns, or stay where drags left it. update() takes new inputs and may switch the
 * rule, tick() advances the locked centre between inputs from a sidereal time anchored to the wall
 * clock, and a drag ends both until tracking or a recentre takes over again.
 */
#include "browser/finder_chart_state.h"

#include "astronomy/angle_reduction.h"
#include "platform/clock.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kFinderSiderealRate = 1.00273790935;
// 0.72 s of right ascension: smaller moves are not worth a repaint.
constexpr double kFinderMinimumTickMoveHours = 0.0002;
constexpr double kFinderDragDegreesPerPixel = 0.25;

qint64 finderNowMicros() {
    return Clock::instance().nowUtcMicros();
}

} // namespace

double FinderChartState::normalizeHours(double hours) {
    return reduceHours(hours);
}

// One turn is enough for the difference of two hours of the day: 23 - 1 = 22 becomes -2.
double FinderChartState::wrapHours(double hours) {
    if (hours > 12) return hours - 24;
    if (hours < -12) return hours + 24;
    return hours;
}

FinderChartState::FinderChartState(const Inputs& inputs)
    : _inputs(inputs), _centerRA(inputs.centerRA), _centerDec(inputs.centerDec),
      _mode(inputs.isTracking ? StarChartViewMode::tracking : StarChartViewMode::horizonLocked) {
    renewAnchor(inputs.lst);
    relockHa();
}

void FinderChartState::renewAnchor(double lst) {
    _anchorLst = lst;
    _anchorWallMicros = finderNowMicros();
}

// With lst 5 and centre 23 the difference -18 wraps to 6; later 5 - 6 = -1 leads back to 23.
void FinderChartState::relockHa() {
    _lockedHa = wrapHours(_inputs.lst - _centerRA);
    renewAnchor(_inputs.lst);
}

void FinderChartState::enterMode(StarChartViewMode mode, std::optional<double> ra, std::optional<double> dec) {
    if (ra) _centerRA = normalizeHours(*ra);
    if (dec) _centerDec = std::clamp(*dec, -90.0, 90.0);
    _mode = mode;
    if (mode == StarChartViewMode::horizonLocked) relockHa();
}

bool FinderChartState::update(const Inputs& inputs) {
    const Inputs old = _inputs;
    _inputs = inputs;
    // A new token goes before the other changes and ends manual browsing too.
    if (inputs.recenterToken != old.recenterToken) {
        // The sidereal anchor is left for the next change of lst.
        enterMode(inputs.isTracking ? StarChartViewMode::tracking : StarChartViewMode::horizonLocked, inputs.centerRA,
                  inputs.centerDec);
        return true;
    }
    bool changed = false;
    if (inputs.isTracking && !old.isTracking) {
        enterMode(StarChartViewMode::tracking, inputs.centerRA, inputs.centerDec);
        changed = true;
    } else if (!inputs.isTracking && old.isTracking) {
        // No centre is passed, so the chart stays where tracking left it and locks the hour angle
        // there, using the lst already stored above.
        enterMode(StarChartViewMode::horizonLocked);
        changed = true;
    } else if (inputs.isTracking && _mode == StarChartViewMode::tracking &&
               (inputs.centerRA != old.centerRA || inputs.centerDec != old.centerDec)) {
        _centerRA = normalizeHours(inputs.centerRA);
        _centerDec = std::clamp(inputs.centerDec, -90.0, 90.0);
        changed = true;
    }
    if (inputs.lst != old.lst) {
        renewAnchor(inputs.lst);
        if (_mode == StarChartViewMode::horizonLocked && !_isDragging) {
            _centerRA = normalizeHours(inputs.lst - _lockedHa);
            changed = true;
        }
    }
    return changed;
}

bool FinderChartState::tick() {
    if (_isDragging || _mode != StarChartViewMode::horizonLocked) return false;
    const double seconds = double(finderNowMicros() - _anchorWallMicros) / 1e6;
    const double lst = normalizeHours(_anchorLst + seconds * kFinderSiderealRate / 3600.0);
    const double ra = normalizeHours(lst - _lockedHa);
    // Compared with the last applied centre, so skipped moves add up until they are large enough.
    // The wrap keeps 23.9999 to 0.0001 a small step.
    if (std::abs(wrapHours(ra - _centerRA)) < kFinderMinimumTickMoveHours) return false;
    _centerRA = ra;
    return true;
}

bool FinderChartState::beginDrag() {
    _isDragging = true;
    if (_mode == StarChartViewMode::manualBrowse) return false;
    _mode = StarChartViewMode::manualBrowse;
    return true;
}

bool FinderChartState::dragHorizontal(double dx) {
    _centerDec = std::clamp(_centerDec + dx * kFinderDragDegreesPerPixel, -90.0, 90.0);
    return true;
}

bool FinderChartState::dragVertical(double dy) {
    // 15 degrees make an hour: 60 pixels are 15 degrees, thus one hour.
    _centerRA = normalizeHours(_centerRA - dy * kFinderDragDegreesPerPixel / 15.0);
    return true;
}

void FinderChartState::endDrag() {
    _isDragging = false;
}
