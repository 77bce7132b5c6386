/*
 * Measures the focus of the camera picture and drives the focuser through two controllers, one
 * working on HFR or sharpness and one on Bahtinov patterns. A run is given a driver and a
 * measuring callback; the callback waits for a new frame, analyses it and returns a reading or a
 * failure. Opening a panel starts a live loop that feeds the same controller between runs and ends
 * when the panel closes, the pane is no longer shown or a newer loop replaces it. These are
 * coroutines on one object, so what may have changed during a wait is checked again after it. A
 * lost device link aborts an autofocus run and delays its report until the link is back.
 */
#include "camera_pane/pane_focus_loops.h"

#include "camera_pane/pane_display.h"
#include "camera_pane/pane_object_names.h"
#include "camera_pane/pane_panels.h"
#include "device/vantrel_state.h"
#include "focus/analyze_focus_frame.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/display_snack_bar.h"
#include "platform/preferences.h"
#include "platform/sleep.h"

#include <exception>

namespace {

constexpr int kFocusLoopPeriodMs = 1000;
constexpr int kBahtinovLoopPeriodMs = 500;
constexpr int kFreshFramePollMs = 50;
// Base wait for a new frame; waitForFreshFrame() adds two guider frame periods to it when the
// guider is measured.
constexpr int kFreshFrameTimeoutMs = 10000;
// Also serves as the mark of a guider result: showBahtinovSpikes() compares a result's source with
// it, so frames from the guider must carry exactly this label.
const QString kGuiderSourceLabel = QStringLiteral("Guider live view");

// Frames are told apart by the bytes they share with the device state, never by content.
bool focusSameBytes(const std::optional<QByteArray>& a, const std::optional<QByteArray>& b) {
    // Two missing frames count as the same and one missing as different, so the first frame to
    // appear after none is seen as new.
    if (!a || !b) return a.has_value() == b.has_value();
    return a->constData() == b->constData() && a->size() == b->size();
}
// The same rule for guider regions, applied to the buffer that holds their pixels.
bool focusSameRegion(const std::optional<GrayRegion>& a, const std::optional<GrayRegion>& b) {
    if (!a || !b) return a.has_value() == b.has_value();
    return a->bytes().constData() == b->bytes().constData() && a->bytes().size() == b->bytes().size();
}

} // namespace

// The parts passed by reference are stored as references, not copied, so they must outlive this
// object.
PaneFocusLoops::PaneFocusLoops(std::shared_ptr<PaneImagingDevice> imaging, const ZoomController& zoom,
                               const PaneTracking& tracking, const PaneDisplay& display, const PanePanels& panels,
                               PaneFrame& frame, QObject* parent)
    : QObject(parent), _imaging(std::move(imaging)), _zoomController(zoom), _tracking(tracking), _display(display),
      _panels(panels), _frame(frame) {}

void PaneFocusLoops::start() {
    // The lambda captures nothing, so a controller message can be shown without reaching back into
    // this object.
    const auto notice = [](const QString& text) { DisplaySnackBar::show(text); };
    _autoFocusController.setOnMessage(notice);
    _bahtinovController.setOnMessage(notice);
}

void PaneFocusLoops::dispose() {
    // Dropping the watch first means a link that returns after disposal no longer sends a focuser
    // stop or reports the cut run.
    disconnect(_linkBackWatch);
    _autoFocusController.dispose();
    _bahtinovController.dispose();
}

void PaneFocusLoops::focusPanelOpened() {
    // A metric picked by hand lasts until the panel is opened again; from here the tracked object
    // decides, and the message below names the metric that syncFocusMetric() has just set.
    _focusMetricManual = false;
    rebuild();
    syncFocusMetric();
    const QString metric =
        _autoFocusController.metric() == FocusMetric::sharpness ? QStringLiteral("sharpness") : QStringLiteral("HFR");
    showDisplaySnackBar(QStringLiteral("Focus (") + metric +
                        QStringLiteral("): arrows move the focuser, ● starts autofocus"));
    runLiveFocusLoop();
}

