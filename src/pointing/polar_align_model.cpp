/*
 * Measures a mount's polar alignment error from three plate solves taken along a turn of the RA
 * axis, then follows the error live while the observer turns the knobs. runMeasure() fits the axis
 * and stores the alignment in a process-wide session; runAdjust() needs that alignment and
 * replaces it after each successful solve. Both are coroutines that may outlive the panel, so
 * after a wait they reach it through a shared run context instead of through this. The status
 * texts, colours and columns are worked out on demand from the session, the current message and
 * the run flags.
 */
#include "pointing/polar_align_model.h"

#include "astronomy/guider_plate_wcs.h"
#include "astronomy/star_finder.h"
#include "device/vantrel_state.h"
#include "models/mount_notifiers.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/sleep.h"
#include "pointing/pointing_device.h"
#include "shell/celestial_positions_notifier.h"

#include <QPointer>
#include <QStringList>

#include <cmath>
#include <exception>

namespace {

// Counts failures in a row: adjustSteps() sets its counter back to 0 after a round that solved.
constexpr int kPolarAlignMaxFailures = 3;
// Below this radius the three points lie on a small circle, and the measurement is reported as of
// low accuracy.
constexpr double kPolarAlignLowRadiusDeg = 5.0;

// Kept outside the model, so a measured alignment is still there when the panel is closed and
// opened again.
std::optional<PolarAlignment>& polarAlignCurrent() {
    static std::optional<PolarAlignment> current;
    return current;
}

// The integer division drops the microseconds before the change to seconds: 1500999 µs becomes
// 1500 ms, then 1.5 s.
double polarAlignNowUnix() {
    return double(Clock::instance().nowUtcMicros() / 1000) / 1000.0;
}

} // namespace

// The client's position polling stays quiet for the whole run, however it ends. Not file-local:
// it lives in coroutine frames, which a batched build would otherwise warn about.
class PolarAlignNudgeScope {
public:
    explicit PolarAlignNudgeScope(std::shared_ptr<PointingDevice> device) : _device(std::move(device)) {
        _device->setPositionPollingPaused(true);
    }
    // Covers the ways out that skip the explicit end(), such as the coroutine frame being
    // destroyed while it waits.
    ~PolarAlignNudgeScope() { end(); }
    PolarAlignNudgeScope(const PolarAlignNudgeScope&) = delete;
    PolarAlignNudgeScope& operator=(const PolarAlignNudgeScope&) = delete;

    // Letting go of the device marks the scope as ended, so the destructor's second call does
    // nothing and can't resume a polling that a later run has paused.
    void end() {
        if (!_device) return;
        try {
            _device->setPositionPollingPaused(false);
        } catch (const std::exception& error) {
            addDebugMessage(QStringLiteral("PolarAlign: resuming the polling failed: ") + exceptionText(error));
        }
        _device.reset();
    }

private:
    std::shared_ptr<PointingDevice> _device;
};

// What a run shares with its panel: the stop request and whether the panel is still there.
struct PolarAlignModel::RunContext {
    // Goes null by itself when the model is deleted; closed covers the time between close() and
    // the deletion.
    QPointer<PolarAlignModel> model;
    bool closed = false;
    bool stop = false;

    // The one way for a run to reach its panel after a wait. The result must be tested each time,
    // since the panel can go during any wait.
    PolarAlignModel* panel() const { return closed ? nullptr : model.data(); }
    bool ended() const { return stop || !panel(); }
    // A run whose panel has gone still leaves its last words in the debug log, except for an empty
    // text.
    void say(const QString& text, PanelMessageTone tone = PanelMessageTone::neutral) const {
        if (PolarAlignModel* p = panel())
            p->setMessage(PanelMessage{text, tone});
        else if (!text.isEmpty())
            addDebugMessage(QStringLiteral("PolarAlign: ") + text);
    }
};

const std::optional<PolarAlignment>& PolarAlignSession::alignment() {
    return polarAlignCurrent();
}

