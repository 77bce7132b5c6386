#pragma once

#include "focus/focus_reading.h"
#include "focus/focuser_driver.h"

#include <QString>

#include <optional>
#include <vector>

// The fixed tuning of an autofocus run.
struct AutoFocusConfig {
    int initialStep = 8;         // first search step (steps)
    int minStep = 1;             // the search goes on while the step is at least this
    int readingsPerPoint = 3;    // readings of a point for HFR (their median); sharpness takes 5, their maximum
    int fastStepMin = 5;         // search moves go fast from this step up
    int settleMs = 600;          // wait before the readings of each point
    double hfrTolerance = 0.04;  // HFR: better below 0.96 x reference, worse above 1.04 x
    double sharpnessTolerance = 0.08;
    int maxMoves = 40;           // search moves per run
    int travelLimit = 200;       // largest distance in steps from the start
    int backlash = 10;
    int maxFailures = 3;         // failed readings of one point that end a run
};

// One measured point of a run: focuser position in steps and the point's metric value.
struct AutoFocusSample {
    int step = 0;
    double value = 0;
    bool operator==(const AutoFocusSample&) const = default;
};

// value = a x step^2 + b x step + c over the samples from minStep to maxStep.
struct AutoFocusFit {
    double a = 0;
    double b = 0;
    double c = 0;
    int minStep = 0;
    int maxStep = 0;
};

// value / best for HFR, best / value for sharpness: 1 is as good as the best, larger is worse.
double focusRatioToBest(FocusMetric metric, double value, double best);
// The best of the samples (smallest HFR, largest sharpness), the first of equal ones.
std::optional<AutoFocusSample> bestFocusSample(FocusMetric metric, const std::vector<AutoFocusSample>& samples);
// A least-squares parabola through the samples within 1.5 x of the best, when they span at least 3
// steps and curve the way the metric does (a valley for HFR, a peak for sharpness).
std::optional<AutoFocusFit> fitFocusParabola(FocusMetric metric, const std::vector<AutoFocusSample>& samples);

// The V-curve search of an autofocus run, without focuser or camera: fed with each point's value, it
// answers the next move. It walks outward first, reverses when the metric got worse twice, halves
// the step at each later reversal and goes on from the best point so far, and after the step 1 leg
// moves to the fitted vertex (or the best sample) for a final point. Positions are steps from where the run started.
class AutoFocusSearch {
public:
    enum class Next { move, done, failed };

    struct Step {
        Next next = Next::done;
        int delta = 0;                       // the move to make before the next point (Next::move)
        FocuserSpeed speed = FocuserSpeed::slow;
        bool finalMove = false;              // the move to best focus, after which one point ends the run
        QString failure;                     // Next::failed
        bool reversed = false;               // this point turned the search around
        std::optional<int> refinedStep;      // the step was halved to this (>= 1)
    };

    explicit AutoFocusSearch(FocusMetric metric = FocusMetric::hfr, AutoFocusConfig config = {});

    // Starts a run at position 0 with the initial step; the first point is measured there.
    void start();
    // Forgets the samples, fit, position and target; the step and metric stay.
    void clearRun();
    void setMetric(FocusMetric metric) { _metric = metric; }

    // The value of the point measured at position(): the sample is recorded and the curve refitted.
    Step newMeasurement(double value);
    // The focuser made (part of) a move: the position follows it.
    void moved(int delta) { _position += delta; }

    bool isDone() const { return _stage == Stage::finished; }
    // The best-focus position chosen at the end of the search.
    std::optional<int> solution() const { return _targetStep; }

    FocusMetric metric() const { return _metric; }
    const AutoFocusConfig& config() const { return _config; }
    const std::vector<AutoFocusSample>& samples() const { return _samples; }
    const std::optional<AutoFocusFit>& fit() const { return _fit; }
    int position() const { return _position; }
    int step() const { return _step; }
    std::optional<int> targetStep() const { return _targetStep; }
    std::optional<AutoFocusSample> bestSample() const { return bestFocusSample(_metric, _samples); }

private:
    enum class Stage { first, search, final, finished };

    // The move to the next point, one step from `from` in the current direction.
    Step nextSearchMove(int from);
    bool isBetter(double value) const;
    bool isWorse(double value) const;

    FocusMetric _metric;
    AutoFocusConfig _config;
    Stage _stage = Stage::first;
    std::vector<AutoFocusSample> _samples;
    std::optional<AutoFocusFit> _fit;
    int _position = 0;
    int _step;
    std::optional<int> _targetStep;
    double _reference = 0;
    int _direction = 1;
    int _moves = 0;
    int _worseCount = 0;
    bool _improved = false;
    bool _halved = false;
    bool _reversedOnce = false;
};
