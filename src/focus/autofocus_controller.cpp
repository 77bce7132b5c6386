/*
 * Runs autofocus as one coroutine that alternates between measuring a point and moving the
 * focuser, with the search object deciding each next step from the measured value. Aborts and
 * failures travel as thrown AutoFocusStop values, and run() turns each ending into a phase and
 * status text before it stops the motor. The object may be destroyed during any await, so each one
 * is followed by a check that it is still alive before members are touched. While idle, the same
 * object collects live readings, and the readout methods switch between those and the run's
 * samples by phase.
 */
#include "focus/autofocus_controller.h"

#include "focus/focus_crop.h"
#include "platform/formats.h"
#include "platform/sleep.h"

#include <QLineF>

#include <algorithm>

namespace {

// Ends a run with its phase and status text.
struct AutoFocusStop {
    AutoFocusPhase phase;
    QString text;
};

QString metricValueText(FocusMetric metric, double value, int step) {
    return metric == FocusMetric::hfr
               ? QStringLiteral("HFR %1 px at step %2").arg(toFixed(value, 2)).arg(step)
               : QStringLiteral("sharpness %1 at step %2").arg(toFixed(value, 2)).arg(step);
}

// The reading belongs to the other metric (failures belong to both).
bool isOtherMetric(FocusMetric metric, const FocusReading& reading) {
    return (metric == FocusMetric::sharpness && reading.hfr()) || (metric == FocusMetric::hfr && reading.sharpness());
}

} // namespace

AutoFocusController::AutoFocusController(QObject* parent) : FocusRunController(parent) {}

AutoFocusController::~AutoFocusController() {
    if (!isDisposed()) dispose();
}

void AutoFocusController::checkAbort() const {
    // Called after the awaits of a run, this is where an abort takes effect: the throw unwinds to
    // run(), which records the ending.
    if (_abortRequested || isDisposed()) throw AutoFocusStop{AutoFocusPhase::aborted, QStringLiteral("Aborted")};
}

void AutoFocusController::stopDriverNow() const {
    if (_driver) _driver->stop(); // not awaited: the stop goes out while a pulse may still run
}

// Also drops the abort flag, so it must not be called while a run is in progress: the run would
// miss its abort. The live trail and live reading are left alone.
void AutoFocusController::clearRunState() {
    _search.clearRun();
    _lastReading.reset();
    _saturationNoted = false;
    _abortRequested = false;
}

QCoro::Task<> AutoFocusController::run(TimedPulseFocuserDriver driver, AutoFocusMeasure measure) {
    if (isRunning()) co_return;
    AliveGuard alive(this);
    // Tells this run from a later one that starts while this one still awaits its last driver
    // stop.
    const quint64 generation = ++_runGeneration;
    _driver = driver;
    _mover = BacklashSafeMover(driver);
    clearRunState();
    _search.start();
    setPhase(AutoFocusPhase::moving, QStringLiteral("Taking up backlash"));
    notice(QStringLiteral("Autofocus started — click ■ to abort"));

    std::optional<AutoFocusStop> end;
    try {
        checkAbort();
        // A copy in the coroutine's frame, usable even if this object and its _mover go away
        // during a move.
        const BacklashSafeMover mover = *_mover;
        co_await mover.prime();
        ensureAlive(alive);
        checkAbort();
        // The first point is measured where the focuser stands after the backlash is taken up; the
        // search counts that place as step 0 and takes its value as the first reference.
        AutoFocusSearch::Step next = co_await measurePoint(driver, measure);
        while (next.next == AutoFocusSearch::Next::move) {
            co_await move(mover, next.delta, next.speed);
            next = co_await measurePoint(driver, measure);
        }
        if (next.next == AutoFocusSearch::Next::failed) throw AutoFocusStop{AutoFocusPhase::failed, next.failure};
        // The last sample is the one measured after the final move, so the status shows the value
        // reached there, not the best one seen on the way.
        end = AutoFocusStop{AutoFocusPhase::done,
                            metricValueText(metric(), _search.samples().back().value, _search.targetStep().value_or(0))};
    } catch (const Gone&) {
        // The object no longer exists, so there is no phase to set; only the motor stop below
        // remains.
        end.reset();
    } catch (const AutoFocusStop& stop) {
        end = stop;
    } catch (const std::exception& error) {
        end = AutoFocusStop{AutoFocusPhase::failed, QStringLiteral("Error: ") + QString::fromUtf8(error.what())};
    } catch (...) {
        end = AutoFocusStop{AutoFocusPhase::failed, QStringLiteral("Error: unknown error")};
    }
    if (end && alive) setPhase(end->phase, end->text);
    // The handlers above only record the ending, because C++ does not allow co_await inside a
    // catch block. The driver is this coroutine's own copy, so the motor is stopped on every
    // ending, even after the object is gone.
    co_await driver.stop();
    // Without the generation check, this run would clear the driver of a newer one, and abort()
    // could then no longer stop its motor.
    if (!alive || _runGeneration != generation) co_return;
    _driver.reset();
    _mover.reset();
}