// An empty value forgets the alignment, which also disables adjusting until the next measurement.
void PolarAlignSession::setAlignment(std::optional<PolarAlignment> alignment) {
    polarAlignCurrent() = std::move(alignment);
}

void PolarAlignSession::resetForTests() {
    polarAlignCurrent().reset();
    polarAlignOverlayNotifier().setValue(nullptr);
}

// ---- Solving, the follow star and the overlay ----

QString polar_align::solveFailure(const PointingDevice& device) {
    // A solve refused before it reached the device leaves the last solve's text in the state.
    if (!device.isConnected()) return QStringLiteral("not connected");
    const VantrelState* state = device.state();
    // Code 0 belongs to a successful solve, so its message can't explain a failure and a general
    // text is used.
    if (!state || state->plateSolveCode() == 0) return QStringLiteral("solve failed");
    const QString message = state->plateSolveMessage();
    return message.isEmpty() ? QStringLiteral("solve failed") : message;
}

QCoro::Task<std::optional<PolarAlignPoint>> polar_align::solvePoint(std::shared_ptr<PointingDevice> device,
                                                                    bool sync) {
    // Tested before the solve, because without a location the solution couldn't be turned into a
    // horizon direction and the exposure would be wasted.
    const std::optional<PolarAlignSite> site = PolarAlignModel::site();
    if (!site) co_return std::nullopt;
    const bool ok = co_await device->plateSolve(sync);
    VantrelState* state = device->state();
    if (!ok || !state) co_return std::nullopt;
    PolarAlignPoint point;
    // The moment of capture matters because the sky turns about 15″ a second: a time 10 s off
    // would shift the direction by some 2.5′. The present time stands in when the device gives no
    // capture time.
    point.unix = state->plateSolveCaptureUnixSec() > 0 ? state->plateSolveCaptureUnixSec() : polarAlignNowUnix();
    point.raHours = state->plateSolveRaHours();
    point.decDeg = state->plateSolveDecDegrees();
    point.rotationDeg = state->plateSolveRotation();
    point.fovDeg = state->plateSolveFov() > 0 ? state->plateSolveFov() : state->plateSolveMountFov();
    point.v = solveToHorizon(site->latitude, site->longitude, point.decDeg, point.raHours, point.unix);
    point.haDeg = solveHourAngleDeg(site->longitude, point.decDeg, point.raHours, point.unix);
    // A solve without sync, as used while adjusting, leaves the mount side and the mount status
    // alone. The side is worked out from hours, hence the division by 15.
    if (sync) {
        mountSideNotifier().setValue(mountSideForHourAngle(point.haDeg / 15.0));
        state->updateMountStatus(point.raHours, point.decDeg);
    }
    co_return point;
}

// Returns right ascension in hours and declination in degrees. Falls back to the field centre when
// there is no usable frame, no field size or no star.
QPair<double, double> polar_align::pickFollowStar(const PointingDevice& device, const PolarAlignPoint& point) {
    const VantrelState* state = device.state();
    const std::optional<QByteArray> frame = state ? state->guiderFrame() : std::nullopt;
    if (frame && point.fovDeg > 0) {
        const int width = int(state->guiderFrameWidth());
        const int height = int(state->guiderFrameHeight());
        // The frame must hold at least one byte per pixel for the stated size. The product is
        // taken as qsizetype so that large dimensions don't overflow an int.
        if (frame->size() >= qsizetype(width) * height && width > 0 && height > 0) {
            // The search stays near the centre: in a 640 × 480 frame it covers 192 pixels around
            // (320, 240).
            if (const std::optional<QPointF> star =
                    findBrightestStar(*frame, width, height, width / 2.0, height / 2.0, 0.4 * height)) {
                const GuiderPlateWcs wcs(point.raHours, point.decDeg, point.rotationDeg, point.fovDeg,
                                         QSizeF(width, height));
                const RaDec sky = wcs.displayToRaDec(*star);
                return {sky.raHours, sky.decDeg};
            }
            addDebugMessage(QStringLiteral("PolarAlign: no star found near center, following field center"));
        }
    }
    return {point.raHours, point.decDeg};
}