void PaneFocusLoops::bahtinovPanelOpened() {
    showDisplaySnackBar(QStringLiteral("Bahtinov: live readout, ● runs autofocus"));
    runLiveBahtinovLoop();
}

// The guider is measured when it is active and the imager picture is not the one shown; otherwise
// the imager is. A run reads this once at its start, the live loops again on each pass.
bool PaneFocusLoops::measuresGuider() const {
    return !_display.showImager() && _display.isGuiderActive();
}

// The Sun, the Moon and the planets are discs, with no star whose half-flux radius could be
// measured, so they use sharpness; whatever else is tracked uses HFR.
FocusMetric PaneFocusLoops::trackedFocusMetric() const {
    switch (_tracking.tracked().trackedObject) {
    case TrackedObject::sun:
    case TrackedObject::moon:
        return FocusMetric::sharpness;
    default:
        return isSolarSystemPlanet(_tracking.tracked().trackedObject) ? FocusMetric::sharpness : FocusMetric::hfr;
    }
}

// Without zoom mode there is no pick box, and the analysis gets neither a centre nor a size. Both
// are read after the frame has arrived, so a box moved during the wait counts at its new place.
std::optional<QPointF> PaneFocusLoops::pickBoxCentre() const {
    if (!_zoomController.zoomMode()) return std::nullopt;
    return _zoomController.cursorCenter();
}

std::optional<double> PaneFocusLoops::pickBoxSize() const {
    if (!_zoomController.zoomMode()) return std::nullopt;
    return _zoomController.cursorSize();
}

// Returns the text to show when a run has nothing to measure, or none when it may start. The
// imager needs a live view frame here; a preview, which the Bahtinov readout accepts, is not
// enough, because a run needs new frames after its moves.
std::optional<QString> PaneFocusLoops::autoFocusFrameProblem(bool useGuider) const {
    const VantrelState* device = state();
    if (useGuider) {
        if (!device || !device->guiderFrame() || device->imageSource() != QLatin1String("guider"))
            return QStringLiteral("no guider frame — start the guider camera");
        return std::nullopt;
    }
    if (!device || (!device->dslrLiveViewFrame() && !device->ccdLiveViewFrame()))
        return QStringLiteral("start imager live view first");
    return std::nullopt;
}

TimedPulseFocuserDriver PaneFocusLoops::focuserDriver() const {
    const bool guider = !_display.showImager();
    const QString key = guider ? QStringLiteral("korvo_settings_guider_slow_focus_speed")
                               : QStringLiteral("korvo_settings_imager_slow_focus_speed");
    // The clamp keeps the pulse length positive and within int before the cast: a stored 0 becomes
    // 1, 250000 becomes 100000, and a missing value becomes 100.
    const int msPerStep = int(std::clamp<qint64>(Preferences::instance().getInt(key).valueOr(100), 1, 100000));
    // The send functions hold their own shared pointer instead of this, so the device object stays
    // alive for as long as the driver can send.
    std::shared_ptr<PaneImagingDevice> imaging = _imaging;
    FocuserSend send = guider ? FocuserSend([imaging](int code) { return imaging->sendMountGuiderFocuser(code); })
                              : FocuserSend([imaging](int code) { return imaging->sendMountImagerFocuser(code); });
    return TimedPulseFocuserDriver(std::move(send), msPerStep);
}

