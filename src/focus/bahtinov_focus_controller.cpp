/*
 * Drives the focuser onto focus in a coroutine and keeps the live readout between runs. run()
 * takes up backlash, measures, then alternates move() and measurePoint() as BahtinovFocusSearch
 * answers, until it says done or failed. Aborts and lost patterns are thrown as BahtinovStop and
 * become the final phase in run(). The calibration and the reference directions are tied to a
 * frame source and outlive a run, so live readings and runs share them. After a wait on the
 * focuser, the clock or a frame, the code checks that the controller still exists before it
 * touches a member.
 */
#include "focus/bahtinov_focus_controller.h"

#include "focus/bahtinov_analyzer.h"
#include "focus/focus_crop.h"
#include "platform/formats.h"
#include "platform/sleep.h"

#include <QLineF>

namespace {

// Ends a run: aborted, or failed with the text.
struct BahtinovStop {
    bool aborted;
    QString message;
};

} // namespace

BahtinovFocusController::BahtinovFocusController(QObject* parent) : FocusRunController(parent) {}

BahtinovFocusController::~BahtinovFocusController() {
    if (!isDisposed()) dispose();
}

// Throws instead of returning a flag, so that a stop inside move() or measurePoint() unwinds
// straight to run().
void BahtinovFocusController::checkAbort() const {
    if (_abortRequested || isDisposed()) throw BahtinovStop{true, QStringLiteral("Aborted")};
}

// There is room for one calibration: storing it for another source replaces the earlier one.
void BahtinovFocusController::storeCalibration(const QString& source, double pxPerStep) {
    _calibrationSource = source;
    _pxPerStep = pxPerStep;
}

BahtinovResult BahtinovFocusController::alignedToReference(const BahtinovResult& result) {
    // A failure carries the central angle 0, which must not become the reference direction.
    if (result.state() == BahtinovFocusState::unknown) return result;
    const auto known = _referenceAngles.find(result.source());
    if (known == _referenceAngles.end()) {
        _referenceAngles.emplace(result.source(), result.centralAngle());
        return result;
    }
    // With a reference of 89 degrees, a result at -89 with error +2 lies 2 degrees from the
    // opposite direction and comes back as -2.
    return BahtinovAnalyzer::alignedTo(result, known->second);
}

std::optional<double> BahtinovFocusController::referenceAngleFor(const QString& source) const {
    const auto known = _referenceAngles.find(source);
    if (known == _referenceAngles.end()) return std::nullopt;
    return known->second;
}

// The driver and the measure function are taken by value, so they live in the coroutine's frame
// across every wait.
QCoro::Task<> BahtinovFocusController::run(TimedPulseFocuserDriver driver, BahtinovMeasure measure) {
    if (isRunning()) co_return;
    AliveGuard alive(this);
    const quint64 generation = ++_runGeneration;
    _driver = driver;
    _abortRequested = false;
    // No calibration can be looked up yet, because the source is known only after the first
    // measurement; until then this search just makes position() read 0.
    _search = BahtinovFocusSearch(std::nullopt, _config);
    _runningResult.reset();
    const BacklashSafeMover mover(driver);
    setPhase(AutoFocusPhase::moving, QStringLiteral("Taking up backlash"));
    notice(QStringLiteral("Bahtinov autofocus started — click ■ to abort"));

    // The ending is kept here because C++ allows no co_await inside a catch handler, and the stop
    // below has to be awaited.
    std::optional<BahtinovStop> end;
    try {
        checkAbort();
        co_await mover.prime();
        ensureAlive(alive);
        checkAbort();
        co_await sleepFor(driver.clock(), _config.settleMs);
        ensureAlive(alive);
        const double first = co_await measurePoint(measure);
        const QString source = _runningResult ? _runningResult->source() : QString();
        const std::optional<double> known = pxPerStepFor(source);
        _search = BahtinovFocusSearch(known, _config);
        BahtinovFocusSearch::Step next = _search.start(first);
        while (next.next == BahtinovFocusSearch::Next::move) {
            // move() reports the steps to _search before measured() is called, so the travel limit
            // is tested against the true position.
            co_await move(mover, next.delta);
            const double error = co_await measurePoint(measure);
            next = _search.measured(error);
            // Learnt and refined values are stored at once, so a run that is aborted later still
            // leaves its calibration behind.
            if (_search.pxPerStep() && _search.pxPerStep() != pxPerStepFor(source)) {
                storeCalibration(source, *_search.pxPerStep());
                if (_search.justCalibrated())
                    notice(QStringLiteral("Bahtinov: %1 px per step").arg(toFixed(std::abs(*_pxPerStep), 2)));
            }
        }
        if (next.next == BahtinovFocusSearch::Next::failed) throw BahtinovStop{false, next.text};
        setPhase(AutoFocusPhase::done, next.text);
    } catch (const Gone&) {
        end.reset();
    } catch (const BahtinovStop& stop) {
        end = stop;
    } catch (const std::exception& error) {
        end = BahtinovStop{false, QStringLiteral("Error: ") + QString::fromUtf8(error.what())};
    } catch (...) {
        end = BahtinovStop{false, QStringLiteral("Error: unknown error")};
    }
    if (end && alive) setPhase(end->aborted ? AutoFocusPhase::aborted : AutoFocusPhase::failed, end->message);
    // Sent after success and failure alike. It uses the coroutine's own driver, since the
    // controller and its _driver may be gone.
    co_await driver.stop();
    // The phase has already left running, so a new run may have started during the stop; its
    // _driver must not be cleared here.
    if (!alive || _runGeneration != generation) co_return;
    _driver.reset();
}