void polar_align::publishOverlay(const PointingDevice& device, const PolarAlignment& alignment,
                                 const PolarAlignPoint& point, std::optional<QPair<double, double>> star) {
    const std::optional<PolarAlignSite> site = PolarAlignModel::site();
    // Written as a negated comparison so that a NaN field is turned away along with 0 and negative
    // ones.
    if (!site || !(point.fovDeg > 0)) return;
    // Without a given star the one already on the overlay is kept, so the observer follows the
    // same star from solve to solve while turning the knobs.
    if (!star) {
        if (const PolarAlignOverlayPtr current = polarAlignOverlayNotifier().value())
            star = QPair<double, double>{current->starRaHours, current->starDecDeg};
        else
            star = pickFollowStar(device, point);
    }
    // Worked out anew from this solve's own pointing and time, then turned back into sky
    // coordinates so that it can be drawn on the frame.
    const RaDec target = horizonToJ2000(site->latitude, site->longitude,
                                        alignedPointing(alignment.axis, point.v, site->latitude), point.unix);
    // Each update is a new constant object, so a reader still holding the previous overlay doesn't
    // see it change.
    polarAlignOverlayNotifier().setValue(std::make_shared<const PolarAlignOverlay>(
        PolarAlignOverlay{point.raHours, point.decDeg, point.rotationDeg, point.fovDeg, star->first, star->second,
                          target.raHours, target.decDeg, alignment.error.totalDeg}));
}

// ---- The panel ----

PolarAlignModel::PolarAlignModel(std::shared_ptr<PointingDevice> device, QObject* parent)
    : ChangeNotifier(parent), _device(std::move(device)) {
    // The device may throw when its client doesn't exist yet. The panel is then built all the
    // same, without updates from the device state.
    try {
        if (VantrelState* state = _device ? _device->state() : nullptr)
            state->onConcerns(VantrelConcerns(VantrelConcern::plateSolve) | VantrelConcern::connection |
                                  VantrelConcern::usersAndControl,
                              this, [this] { rebuild(); });
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("PolarAlign: no device state: ") + exceptionText(error));
    }
    // The observer's location arrives through this notifier, and the hint text and the latitude
    // row depend on it.
    connect(&celestialPositionsNotifier(), &ChangeNotifier::changed, this, [this] { rebuild(); });
}

PolarAlignModel::~PolarAlignModel() {
    // Marks the run as closed before the members go, so a coroutine that wakes up later finds no
    // panel.
    close();
}

void PolarAlignModel::panelShown() {
    if (!PolarAlignSession::alignment()) showStartHint();
}

// Doesn't interrupt the run: the coroutine keeps its context alive and leaves at its next check
// after a wait. The polling resumes when its scope ends.
void PolarAlignModel::close() {
    emit closed();
    _stopRequested = true;
    if (_run) {
        _run->stop = true;
        _run->closed = true;
    }
}

std::optional<PolarAlignSite> PolarAlignModel::site() {
    const CelestialPositionsPtr latest = celestialPositionsNotifier().value();
    // Latitude and longitude both at 0 count as not set. A single 0 is a valid place, for example
    // on the equator.
    if (!latest || (latest->currentLatitude == 0.0 && latest->currentLongitude == 0.0)) return std::nullopt;
    return PolarAlignSite{latest->currentLatitude, latest->currentLongitude};
}

// The common way to change the message: it logs a non-empty text and rebuilds the panel. An empty
// optional clears the message, and statusHint() falls back to the alignment.
void PolarAlignModel::setMessage(std::optional<PanelMessage> message) {
    if (message && !message->text.isEmpty()) addDebugMessage(QStringLiteral("PolarAlign: ") + message->text);
    _message = std::move(message);
    rebuild();
}