// Polls the device state until enough new frames have come, then returns the last of them. Abort
// and timeout come back as a PaneFocusFrame with an error and no bytes, not as exceptions.
QCoro::Task<PaneFocusFrame> PaneFocusLoops::waitForFreshFrame(bool afterMove, std::function<bool()> isAborted,
                                                              bool useGuider) {
    AliveGuard alive(this);
    Clock& clock = Clock::instance();
    const int period = useGuider ? std::max(0, _imaging->guiderFramePeriodMs()) : 0;
    // Slow guider exposures get more time: with a period of 3000 ms the limit is 10000 + 2 * 3000
    // = 16000 ms, while the imager has a period of 0 and keeps 10000 ms.
    const qint64 deadline = clock.monotonicMs() + kFreshFrameTimeoutMs + 2 * qint64(period);
    // The first new frame after a move may have been exposed while the focuser was still turning,
    // so it is counted but replaced by the second.
    int needed = afterMove ? 2 : 1;
    const VantrelState* device = state();
    std::optional<GrayRegion> region = device ? device->guiderDetail() : std::nullopt;
    // These copies are the baseline for "new". As QByteArray shares its buffer, holding a copy
    // also keeps that address from being reused by a later frame, which would then look like the
    // old one.
    std::optional<QByteArray> dslr = device ? device->dslrLiveViewFrame() : std::nullopt;
    std::optional<QByteArray> ccd = device ? device->ccdLiveViewFrame() : std::nullopt;
    PaneFocusFrame frame;
    while (needed > 0) {
        // alive must be tested first: once this object is gone, _frame and the callback, which
        // reads members of this object, must not be touched.
        if (!alive || !_frame.shown() || (isAborted && isAborted())) {
            PaneFocusFrame aborted;
            aborted.error = QStringLiteral("Aborted");
            co_return aborted;
        }
        if (clock.monotonicMs() >= deadline) {
            PaneFocusFrame late;
            late.error = useGuider ? QStringLiteral("No new guider frame") : QStringLiteral("No new live view frame");
            co_return late;
        }
        co_await sleepFor(kFreshFramePollMs);
        // Goes back to the test at the top of the loop, which returns "Aborted" before a member is
        // read.
        if (!alive) continue;
        device = state();
        // A missing device state is not an error in itself; polling goes on until the deadline.
        if (!device) continue;
        if (useGuider) {
            const std::optional<GrayRegion> now = device->guiderDetail();
            if (now && !focusSameRegion(now, region)) {
                --needed;
                // The baseline moves on with each counted frame, otherwise the next poll would
                // count the same frame again and satisfy a wait for two.
                region = now;
                frame = {now->bytes(), QString(), now, kGuiderSourceLabel};
            }
        } else {
            const std::optional<QByteArray> nowDslr = device->dslrLiveViewFrame();
            const std::optional<QByteArray> nowCcd = device->ccdLiveViewFrame();
            // If both cameras delivered within one poll, the DSLR frame is taken and the count
            // drops by one, not two.
            if (nowDslr && !focusSameBytes(nowDslr, dslr)) {
                --needed;
                dslr = nowDslr;
                frame = {nowDslr, QString(), std::nullopt, QStringLiteral("DSLR live view")};
            } else if (nowCcd && !focusSameBytes(nowCcd, ccd)) {
                --needed;
                ccd = nowCcd;
                frame = {nowCcd, QString(), std::nullopt, QStringLiteral("CCD live view")};
            }
        }
    }
    co_return frame;
}

// Called from the abort test of a measurement, so a lost link is noticed within about one poll
// while a frame is awaited. A run that began without a link is not cut here.
bool PaneFocusLoops::autoFocusCutByLoss() {
    if (!_autoFocusController.isRunning() || !_autoFocusLinkUp) return false;
    const VantrelState* device = state();
    if (device && device->serverConnected()) return false;
    // Clearing the flag makes the loss count once per run; later polls return false at the first
    // line.
    _autoFocusLinkUp = false;
    _autoFocusCut.lost();
    _autoFocusController.abort();
    return true;
}

// Once the link is back, the focuser is told to stop (its stop may have been lost with the link)
// and the run is said as what it was: stopped, not done.
void PaneFocusLoops::followLinkBackAfterCutRun() {
    VantrelState* device = state();
    if (!device || !_autoFocusCut.pending()) return;
    // Replaces an earlier watch, so that two cut runs in a row do not leave two watches that both
    // send a stop.
    disconnect(_linkBackWatch);
    _linkBackWatch = device->onConcerns(VantrelConcern::connection, this, [this] {
        const VantrelState* now = state();
        // A connection change can also leave the server disconnected; the watch then stays in
        // place for the next one.
        if (!now || !now->serverConnected()) return;
        disconnect(_linkBackWatch);
        focuserDriver().stop(); // not awaited: it goes out on the link now back
        _autoFocusCut.report(RunOutcome::stoppedByLoss);
    });
}