QCoro::Task<> AutoFocusController::move(BacklashSafeMover mover, int delta, FocuserSpeed speed) {
    // Happens when the final target is the present step; the point is still measured once more
    // afterwards.
    if (delta == 0) co_return;
    AliveGuard alive(this);
    checkAbort();
    setPhase(AutoFocusPhase::moving,
             speed == FocuserSpeed::fast ? QStringLiteral("Moving (fast)") : QStringLiteral("Moving (slow)"));
    co_await mover.move(delta, speed);
    ensureAlive(alive);
    // Recorded before the abort check, so position() includes this move even when the run ends
    // here.
    _search.moved(delta);
    checkAbort();
}

QCoro::Task<AutoFocusSearch::Step> AutoFocusController::measurePoint(TimedPulseFocuserDriver driver,
                                                                     AutoFocusMeasure measure) {
    AliveGuard alive(this);
    setPhase(AutoFocusPhase::measuring, QStringLiteral("Measuring"));
    co_await sleepFor(driver.clock(), config().settleMs);
    ensureAlive(alive);
    checkAbort();

    const int wanted = metric() == FocusMetric::sharpness ? 5 : config().readingsPerPoint;
    std::vector<double> values;
    int failures = 0;
    bool afterMove = true;
    while (int(values.size()) < wanted) {
        QCoro::Task<FocusReading> measuring = measure(afterMove);
        // Cleared before the result is known: if the first reading fails, its retry no longer
        // counts as the first after a move.
        afterMove = false;
        const FocusReading reading = co_await std::move(measuring);
        ensureAlive(alive);
        checkAbort();
        if (!reading.isValid()) {
            // Failures add up over the whole point, and good readings between them do not reset
            // the count: with a limit of 3, the third failure ends the run.
            if (++failures >= config().maxFailures) throw AutoFocusStop{AutoFocusPhase::failed, reading.message()};
            continue;
        }
        _lastReading = reading;
        if (reading.saturated() && !_saturationNoted) {
            notice(metric() == FocusMetric::hfr ? QStringLiteral("Autofocus: star saturated — results may be off")
                                                : QStringLiteral("Autofocus: image clipped — results may be off"));
        }
        if (reading.saturated()) _saturationNoted = true;
        values.push_back(reading.value());
        notify();
    }
    // Sharpness readings of 40, 42, 55, 41 and 43 give 55, while HFR readings of 2.1, 2.0 and 3.5
    // give the median 2.1, so one outlier does not decide the point.
    const double value =
        metric() == FocusMetric::sharpness ? *std::max_element(values.begin(), values.end()) : medianOf(values);
    // Stores the sample and advances the search in one go, so it must be called exactly once per
    // point.
    const AutoFocusSearch::Step next = _search.newMeasurement(value);
    notify();
    if (next.refinedStep) {
        notice(QStringLiteral("Autofocus: passed focus, refining at step %1 (%2)")
                   .arg(*next.refinedStep)
                   .arg(*next.refinedStep < config().fastStepMin ? QStringLiteral("slow") : QStringLiteral("fast")));
    }
    if (next.reversed) notify();
    co_return next;
}

void AutoFocusController::abort() {
    if (!isRunning()) return;
    // Stopping the motor alone would not end the run, as the loop would go on to the next
    // measurement; the flag ends it at the next check.
    _abortRequested = true;
    stopDriverNow();
}

void AutoFocusController::reset() {
    abort();
    // A run that was just told to abort is still in progress until it reaches a check, so nothing
    // is cleared under it.
    if (isRunning()) return;
    clearRunState();
    _liveTrail.clear();
    // A reading of what the box held before would stand for what it holds now.
    _liveReading.reset();
    _lastLiveFailure.reset();
    setPhase(AutoFocusPhase::idle, QString());
}