void PolarAlignModel::showStartHint() {
    const std::optional<PolarAlignSite> here = site();
    if (!here) return;
    PolarAlignNotice hint{.kind = PolarAlignNotice::Kind::startHint};
    // Asks for a starting declination that suits the whole turn of two steps, from the first point
    // to the third.
    hint.startDecDeg = roundHalfAwayFromZero(recommendedStartDecDeg(here->latitude, 2 * kStepDeg));
    emit noticeRaised(hint);
}

// Reports the first condition that fails as the panel's message; both runs call it before they
// change any state.
bool PolarAlignModel::canStart() {
    if (!_device->isConnected()) {
        setMessage(PanelMessage{QStringLiteral("Not connected"), PanelMessageTone::failed});
        return false;
    }
    if (!_device->isMasterClient()) {
        setMessage(PanelMessage{QStringLiteral("Master client only"), PanelMessageTone::failed});
        return false;
    }
    if (!site()) {
        setMessage(PanelMessage{QStringLiteral("Set observer location first"), PanelMessageTone::failed});
        return false;
    }
    return true;
}

QCoro::Task<> PolarAlignModel::runMeasure() {
    // Measuring and adjusting exclude each other, since both solve and write the same alignment.
    if (_measuring || _adjusting) co_return;
    const std::shared_ptr<PointingDevice> device = _device;
    try {
        // The device shows its own notice when it refuses control, so nothing more is said here.
        // The run flags are still untouched, and leaving needs no clean-up.
        if (!device->requireSlewControl(QStringLiteral("Polar alignment")) || !canStart()) co_return;
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("PolarAlign: ") + exceptionText(error));
        co_return;
    }
    auto run = std::make_shared<RunContext>();
    run->model = this;
    _run = run;
    _measuring = true;
    _stopRequested = false;
    _pointsDone = 0;
    // The old overlay goes at once, but the old alignment stays in the session until a new fit
    // succeeds. A failed or cancelled measurement therefore doesn't lose it.
    polarAlignOverlayNotifier().setValue(nullptr);
    PolarAlignNudgeScope nudge(device);
    rebuild();
    try {
        co_await measureSteps(run);
    } catch (const std::exception& error) {
        run->say(QStringLiteral("Measure failed: ") + exceptionText(error), PanelMessageTone::failed);
    }
    // Resumes the polling before the panel is told that the run is over. The scope itself would
    // last until the coroutine ends.
    nudge.end();
    // The model may have been deleted during the wait, so members are reached through the context
    // from here on. A closed panel needs no flags reset.
    if (PolarAlignModel* panel = run->panel()) {
        if (run->stop) panel->setMessage(PanelMessage{QStringLiteral("Measure cancelled"), PanelMessageTone::failed});
        panel->_measuring = false;
        panel->_run.reset();
        panel->rebuild();
    }
}