QCoro::Task<FocusReading> PaneFocusLoops::measureAutoFocusFrame(bool afterMove, bool useGuider) {
    const std::function<bool()> isAborted = [this] {
        return autoFocusCutByLoss() || _autoFocusController.abortRequested();
    };
    const PaneFocusFrame frame = co_await waitForFreshFrame(afterMove, isAborted, useGuider);
    if (!frame.error.isEmpty()) co_return FocusReading::failure(frame.error);
    // A guider frame carries both its region and the region's bytes; the analysis is handed just
    // the region then, and the encoded bytes for an imager frame.
    const std::optional<QByteArray> bytes = frame.region ? std::nullopt : frame.bytes;
    const FocusReading reading =
        co_await analyzeFocusFrame(bytes, _autoFocusController.metric(), frame.region, pickBoxCentre(), pickBoxSize());
    co_return reading;
}

QCoro::Task<BahtinovResult> PaneFocusLoops::analyzeBahtinov(BahtinovFrame frame, std::optional<GrayRegion> region) {
    // The in-focus limit depends on the source, so the frame's label has to be right before the
    // analysis begins.
    const double threshold = _bahtinovController.inFocusThresholdFor(frame.source);
    const std::optional<QByteArray> bytes = region ? std::nullopt : frame.bytes;
    const BahtinovResult result =
        co_await analyzeBahtinovFrame(bytes, region, pickBoxCentre(), pickBoxSize(), frame.source, threshold);
    co_return result;
}

QCoro::Task<BahtinovResult> PaneFocusLoops::measureBahtinovFrame(bool afterMove, bool useGuider) {
    const std::function<bool()> isAborted = [this] { return _bahtinovController.abortRequested(); };
    const PaneFocusFrame frame = co_await waitForFreshFrame(afterMove, isAborted, useGuider);
    // Frames returned for an abort or a timeout have no bytes, and their error text becomes the
    // failure message.
    if (!frame.bytes) co_return BahtinovResult::failure(frame.error);
    const BahtinovFrame picked{frame.bytes, frame.source};
    const BahtinovResult result = co_await analyzeBahtinov(picked, frame.region);
    co_return result;
}

std::optional<BahtinovFrame> PaneFocusLoops::currentBahtinovFrame() const {
    const VantrelState* device = state();
    if (!device) return std::nullopt;
    if (measuresGuider()) {
        const std::optional<GrayRegion> region = device->guiderDetail();
        if (!region) return std::nullopt;
        return BahtinovFrame{region->bytes(), kGuiderSourceLabel};
    }
    const BahtinovFrame frame = BahtinovAnalyzer::pickFrame(
        device->ccdLiveViewFrame(), device->ccdPreviewImage(), device->dslrLiveViewFrame(), device->dslrPreviewImage(),
        device->manualPreviewActive() || device->autoPreviewShowing());
    // An empty buffer is treated like no frame, so the live loop reports that there is nothing to
    // analyse.
    if (!frame.bytes || frame.bytes->isEmpty()) return std::nullopt;
    return frame;
}

bool PaneFocusLoops::showBahtinovSpikes() const {
    const std::optional<BahtinovResult>& result = _bahtinovController.result();
    // Spikes are drawn when both sides agree on the camera: a guider result over the imager
    // picture gives true == false and stays hidden.
    return _panels.isOpen(PanelId::bahtinov) && result && result->hasOverlay() &&
           (result->source() == kGuiderSourceLabel) == measuresGuider();
}

void PaneFocusLoops::syncFocusMetric() {
    if (!_focusMetricManual) _autoFocusController.setMetric(trackedFocusMetric());
}

