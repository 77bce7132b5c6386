#include "focus/autofocus_search.h"

#include "platform/formats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

double focusRatioToBest(FocusMetric metric, double value, double best) {
    return metric == FocusMetric::hfr ? value / best : best / value;
}

std::optional<AutoFocusSample> bestFocusSample(FocusMetric metric, const std::vector<AutoFocusSample>& samples) {
    std::optional<AutoFocusSample> best;
    for (const AutoFocusSample& sample : samples) {
        if (!best || (metric == FocusMetric::hfr ? sample.value < best->value : sample.value > best->value))
            best = sample;
    }
    return best;
}

namespace {

// The least-squares parabola over the samples within 1.5 x of the best, with the root mean square
// of its residuals there.
struct WindowedFit {
    AutoFocusFit fit;
    double rms = 0;
};

double parabolaAt(const AutoFocusFit& fit, double step) { return (fit.a * step + fit.b) * step + fit.c; }

std::optional<WindowedFit> fitNearBest(FocusMetric metric, const std::vector<AutoFocusSample>& samples) {
    const std::optional<AutoFocusSample> best = bestFocusSample(metric, samples);
    if (!best || best->value <= 0) return std::nullopt;
    std::vector<AutoFocusSample> used;
    std::set<int> steps;
    for (const AutoFocusSample& sample : samples) {
        if (sample.value <= 0 || focusRatioToBest(metric, sample.value, best->value) > 1.5) continue;
        used.push_back(sample);
        steps.insert(sample.step);
    }
    if (steps.size() < 3) return std::nullopt;

    double s[5] = {0, 0, 0, 0, 0};
    double t[3] = {0, 0, 0};
    for (const AutoFocusSample& sample : used) {
        const double x = sample.step;
        double power = 1;
        for (int k = 0; k <= 4; ++k) {
            s[k] += power;
            if (k <= 2) t[k] += sample.value * power;
            power *= x;
        }
    }
    // Normal equations [s4 s3 s2; s3 s2 s1; s2 s1 s0] (a, b, c) = (t2, t1, t0), by Cramer's rule.
    const auto det3 = [](double m00, double m01, double m02, double m10, double m11, double m12, double m20,
                         double m21, double m22) {
        return m00 * (m11 * m22 - m12 * m21) - m01 * (m10 * m22 - m12 * m20) + m02 * (m10 * m21 - m11 * m20);
    };
    const double det = det3(s[4], s[3], s[2], s[3], s[2], s[1], s[2], s[1], s[0]);
    if (std::abs(det) < 1e-9) return std::nullopt;
    const double a = det3(t[2], s[3], s[2], t[1], s[2], s[1], t[0], s[1], s[0]) / det;
    const double b = det3(s[4], t[2], s[2], s[3], t[1], s[1], s[2], t[0], s[0]) / det;
    const double c = det3(s[4], s[3], t[2], s[3], s[2], t[1], s[2], s[1], t[0]) / det;
    if (metric == FocusMetric::hfr ? !(a > 0) : !(a < 0)) return std::nullopt;
    WindowedFit result{AutoFocusFit{a, b, c, *steps.begin(), *steps.rbegin()}, 0};
    for (const AutoFocusSample& sample : used) {
        const double residual = sample.value - parabolaAt(result.fit, sample.step);
        result.rms += residual * residual;
    }
    result.rms = std::sqrt(result.rms / double(used.size()));
    return result;
}

} // namespace

// One reading far off the curve (a gust, a passing cloud, a frame taken while moving) can empty the
// window round the best sample or drag the vertex by steps. Each sample of the window is compared
// with the curve fitted without it; the one furthest off is left out when it lies far further from
// that curve than the others do (four times their scatter, and a tenth of the value).
std::optional<AutoFocusFit> fitFocusParabola(FocusMetric metric, const std::vector<AutoFocusSample>& samples) {
    const std::optional<WindowedFit> plain = fitNearBest(metric, samples);
    if (samples.size() < 5) return plain ? std::optional<AutoFocusFit>(plain->fit) : std::nullopt;

    std::optional<WindowedFit> bestWithout;
    double worstExcess = 1;
    std::vector<AutoFocusSample> others;
    for (size_t i = 0; i < samples.size(); ++i) {
        others.assign(samples.begin(), samples.end());
        others.erase(others.begin() + std::ptrdiff_t(i));
        const std::optional<AutoFocusSample> best = bestFocusSample(metric, others);
        // Far up the curve's sides a parabola is no model of it: only samples the window would hold.
        if (!best || best->value <= 0 || focusRatioToBest(metric, samples[i].value, best->value) > 1.5) continue;
        const std::optional<WindowedFit> without = fitNearBest(metric, others);
        if (!without) continue;
        const double expected = parabolaAt(without->fit, samples[i].step);
        const double limit = std::max(4 * without->rms, 0.1 * std::abs(expected));
        const double excess = std::abs(samples[i].value - expected) / limit;
        if (excess > worstExcess) {
            worstExcess = excess;
            bestWithout = without;
        }
    }
    if (bestWithout) return bestWithout->fit;
    return plain ? std::optional<AutoFocusFit>(plain->fit) : std::nullopt;
}