QCoro::Task<> PolarAlignModel::measureSteps(std::shared_ptr<RunContext> run) {
    const std::shared_ptr<PointingDevice> device = _device;
    QList<PolarAlignPoint> points;
    // A placeholder until the first point is solved: the first rotation comes with k = 2, after
    // the direction has been chosen.
    int direction = 1;
    for (int k = 1; k <= 3; ++k) {
        const QString label = QStringLiteral("Point %1/3").arg(k);
        if (k > 1) {
            run->say(label + QStringLiteral(": rotating RA ") +
                     (direction > 0 ? QStringLiteral("west") : QStringLiteral("east")) + QStringLiteral(" ") +
                     QString::number(int(kStepDeg)) + QStringLiteral("°…"));
            // The sign carries the direction, with west positive.
            const PolarAlignRotation rotation = co_await device->polarAlignRotate(direction * kStepDeg);
            // Repeated after each wait, because a stop or a closed panel is noticed here and
            // nowhere else during the steps.
            if (run->ended()) co_return;
            if (!rotation.ok) {
                run->say(QStringLiteral("Rotation failed: ") + rotation.message, PanelMessageTone::failed);
                co_return;
            }
            run->say(label + QStringLiteral(": slewing %1s…").arg(rotation.waitSec));
            // A negative wait counts as 0, and the settling time is added in any case so that the
            // solve doesn't catch a moving mount.
            co_await sleepFor(std::max(0, rotation.waitSec) * 1000 + kSettleMs);
            if (run->ended()) co_return;
        }
        run->say(label + QStringLiteral(": solving…"));
        const std::optional<PolarAlignPoint> point = co_await polar_align::solvePoint(device, true);
        if (run->ended()) co_return;
        if (!point) {
            run->say(label + QStringLiteral(" failed: ") + polar_align::solveFailure(*device), PanelMessageTone::failed);
            co_return;
        }
        points << *point;
        if (PolarAlignModel* panel = run->panel()) {
            panel->_pointsDone = int(points.size());
            panel->rebuild();
        }
        // Chosen once from the first point's hour angle. Both rotations then go the same way,
        // which spreads the points over two steps instead of returning to the start.
        if (k == 1) direction = rotationDirection(point->haDeg);
    }

    const std::optional<PolarAlignSite> here = site();
    if (!here) co_return;
    // The loop leaves early on any failure, so all three points exist here. The fit can still
    // fail, and then the earlier alignment is kept.
    const std::optional<Vec3> axis = fitRaAxis(points[0].v, points[1].v, points[2].v, here->latitude);
    if (!axis) {
        run->say(QStringLiteral("Points too close"), PanelMessageTone::failed);
        if (PolarAlignModel* panel = run->panel())
            emit panel->noticeRaised(PolarAlignNotice{.kind = PolarAlignNotice::Kind::pointsTooClose});
        co_return;
    }
    const PolarAlignPoint& last = points[2];
    const double radius = circleRadiusDeg(*axis, last.v);
    const PolarAlignError error = polarError(*axis, here->latitude);
    // The last pointing and its time are stored with the axis because the first adjusting round
    // compares its own solve with them.
    const PolarAlignment alignment{*axis, last.v, last.unix, error, radius, false};
    PolarAlignSession::setAlignment(alignment);
    // The follow star is picked here, from the frame of the third solve; the adjusting rounds pass
    // none and keep this one.
    polar_align::publishOverlay(*device, alignment, last, polar_align::pickFollowStar(*device, last));
    addDebugMessage(QStringLiteral("PolarAlign: axis alt err=") + toFixed(error.altitudeDeg * 60.0, 2) +
                    QStringLiteral("′ east err=") + toFixed(error.azimuthDeg * 60.0, 2) + QStringLiteral("′ total=") +
                    toFixed(error.totalDeg * 60.0, 2) + QStringLiteral("′ radius=") + toFixed(radius, 1) +
                    QStringLiteral("°"));
    PolarAlignNotice warnings{.kind = PolarAlignNotice::Kind::warnings};
    warnings.lowAccuracy = radius < kPolarAlignLowRadiusDeg;
    warnings.weakAdjust = adjustSensitivity(last.v) < kWeakAdjustSensitivity;
    // Clears the progress text, so the status line goes over to the knob hint for the new error.
    if (PolarAlignModel* panel = run->panel()) panel->setMessage(std::nullopt);
    // The panel is asked for again because setMessage() notifies listeners, and one of them may
    // have closed it.
    if (PolarAlignModel* panel = run->panel(); panel && (warnings.lowAccuracy || warnings.weakAdjust))
        emit panel->noticeRaised(warnings);
}