void PaneFocusLoops::toggleFocusMetric() {
    // The metric is left alone during a run, since HFR and sharpness readings cannot be compared
    // with each other.
    if (_autoFocusController.isRunning()) return;
    const FocusMetric next =
        _autoFocusController.metric() == FocusMetric::hfr ? FocusMetric::sharpness : FocusMetric::hfr;
    // Going back to the metric that suits the tracked object ends manual mode. On the Moon, HFR is
    // manual; a second tap returns to sharpness and reads "(auto)".
    _focusMetricManual = next != trackedFocusMetric();
    _autoFocusController.setMetric(next);
    rebuild();
    showDisplaySnackBar(QStringLiteral("Focus metric: ") +
                        (next == FocusMetric::sharpness ? QStringLiteral("sharpness") : QStringLiteral("HFR")) +
                        (_focusMetricManual ? QStringLiteral(" (manual)") : QStringLiteral(" (auto)")));
}

QCoro::Task<> PaneFocusLoops::toggleAutoFocus() {
    AliveGuard alive(this);
    try {
        // The same button stops a run; the call that started it is still waiting on run() and
        // shows the closing message.
        if (_autoFocusController.isRunning()) {
            _autoFocusController.abort();
            co_return;
        }
        if (!_imaging->requireControl(QStringLiteral("Autofocus"))) co_return;
        // Fixed for the whole run, so switching the picture midway does not mix frames of two
        // cameras.
        const bool useGuider = measuresGuider();
        if (const std::optional<QString> problem = autoFocusFrameProblem(useGuider)) {
            showDisplaySnackBar(QStringLiteral("Autofocus: ") + *problem);
            co_return;
        }
        const FocusMetric metricBefore = _autoFocusController.metric();
        syncFocusMetric();
        // What the live readout finds no star (or target) in, a run would not find one in either.
        const std::optional<FocusReading>& live = _autoFocusController.liveReading();
        // The live reading counts only if syncFocusMetric() left the metric as it was; a failure
        // measured with the other metric says nothing about this run.
        if (_autoFocusController.metric() == metricBefore && _autoFocusController.phase() == AutoFocusPhase::idle &&
            live && !live->isValid()) {
            showDisplaySnackBar(QStringLiteral("Autofocus: ") + live->message());
            co_return;
        }
        const TimedPulseFocuserDriver driver = focuserDriver();
        const VantrelState* device = state();
        // Both link fields must be set before run(), because the measuring callback reads them
        // from its first wait onwards.
        _autoFocusLinkUp = device && device->serverConnected();
        _autoFocusCut.forget();
        const AutoFocusMeasure measure = [this, useGuider](bool afterMove) {
            return measureAutoFocusFrame(afterMove, useGuider);
        };
        co_await _autoFocusController.run(driver, measure);
        if (!alive || !_frame.shown()) co_return;
        // Comes before the phase messages: a run cut by a lost link was ended through abort() and
        // would otherwise be announced as a plain abort.
        if (_autoFocusCut.pending()) {
            followLinkBackAfterCutRun();
            co_return;
        }
        switch (_autoFocusController.phase()) {
        case AutoFocusPhase::done:
            showDisplaySnackBar(QStringLiteral("Autofocus: ") + _autoFocusController.message());
            break;
        case AutoFocusPhase::aborted:
            showDisplaySnackBar(QStringLiteral("Autofocus aborted"));
            break;
        default:
            showDisplaySnackBar(QStringLiteral("Autofocus failed: ") + _autoFocusController.message());
            break;
        }
    } catch (const std::exception& error) {
        if (alive) addDebugMessage(QStringLiteral("CameraPane: autofocus failed: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<> PaneFocusLoops::toggleBahtinovAutoFocus() {
    AliveGuard alive(this);
    try {
        if (_bahtinovController.isRunning()) {
            _bahtinovController.abort();
            co_return;
        }
        if (!_imaging->requireControl(QStringLiteral("Bahtinov autofocus"))) co_return;
        const bool useGuider = measuresGuider();
        if (const std::optional<QString> problem = autoFocusFrameProblem(useGuider)) {
            showDisplaySnackBar(QStringLiteral("Bahtinov autofocus: ") + *problem);
            co_return;
        }
        const TimedPulseFocuserDriver driver = focuserDriver();
        // Unlike the autofocus measurement, this one watches the controller's abort request alone
        // and not the device link.
        const BahtinovMeasure measure = [this, useGuider](bool afterMove) {
            return measureBahtinovFrame(afterMove, useGuider);
        };
        co_await _bahtinovController.run(driver, measure);
        if (!alive || !_frame.shown()) co_return;
        switch (_bahtinovController.phase()) {
        case AutoFocusPhase::done:
            showDisplaySnackBar(QStringLiteral("Bahtinov autofocus: ") + _bahtinovController.message());
            break;
        case AutoFocusPhase::aborted:
            showDisplaySnackBar(QStringLiteral("Bahtinov autofocus aborted"));
            break;
        default:
            showDisplaySnackBar(QStringLiteral("Bahtinov autofocus failed: ") + _bahtinovController.message());
            break;
        }
    } catch (const std::exception& error) {
        if (alive)
            addDebugMessage(QStringLiteral("CameraPane: Bahtinov autofocus failed: ") +
                            QString::fromUtf8(error.what()));
    }
}

void PaneFocusLoops::runLiveFocusLoop() {
    // A higher number retires the loop before it. If the panel is closed and reopened within the
    // 1000 ms sleep, the old loop wakes with number 1, finds 2 and ends, instead of running beside
    // the new one.
    liveFocusLoop(++_liveFocusGeneration);
}

void PaneFocusLoops::runLiveBahtinovLoop() {
    liveBahtinovLoop(++_liveBahtinovGeneration);
}

QCoro::Task<> PaneFocusLoops::liveFocusLoop(int generation) {
    AliveGuard alive(this);
    const auto current = [&] {
        return alive && _frame.shown() && _panels.isOpen(PanelId::focus) && _liveFocusGeneration == generation;
    };
    try {
        while (current()) {
            if (!_focusMetricManual) _autoFocusController.setMetric(trackedFocusMetric());
            // While the phase is not idle the loop just sleeps, which leaves the frames and the
            // controller's readings to the run.
            if (_autoFocusController.phase() == AutoFocusPhase::idle) {
                const FocusReading reading = co_await measureAutoFocusFrame(false, measuresGuider());
                // The panel may have closed during the measurement; its reading is then dropped.
                if (!current()) co_return;
                _autoFocusController.recordLive(reading);
            }
            co_await sleepFor(kFocusLoopPeriodMs);
        }
    } catch (const std::exception& error) {
        if (alive)
            addDebugMessage(QStringLiteral("CameraPane: live focus loop ended: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<> PaneFocusLoops::liveBahtinovLoop(int generation) {
    AliveGuard alive(this);
    const auto current = [&] {
        return alive && _frame.shown() && _panels.isOpen(PanelId::bahtinov) && _liveBahtinovGeneration == generation;
    };
    // The last frame analysed. The loop wakes twice a second, often with no new picture, and skips
    // the analysis when the buffer is the same.
    std::optional<QByteArray> last;
    try {
        while (current()) {
            if (!_bahtinovController.isRunning()) {
                const std::optional<BahtinovFrame> frame = currentBahtinovFrame();
                if (!frame) {
                    _bahtinovController.recordLive(BahtinovResult::failure(
                        measuresGuider() ? QStringLiteral("no guider frame — start the guider camera")
                                         : QStringLiteral("no imager frame — start live view or take a preview")));
                    // Forgetting the frame makes the next one be analysed even if it is the same
                    // buffer, so that a result replaces the failure just recorded.
                    last.reset();
                } else if (!last || !focusSameBytes(frame->bytes, last)) {
                    // No wait lies between picking the frame and reading its region, so the two
                    // are taken from the state in one go.
                    const VantrelState* device = state();
                    std::optional<GrayRegion> region =
                        measuresGuider() && device ? device->guiderDetail() : std::optional<GrayRegion>();
                    const BahtinovResult result = co_await analyzeBahtinov(*frame, region);
                    if (!current()) co_return;
                    _bahtinovController.recordLive(result);
                    last = frame->bytes;
                }
            }
            co_await sleepFor(kBahtinovLoopPeriodMs);
        }
    } catch (const std::exception& error) {
        if (alive)
            addDebugMessage(QStringLiteral("CameraPane: live Bahtinov loop ended: ") + QString::fromUtf8(error.what()));
    }
}