QCoro::Task<> BahtinovFocusController::move(BacklashSafeMover mover, int delta) {
    if (delta == 0) co_return;
    AliveGuard alive(this);
    checkAbort();
    setPhase(AutoFocusPhase::moving, (delta >= 1 ? QStringLiteral("Moving +") : QStringLiteral("Moving ")) + QString::number(delta));
    co_await mover.move(delta);
    ensureAlive(alive);
    // Counted before the abort check, so position() includes this move even when the run ends
    // here.
    _search.moved(delta);
    checkAbort();
    co_await sleepFor(mover.driver().clock(), _config.settleMs);
    ensureAlive(alive);
    checkAbort();
}

// Takes the median of the good readings, so one outlier does not steer the focuser: 1.0, 1.2 and
// 9.0 give 1.2.
QCoro::Task<double> BahtinovFocusController::measurePoint(BahtinovMeasure measure) {
    AliveGuard alive(this);
    setPhase(AutoFocusPhase::measuring, QStringLiteral("Measuring"));
    std::vector<double> errors;
    std::optional<QString> source;
    int failures = 0;
    bool afterMove = true;
    while (int(errors.size()) < _config.readingsPerPoint) {
        QCoro::Task<BahtinovResult> measuring = measure(afterMove);
        afterMove = false;
        const BahtinovResult measured = co_await std::move(measuring);
        ensureAlive(alive);
        // Checked before the reading is judged, so a failure returned because of an abort ends the
        // run as aborted, not failed.
        checkAbort();
        const BahtinovResult reading = alignedToReference(measured);
        // A reading of another stream than the first good one cannot be compared with it.
        if (reading.state() == BahtinovFocusState::unknown || (source && reading.source() != *source)) {
            // Failures add up over the whole measurement; a good reading in between does not reset
            // the count.
            if (++failures >= _config.failedReadingLimit) {
                throw BahtinovStop{false, reading.message().isEmpty() ? QStringLiteral("Lost the spike pattern")
                                                                      : reading.message()};
            }
            continue;
        }
        if (!source) source = reading.source();
        _runningResult = reading;
        errors.push_back(reading.errorPx());
        notify();
    }
    co_return medianOf(errors);
}

void BahtinovFocusController::abort() {
    if (!isRunning()) return;
    _abortRequested = true;
    if (_driver) _driver->stop(); // not awaited: the stop goes out while a pulse may still run
}

void BahtinovFocusController::reset() {
    abort();
    // abort() only asks the run to end. While it unwinds, its state is left alone and it sets the
    // aborted phase itself.
    if (isRunning()) return;
    _liveResult.reset();
    _runningResult.reset();
    _liveErrors.clear();
    _lastLiveFailure.reset();
    setPhase(AutoFocusPhase::idle, QString());
}

void BahtinovFocusController::recordLive(const BahtinovResult& given) {
    if (isRunning()) return;
    const BahtinovResult result = alignedToReference(given);
    if (phase() != AutoFocusPhase::idle) setPhase(AutoFocusPhase::idle, QString());
    if (result.state() == BahtinovFocusState::unknown) {
        _liveErrors.clear();
        // A failure repeated frame after frame is announced once; a good result clears the memory,
        // so the same text can be announced again.
        if (result.message() != _lastLiveFailure) {
            _lastLiveFailure = result.message();
            if (!result.message().isEmpty()) notice(QStringLiteral("Bahtinov: ") + result.message());
        }
    } else {
        // Another stream, a lost pattern or another star: the history no longer applies.
        if (!_liveResult || _liveResult->state() == BahtinovFocusState::unknown ||
            _liveResult->source() != result.source() || QLineF(_liveResult->center(), result.center()).length() > 20)
            _liveErrors.clear();
        _liveErrors.push_back(result.errorPx());
        while (int(_liveErrors.size()) > kLiveErrorLimit) _liveErrors.erase(_liveErrors.begin());
        _lastLiveFailure.reset();
    }
    // Replaced only now, because the test for a changed star or stream needs the previous result.
    _liveResult = result;
    notify();
}

void BahtinovFocusController::dispose() {
    _abortRequested = true;
    if (_driver) _driver->stop();
    endNotifications();
}

const std::optional<BahtinovResult>& BahtinovFocusController::result() const {
    return isRunning() ? _runningResult : _liveResult;
}

std::optional<double> BahtinovFocusController::errorPx() const {
    // Before a run's first good reading the live history still answers, but result() is empty, so
    // stepsToFocus() gives nothing.
    if (isRunning() && _runningResult && _runningResult->state() != BahtinovFocusState::unknown)
        return _runningResult->errorPx();
    if (!_liveErrors.empty()) return medianOf(_liveErrors);
    return std::nullopt;
}

std::optional<double> BahtinovFocusController::stepsToFocus() const {
    const std::optional<BahtinovResult>& current = result();
    const std::optional<double> error = errorPx();
    if (!current || !error) return std::nullopt;
    const std::optional<double> perStep = pxPerStepFor(current->source());
    if (!perStep) return std::nullopt;
    // The move has to cancel the error: +6 px at 1.5 px per step gives -4 steps.
    return -*error / *perStep;
}

bool BahtinovFocusController::isInFocus() const {
    const std::optional<BahtinovResult>& current = result();
    const std::optional<double> error = errorPx();
    if (!current || !error) return false;
    return std::abs(*error) <= inFocusThresholdFor(current->source());
}

std::optional<double> BahtinovFocusController::pxPerStepFor(const QString& source) const {
    if (_calibrationSource && *_calibrationSource == source) return _pxPerStep;
    return std::nullopt;
}

double BahtinovFocusController::inFocusThresholdFor(const QString& source) const {
    return bahtinovInFocusThreshold(pxPerStepFor(source));
}