QCoro::Task<> PolarAlignModel::runAdjust() {
    if (_measuring || _adjusting) co_return;
    const std::shared_ptr<PointingDevice> device = _device;
    try {
        // Adjusting sends no slew, so it asks for mount control where measuring asks for slew
        // control. A missing alignment ends the call without a message.
        if (!device->requireMountControl(QStringLiteral("Polar alignment")) || !PolarAlignSession::alignment() ||
            !canStart())
            co_return;
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("PolarAlign: ") + exceptionText(error));
        co_return;
    }
    auto run = std::make_shared<RunContext>();
    run->model = this;
    _run = run;
    _adjusting = true;
    _stopRequested = false;
    setMessage(PanelMessage{QStringLiteral("Adjust knobs — solving…"), PanelMessageTone::neutral});
    PolarAlignNudgeScope nudge(device);
    try {
        co_await adjustSteps(run);
    } catch (const std::exception& error) {
        run->say(QStringLiteral("Adjust failed: ") + exceptionText(error), PanelMessageTone::failed);
    }
    nudge.end();
    if (PolarAlignModel* panel = run->panel()) {
        // Removes the "Stopping" text after a requested stop; the rebuild below shows the change.
        // Without a stop the message stays, so a failure can still be read.
        if (run->stop) panel->_message.reset();
        panel->_adjusting = false;
        panel->_run.reset();
        panel->rebuild();
    }
}

QCoro::Task<> PolarAlignModel::adjustSteps(std::shared_ptr<RunContext> run) {
    const std::shared_ptr<PointingDevice> device = _device;
    int failures = 0;
    // Has no end of its own: it runs until a stop, a closed panel, a lost alignment or location,
    // or too many failures in a row.
    while (!run->ended()) {
        // Solved without a sync, so the mount's own position isn't reset while the observer is
        // moving it by hand.
        const std::optional<PolarAlignPoint> point = co_await polar_align::solvePoint(device, false);
        if (run->ended()) co_return;
        if (!point) {
            ++failures;
            // The first two failures in a row wait and try again; the third ends the run with the
            // cause.
            if (failures >= kPolarAlignMaxFailures) {
                run->say(QStringLiteral("Adjust stopped: ") + polar_align::solveFailure(*device),
                         PanelMessageTone::failed);
                co_return;
            }
            run->say(QStringLiteral("Solve failed (%1/%2), retrying…").arg(failures).arg(kPolarAlignMaxFailures));
            co_await sleepFor(kRetryMs);
            continue;
        }
        // Read afresh in each round, since the round before has stored its result there.
        const std::optional<PolarAlignment> previous = PolarAlignSession::alignment();
        const std::optional<PolarAlignSite> here = site();
        if (!previous || !here) co_return;
        // Takes the change from the previous pointing to this one, with both times, and carries
        // the axis along. Each round builds on the last, so the order of the solves matters.
        const RaAxisAdjustment adjusted =
            adjustRaAxis(previous->axis, point->v, previous->lastPointing, point->unix, previous->lastTime);
        const PolarAlignError error = polarError(adjusted.axis, here->latitude);
        // The radius is carried over from the measurement, because a single solve describes no new
        // circle.
        const PolarAlignment next{adjusted.axis, point->v, point->unix, error, previous->radiusDeg, adjusted.weak};
        PolarAlignSession::setAlignment(next);
        polar_align::publishOverlay(*device, next, *point);
        // Below 2′ the message turns green: 0.03° is 1.8′ and passes, 0.04° is 2.4′ and doesn't.
        run->say(knobHint(error), error.totalDeg * 60.0 < 2.0 ? PanelMessageTone::ok : PanelMessageTone::neutral);
        // Raised when the weak state begins, not in each round that it lasts. After a round that
        // isn't weak it can come again.
        if (PolarAlignModel* panel = run->panel(); panel && adjusted.weak && !previous->knobsMixed)
            emit panel->noticeRaised(PolarAlignNotice{.kind = PolarAlignNotice::Kind::knobsMixed});
        co_await sleepFor(kAdjustPauseMs);
        failures = 0;
    }
}

