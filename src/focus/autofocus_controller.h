#pragma once

#include "focus/autofocus_search.h"
#include "focus/focus_reading.h"
#include "focus/focus_run_controller.h"
#include "focus/focuser_driver.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

// How close the current reading is to the best one.
enum class FocusQuality { great, close, out };

// Measures the pick box on a fresh frame. afterMove is true for the first reading of each point
// (taken after the settle wait that follows a move), so the caller can skip a frame exposed while
// the focuser moved. It may read abortRequested() to stop waiting for a frame.
using AutoFocusMeasure = std::function<QCoro::Task<FocusReading>(bool afterMove)>;

// Finds best focus without position feedback: drives the focuser through a backlash-safe mover,
// measures each point through the caller's measure function and follows the V-curve search. Between
// runs it keeps a trail of live readings for the focus readout. A change notifier; after dispose()
// it sends nothing, neither notifications nor notices.
class AutoFocusController : public FocusRunController {
    Q_OBJECT
public:
    explicit AutoFocusController(QObject* parent = nullptr);
    ~AutoFocusController() override;

    static constexpr int kLiveTrailLimit = 40;

    // One run; completes when it has ended as done, failed or aborted. Ignored during a run.
    QCoro::Task<> run(TimedPulseFocuserDriver driver, AutoFocusMeasure measure);
    // During a run: asks it to end as aborted at its next check and stops the focuser at once.
    void abort();
    // Aborts; when no run is in progress, clears the run and the live readings and goes idle.
    void reset();
    // After a run: clears it and goes idle; the live trail stays.
    void clearRun();
    // Another metric clears the run and the live trail; ignored during a run.
    void setMetric(FocusMetric metric);
    // One live reading while idle; readings of the other metric are ignored.
    void recordLive(const FocusReading& reading);
    void dispose();

    const AutoFocusConfig& config() const { return _search.config(); }
    FocusMetric metric() const { return _search.metric(); }
    std::vector<AutoFocusSample> samples() const { return _search.samples(); }
    std::optional<AutoFocusFit> fit() const { return _search.fit(); }
    int position() const { return _search.position(); }
    int step() const { return _search.step(); }
    std::optional<int> targetStep() const { return _search.targetStep(); }
    const std::optional<FocusReading>& lastReading() const { return _lastReading; }
    const std::optional<FocusReading>& liveReading() const { return _liveReading; }
    std::vector<double> liveTrail() const { return _liveTrail; }
    std::optional<QString> lastLiveFailure() const { return _lastLiveFailure; }

    double tolerance() const;
    double closeRatio() const;
    std::optional<AutoFocusSample> bestSample() const { return _search.bestSample(); }
    std::optional<double> currentValue() const;
    std::optional<double> bestValue() const;
    std::optional<double> focusRatio() const;
    std::optional<FocusQuality> quality() const;

private:
    QCoro::Task<AutoFocusSearch::Step> measurePoint(TimedPulseFocuserDriver driver, AutoFocusMeasure measure);
    QCoro::Task<> move(BacklashSafeMover mover, int delta, FocuserSpeed speed);
    void checkAbort() const;
    void clearRunState();
    void stopDriverNow() const;

    AutoFocusSearch _search;
    std::optional<FocusReading> _lastReading;
    bool _saturationNoted = false;
    std::optional<TimedPulseFocuserDriver> _driver;
    std::optional<BacklashSafeMover> _mover;
    std::optional<FocusReading> _liveReading;
    std::vector<double> _liveTrail;
    std::optional<QString> _lastLiveFailure;
    quint64 _runGeneration = 0;
};
