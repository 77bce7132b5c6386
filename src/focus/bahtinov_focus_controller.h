#pragma once

#include "focus/bahtinov_focus_search.h"
#include "focus/bahtinov_result.h"
#include "focus/focus_run_controller.h"
#include "focus/focuser_driver.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

// Analyses a fresh frame. afterMove is true for the first reading of each measurement. It may read
// abortRequested() to stop waiting for a frame.
using BahtinovMeasure = std::function<QCoro::Task<BahtinovResult>(bool afterMove)>;

// The model behind Bahtinov-mask focusing: the live readout between runs (the latest result and a
// short history of errors) and the focusing run, which calibrates the spike shift per focuser step
// for the frame source and then servos the focuser onto focus. A change notifier; after dispose()
// it sends nothing.
class BahtinovFocusController : public FocusRunController {
    Q_OBJECT
public:
    explicit BahtinovFocusController(QObject* parent = nullptr);
    ~BahtinovFocusController() override;

    static constexpr int kLiveErrorLimit = 5;

    // One run; completes when it has ended. Ignored while measuring or moving.
    QCoro::Task<> run(TimedPulseFocuserDriver driver, BahtinovMeasure measure);
    // While measuring or moving: the run ends as aborted at its next check; the focuser stops at once.
    void abort();
    // Aborts; when nothing runs, clears the live and running state and goes idle. The calibration stays.
    void reset();
    // One live result; ignored during a run.
    void recordLive(const BahtinovResult& result);
    void dispose();

    const std::optional<BahtinovResult>& liveResult() const { return _liveResult; }
    std::vector<double> liveErrors() const { return _liveErrors; }
    std::optional<QString> lastLiveFailure() const { return _lastLiveFailure; }
    std::optional<double> pxPerStep() const { return _pxPerStep; }
    std::optional<QString> calibrationSource() const { return _calibrationSource; }
    int position() const { return _search.position(); }

    // The running result during a run, else the live one.
    const std::optional<BahtinovResult>& result() const;
    std::optional<double> errorPx() const;
    std::optional<double> stepsToFocus() const;
    bool isInFocus() const;
    // The calibration when it was made on this source.
    std::optional<double> pxPerStepFor(const QString& source) const;
    // The threshold every analysis of this source is given as inFocusPx.
    double inFocusThresholdFor(const QString& source) const;
    // The direction against which this source's results are read (the central angle of its first
    // good result), so that a spike about horizontal keeps one sign; every analysis may be given it.
    std::optional<double> referenceAngleFor(const QString& source) const;

private:
    QCoro::Task<double> measurePoint(BahtinovMeasure measure);
    QCoro::Task<> move(BacklashSafeMover mover, int delta);
    void checkAbort() const;
    void storeCalibration(const QString& source, double pxPerStep);
    // A good result read against its source's reference direction, which the first one fixes.
    BahtinovResult alignedToReference(const BahtinovResult& result);

    BahtinovFocusConfig _config;
    std::optional<BahtinovResult> _liveResult;
    std::optional<BahtinovResult> _runningResult;
    std::vector<double> _liveErrors;
    std::optional<QString> _lastLiveFailure;
    std::optional<double> _pxPerStep;
    std::optional<QString> _calibrationSource;
    std::map<QString, double> _referenceAngles;
    BahtinovFocusSearch _search;
    std::optional<TimedPulseFocuserDriver> _driver;
    quint64 _runGeneration = 0;
};