void PolarAlignModel::stop() {
    // A second request changes nothing, so the text isn't logged twice. The flag on the model also
    // disables the button until the run has ended.
    if (!(_measuring || _adjusting) || _stopRequested) return;
    _stopRequested = true;
    if (_run) _run->stop = true;
    setMessage(PanelMessage{QStringLiteral("Stopping after current step…"), PanelMessageTone::neutral});
}

void PolarAlignModel::reset() {
    // Refused during a run, which would otherwise lose the alignment it works on.
    if (!resetEnabled()) return;
    PolarAlignSession::setAlignment(std::nullopt);
    polarAlignOverlayNotifier().setValue(nullptr);
    _pointsDone = 0;
    setMessage(std::nullopt);
    showStartHint();
}

// ---- What the panel shows ----

QString PolarAlignModel::statusHint() const {
    // The run's own message comes first, then a missing location, then the state of the alignment.
    if (_message) return _message->text;
    if (!site()) return QStringLiteral("Set observer location first");
    const std::optional<PolarAlignment>& alignment = PolarAlignSession::alignment();
    if (!alignment) return QStringLiteral("Ready");
    return knobHint(alignment->error);
}

// Empty without an alignment. An error of 0.05° is 3′ and gives amber; exactly 2′ is already
// amber, and exactly 10′ counts as failed.
std::optional<PanelHeaderTone> PolarAlignModel::toneOfError(const std::optional<PolarAlignment>& alignment) {
    if (!alignment) return std::nullopt;
    const double arcmin = alignment->error.totalDeg * 60.0;
    if (arcmin < 2.0) return PanelHeaderTone::ok;
    if (arcmin < 10.0) return PanelHeaderTone::amber;
    return PanelHeaderTone::failed;
}

// A coloured message wins over a run in progress, so the header turns green while adjusting once
// the error is small. A neutral message falls through to the busy colour or the error's own.
PanelHeaderTone PolarAlignModel::headerTone() const {
    if (_message && _message->tone == PanelMessageTone::ok) return PanelHeaderTone::ok;
    if (_message && _message->tone == PanelMessageTone::failed) return PanelHeaderTone::failed;
    if (_measuring || _adjusting) return PanelHeaderTone::busy;
    return toneOfError(PolarAlignSession::alignment()).value_or(PanelHeaderTone::dim);
}

std::optional<PanelHeaderTone> PolarAlignModel::errorTone() const {
    return toneOfError(PolarAlignSession::alignment());
}

PolarAlignModel::Rows PolarAlignModel::leftColumn() const {
    const std::optional<PolarAlignment>& alignment = PolarAlignSession::alignment();
    const QString none = QStringLiteral("—");
    if (!alignment) return {{QStringLiteral("Alt"), none}, {QStringLiteral("Az"), none}, {QStringLiteral("Tot"), none}};
    const PolarAlignError& e = alignment->error;
    // The arrow and the letter give the way to move, as in knobHint(): a positive altitude error
    // means down, a positive azimuth error west. The angles themselves are shown without a sign.
    return {{QStringLiteral("Alt"),
             (e.altitudeDeg > 0 ? QStringLiteral("↓") : QStringLiteral("↑")) + QStringLiteral(" ") +
                 formatAngle(e.altitudeDeg)},
            {QStringLiteral("Az"),
             (e.azimuthDeg > 0 ? QStringLiteral("W") : QStringLiteral("E")) + QStringLiteral(" ") +
                 formatAngle(e.azimuthDeg)},
            {QStringLiteral("Tot"), formatAngle(e.totalDeg)}};
}

PolarAlignModel::Rows PolarAlignModel::rightColumn() const {
    // Counts live while measuring. Otherwise an alignment stands for three points, so after a
    // failed attempt the row returns to 3/3 if an older alignment is still held.
    const int points = _measuring ? _pointsDone : (PolarAlignSession::alignment() ? 3 : 0);
    const std::optional<PolarAlignSite> here = site();
    return {{QStringLiteral("Pts"), QString::number(points) + QStringLiteral("/3")},
            {QStringLiteral("Step"), QString::number(int(kStepDeg)) + QStringLiteral("° RA")},
            {QStringLiteral("Lat"), here ? formatLatitude(here->latitude) : QStringLiteral("—")}};
}

