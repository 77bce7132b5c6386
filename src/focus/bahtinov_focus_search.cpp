/*
 * Decides the moves of a focus run from the measured errors alone. start() either begins
 * calibration moves or, with a known calibration, goes directly to decide(), which may finish
 * without moving. Each later measured() call first learns or refines the shift per step and then
 * asks decide() for the next move. The caller must report a completed move through moved() before
 * passing in its measurement.
 */
#include "focus/bahtinov_focus_search.h"

#include "platform/formats.h"

#include <algorithm>
#include <cmath>

double bahtinovInFocusThreshold(std::optional<double> pxPerStep) {
    if (!pxPerStep) return 0.75;
    // The 0.6 leaves room for whole steps: any error above the threshold is over half a step, so
    // decide() never rounds a move to zero.
    return std::max(0.75, 0.6 * std::abs(*pxPerStep));
}

QString formatBahtinovPx(double x) {
    if (x == 0) x = 0; // no "-0.00" for a negative zero
    return (x >= 0 ? QStringLiteral("+") : QString()) + toFixed(x, 2);
}

BahtinovFocusSearch::BahtinovFocusSearch(std::optional<double> pxPerStep, BahtinovFocusConfig config)
    : _config(config), _pxPerStep(pxPerStep) {}

BahtinovFocusSearch::Step BahtinovFocusSearch::fail(QString text) {
    _stage = Stage::finished;
    return Step{Next::failed, 0, std::move(text)};
}

BahtinovFocusSearch::Step BahtinovFocusSearch::start(double error) {
    _error = error;
    _position = 0;
    _servoMoves = 0;
    _justCalibrated = false;
    if (_pxPerStep) {
        _stage = Stage::servo;
        return decide();
    }
    _stage = Stage::calibrating;
    _calibrationStep = _config.calibrationFirstSteps;
    return Step{Next::move, _calibrationStep, {}};
}

BahtinovFocusSearch::Step BahtinovFocusSearch::measured(double error) {
    _justCalibrated = false;
    if (_stage == Stage::calibrating) {
        const double shift = error - _error;
        if (std::abs(shift) >= _config.minShiftPx) {
            // The sign is kept, as it gives the direction: a shift of -4 px over 8 steps is -0.5
            // px per step.
            _pxPerStep = shift / _calibrationStep;
            _justCalibrated = true;
            _error = error;
            _stage = Stage::servo;
            return decide();
        }
        if (_calibrationStep >= _config.calibrationMaxSteps)
            return fail(QStringLiteral("Focuser move did not shift the spikes — check the focuser"));
        _calibrationStep = std::min(2 * _calibrationStep, _config.calibrationMaxSteps);
        // The next shift is counted from here, because it is divided by the next move alone.
        _error = error;
        return Step{Next::move, _calibrationStep, {}};
    }
    if (_stage != Stage::servo) return Step{Next::done, 0, {}};
    // A real shift over a move of some size refines the calibration, unless it points the other way.
    if (std::abs(_lastMove) >= 2 && std::abs(error - _error) >= _config.minShiftPx) {
        const double observed = (error - _error) / _lastMove;
        if ((observed > 0) == (*_pxPerStep > 0)) _pxPerStep = (*_pxPerStep + observed) / 2;
    }
    ++_servoMoves;
    _error = error;
    return decide();
}

BahtinovFocusSearch::Step BahtinovFocusSearch::decide() {
    const double threshold = bahtinovInFocusThreshold(_pxPerStep);
    if (_servoMoves < _config.maxServoMoves && std::abs(_error) > threshold) {
        // An error of +3 px at -0.5 px per step asks for +6 steps.
        const int n = int(std::clamp<qint64>(roundHalfAwayFromZero(-_error / *_pxPerStep), -_config.maxStepsPerMove,
                                             _config.maxStepsPerMove));
        // Tests the position the move would reach, so a move past the limit is never started.
        if (std::abs(_position + n) > _config.travelLimitSteps) return fail(QStringLiteral("Travel limit reached"));
        _lastMove = n;
        return Step{Next::move, n, {}};
    }
    _stage = Stage::finished;
    if (std::abs(_error) > threshold)
        return Step{Next::failed, 0, QStringLiteral("Did not converge — error %1 px").arg(formatBahtinovPx(_error))};
    return Step{Next::done, 0,
                QStringLiteral("error %1 px at step %2").arg(formatBahtinovPx(_error)).arg(_position)};
}