void AutoFocusController::clearRun() {
    if (phase() != AutoFocusPhase::done && phase() != AutoFocusPhase::failed && phase() != AutoFocusPhase::aborted)
        return;
    clearRunState();
    setPhase(AutoFocusPhase::idle, QString());
}

void AutoFocusController::setMetric(FocusMetric metric) {
    if (metric == this->metric() || isRunning()) return;
    _search.setMetric(metric);
    clearRunState();
    _liveTrail.clear();
    setPhase(AutoFocusPhase::idle, QString());
}

void AutoFocusController::recordLive(const FocusReading& reading) {
    if (phase() != AutoFocusPhase::idle || isOtherMetric(metric(), reading)) return;
    if (!reading.isValid()) {
        // A failure that repeats on frame after frame is announced once; a valid reading in
        // between makes it news again.
        if (reading.message() != _lastLiveFailure) {
            _lastLiveFailure = reading.message();
            notice(QStringLiteral("Focus: ") + reading.message());
        }
    } else {
        const bool previousValid = _liveReading && _liveReading->isValid();
        // Another star or target: its values do not belong on the same trail.
        if (previousValid && QLineF(_liveReading->center(), reading.center()).length() > 20) _liveTrail.clear();
        _liveTrail.push_back(reading.value());
        if (int(_liveTrail.size()) > kLiveTrailLimit) _liveTrail.erase(_liveTrail.begin());
        // Announced only when saturation sets in, so _liveReading must still hold the previous
        // reading here.
        if (reading.saturated() && !(_liveReading && _liveReading->saturated())) {
            notice(metric() == FocusMetric::hfr ? QStringLiteral("Focus: star saturated — pick a fainter star")
                                                : QStringLiteral("Focus: image clipped — lower exposure or gain"));
        }
        _lastLiveFailure.reset();
    }
    _liveReading = reading;
    notify();
}

void AutoFocusController::dispose() {
    // A suspended run sees the flag when it resumes and ends as aborted.
    _abortRequested = true;
    stopDriverNow();
    endNotifications();
}

double AutoFocusController::tolerance() const {
    return metric() == FocusMetric::sharpness ? config().sharpnessTolerance : config().hfrTolerance;
}

// For sharpness, 1.25 means down to 80 % of the best value; for HFR, 1.3 means up to 30 % above
// the best.
double AutoFocusController::closeRatio() const { return metric() == FocusMetric::sharpness ? 1.25 : 1.3; }

std::optional<double> AutoFocusController::currentValue() const {
    const std::optional<FocusReading>& reading = phase() == AutoFocusPhase::idle ? _liveReading : _lastReading;
    if (!reading || !reading->isValid()) return std::nullopt;
    return reading->value();
}

std::optional<double> AutoFocusController::bestValue() const {
    // The trail is limited, so the idle best can get worse again once the best reading drops off
    // its old end.
    if (phase() == AutoFocusPhase::idle) {
        if (_liveTrail.empty()) return std::nullopt;
        return metric() == FocusMetric::hfr ? *std::min_element(_liveTrail.begin(), _liveTrail.end())
                                            : *std::max_element(_liveTrail.begin(), _liveTrail.end());
    }
    const std::optional<AutoFocusSample> best = bestSample();
    if (!best) return std::nullopt;
    return best->value;
}

std::optional<double> AutoFocusController::focusRatio() const {
    const std::optional<double> current = currentValue();
    const std::optional<double> best = bestValue();
    // Both values are used as divisors, depending on the metric, so zero and negative ones give no
    // ratio.
    if (!current || !best || *current <= 0 || *best <= 0) return std::nullopt;
    return focusRatioToBest(metric(), *current, *best);
}

std::optional<FocusQuality> AutoFocusController::quality() const {
    if (phase() == AutoFocusPhase::done) return FocusQuality::great;
    const std::optional<double> ratio = focusRatio();
    if (!ratio) return std::nullopt;
    // With a best sharpness of 50, a current 40 gives 1.25, which is not above the limit and so
    // not out; with a best HFR of 2.0, a current 3.0 gives 1.5 and is out unless the tolerance is
    // that wide.
    if (*ratio <= 1 + tolerance()) return FocusQuality::great;
    if (*ratio > closeRatio()) return FocusQuality::out;
    return FocusQuality::close;
}