bool PolarAlignModel::measureEnabled() const {
    // Stays enabled during its own run so that it can be used to stop it, until the stop has been
    // requested.
    if (_measuring) return !_stopRequested;
    const VantrelState* state = _device ? _device->state() : nullptr;
    // A solve started elsewhere also blocks a new run. Without a device or a state nothing is
    // known to be solving, and that doesn't block it.
    return !_adjusting && !(state && state->plateSolveInProgress());
}

bool PolarAlignModel::adjustEnabled() const {
    if (_adjusting) return !_stopRequested;
    const VantrelState* state = _device ? _device->state() : nullptr;
    // The same rules as for measuring, and an alignment to start from.
    return !_measuring && !(state && state->plateSolveInProgress()) && PolarAlignSession::alignment().has_value();
}

bool PolarAlignModel::resetEnabled() const {
    // A message left behind by a failed run is enough to enable the reset, even without an
    // alignment.
    return !_measuring && !_adjusting && (PolarAlignSession::alignment().has_value() || _message.has_value());
}

// ---- Texts ----

int PolarAlignModel::rotationDirection(double haDeg) {
    // Keeps the three points on one side of the meridian. With S for two steps, a start at S + 6°
    // west goes east and ends at 6° west, still clear of the 5° margin; a start at S + 5° goes
    // west instead, away from the meridian.
    if (haDeg >= 0) return haDeg - 2 * kStepDeg > 5.0 ? -1 : 1;
    // The mirror image for a start in the east: west when the turn ends more than 5° short of the
    // meridian, otherwise further east.
    return haDeg + 2 * kStepDeg < -5.0 ? 1 : -1;
}

QString PolarAlignModel::knobHint(const PolarAlignError& error) {
    // Under 1′ in total no more moves are suggested: 0.01° reads "Polar aligned (36″)".
    if (error.totalDeg * 60.0 < 1.0) return QStringLiteral("Polar aligned (") + formatAngle(error.totalDeg) + QStringLiteral(")");
    // Errors of 0.25° in altitude and -0.1° in azimuth read "Lower alt 15.0′ · move az E 6.0′".
    return (error.altitudeDeg > 0 ? QStringLiteral("Lower") : QStringLiteral("Raise")) + QStringLiteral(" alt ") +
           formatAngle(error.altitudeDeg) + QStringLiteral(" · move az ") +
           (error.azimuthDeg > 0 ? QStringLiteral("W") : QStringLiteral("E")) + QStringLiteral(" ") +
           formatAngle(error.azimuthDeg);
}

QString PolarAlignModel::formatAngle(double degrees) {
    // The sign is dropped, because the callers put the direction in words or arrows.
    const double a = std::abs(degrees);
    // Rounded first, so that 59.97′ reads 1.00° and 59.7″ reads 1.0′, never 60.
    if (a >= 1.0 || roundHalfAwayFromZero(a * 60.0, 1) >= 60.0) return toFixed(a, 2) + QStringLiteral("°");
    if (a * 60.0 >= 1.0 || roundHalfAwayFromZero(a * 3600.0) >= 60) return toFixed(a * 60.0, 1) + QStringLiteral("′");
    // What is left lies below one arcminute: 0.005° reads 18″.
    return QString::number(roundHalfAwayFromZero(a * 3600.0)) + QStringLiteral("″");
}

QString PolarAlignModel::formatLatitude(double latitude) {
    // The sign is written by hand so that northern latitudes get a plus: 48.2 reads "+48.20°" and
    // -33.5 reads "-33.50°".
    return (latitude >= 0 ? QStringLiteral("+") : QStringLiteral("-")) + toFixed(std::abs(latitude), 2) +
           QStringLiteral("°");
}