AutoFocusSearch::AutoFocusSearch(FocusMetric metric, AutoFocusConfig config)
    : _metric(metric), _config(config), _step(config.initialStep) {}

void AutoFocusSearch::clearRun() {
    _samples.clear();
    _fit.reset();
    _position = 0;
    _targetStep.reset();
    _stage = Stage::first;
}

void AutoFocusSearch::start() {
    clearRun();
    _step = _config.initialStep;
    _direction = 1;
    _moves = 0;
    _worseCount = 0;
    _improved = _halved = _reversedOnce = false;
}

bool AutoFocusSearch::isBetter(double value) const {
    return _metric == FocusMetric::hfr ? value < (1 - _config.hfrTolerance) * _reference
                                       : value > (1 + _config.sharpnessTolerance) * _reference;
}

bool AutoFocusSearch::isWorse(double value) const {
    return _metric == FocusMetric::hfr ? value > (1 + _config.hfrTolerance) * _reference
                                       : value < (1 - _config.sharpnessTolerance) * _reference;
}

AutoFocusSearch::Step AutoFocusSearch::nextSearchMove(int from) {
    Step step;
    if (_moves >= _config.maxMoves) {
        step.next = Next::failed;
        step.failure = QStringLiteral("Too many moves — no clear best focus");
        return step;
    }
    const int target = from + _direction * _step;
    if (std::abs(target) > _config.travelLimit) {
        step.next = Next::failed;
        step.failure = QStringLiteral("Travel limit reached — no clear best focus");
        return step;
    }
    ++_moves;
    step.next = Next::move;
    step.delta = target - _position;
    step.speed = _step >= _config.fastStepMin ? FocuserSpeed::fast : FocuserSpeed::slow;
    return step;
}

AutoFocusSearch::Step AutoFocusSearch::newMeasurement(double value) {
    _samples.push_back({_position, value});
    _fit = fitFocusParabola(_metric, _samples);

    switch (_stage) {
    case Stage::first:
        _reference = value;
        _stage = Stage::search;
        return nextSearchMove(_position);
    case Stage::final:
    case Stage::finished:
        _stage = Stage::finished;
        return Step{};
    case Stage::search:
        break;
    }

    Step outcome;
    int from = _position;
    if (isBetter(value)) {
        _improved = true;
        _worseCount = 0;
        _reference = value;
    } else if (isWorse(value)) {
        ++_worseCount;
    }
    if (_worseCount >= 2) {
        // Focus was passed, or on the very first leg the first direction was wrong: turn at the
        // same step then, and halve it at every other turn.
        if (_improved || _halved || _reversedOnce) {
            _step /= 2;
            if (_step >= 1) outcome.refinedStep = _step;
            _halved = true;
        } else {
            _reversedOnce = true;
        }
        outcome.reversed = true;
        _improved = false;
        _worseCount = 0;
        _direction = -_direction;
        // The next leg starts from the best point so far, not from here: walking back over the
        // measured side of the valley made every halved leg cross all of it again in twice the
        // moves, and a wide, flat valley ran out of moves on a perfect star.
        const AutoFocusSample best = *bestSample();
        _reference = best.value;
        from = best.step;
    }
    if (_step >= _config.minStep) {
        Step move = nextSearchMove(from);
        move.reversed = outcome.reversed;
        move.refinedStep = outcome.refinedStep;
        return move;
    }

    // The search is over: best focus at the fitted vertex when it lies among the samples.
    _fit = fitFocusParabola(_metric, _samples);
    int target = bestSample()->step;
    if (_fit) {
        const double vertex = -_fit->b / (2 * _fit->a);
        if (vertex >= _fit->minStep && vertex <= _fit->maxStep) target = int(roundHalfAwayFromZero(vertex));
    }
    _targetStep = target;
    _stage = Stage::final;
    outcome.next = Next::move;
    outcome.delta = target - _position;
    outcome.speed = FocuserSpeed::slow;
    outcome.finalMove = true;
    return outcome;
}
