/*
 * Brings a GoTo target to the middle of the frame by solving and correcting in turn, and turns a
 * finished solve into a mount sync. A centring round waits for a solve, copies the solution into
 * the mount status, measures the distance to the target, then either ends or forces another GoTo
 * and waits out the slew. One process-wide record holds the running flag and the coordinates last
 * answered for a target that was sent without any. Solutions are read back from the device state,
 * so they must be read after the solve has been awaited and before another replaces them.
 */
#include "pointing/plate_solve_assist.h"

#include "device/vantrel_state.h"
#include "models/mount_notifiers.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/sleep.h"
#include "pointing/goto_manager.h"
#include "pointing/pointing_device.h"
#include "shell/celestial_positions_notifier.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

// The remembered name and coordinates belong together: they count for a target of that same name,
// and they outlive the run that stored them.
struct PlateSolveAssistState {
    bool centering = false;
    std::optional<QString> rememberedName;
    std::optional<double> rememberedRa;
    std::optional<double> rememberedDec;
};

// Built on first use and shared by all callers, which is what makes the running flag hold for the
// whole application.
PlateSolveAssistState& plateSolveAssistState() {
    static PlateSolveAssistState state;
    return state;
}

// A sidereal time of exactly 0 counts as not known yet, so callers leave the mount side as it was.
std::optional<double> plateSolveLatestLst() {
    const CelestialPositionsPtr latest = celestialPositionsNotifier().value();
    if (!latest || latest->currentLst == 0.0) return std::nullopt;
    return latest->currentLst;
}

// Clears the running flag and the polling pause on every way out of a centring run.
class PlateSolveCenteringScope {
public:
    // Built after the early refusals in center(), so a refused second run can't clear the flag or
    // resume the polling under the run in progress.
    explicit PlateSolveCenteringScope(std::shared_ptr<PointingDevice> device) : _device(std::move(device)) {
        plateSolveAssistState().centering = true;
        _device->setPositionPollingPaused(true);
    }
    // An exception leaving a destructor ends the program, so a failed resume goes to the debug
    // log. The flag is cleared first and stays cleared either way.
    ~PlateSolveCenteringScope() {
        plateSolveAssistState().centering = false;
        try {
            _device->setPositionPollingPaused(false);
        } catch (const std::exception& error) {
            addDebugMessage(QStringLiteral("PlateSolveAssist: resuming the polling failed: ") + exceptionText(error));
        }
    }
    PlateSolveCenteringScope(const PlateSolveCenteringScope&) = delete;
    PlateSolveCenteringScope& operator=(const PlateSolveCenteringScope&) = delete;

private:
    std::shared_ptr<PointingDevice> _device;
};

QString plateSolvePassText(int pass) {
    return QStringLiteral("Pass %1/%2: ").arg(pass).arg(PlateSolveAssist::kPasses);
}

} // namespace

bool PlateSolveAssist::isCentering() {
    return plateSolveAssistState().centering;
}

void PlateSolveAssist::resetForTests() {
    plateSolveAssistState() = {};
}

QCoro::Task<PlateSolveCenterResult> PlateSolveAssist::center(std::shared_ptr<PointingDevice> device, Progress progress,
                                                             PlateSolveCenterStop stop, Cancelled cancelled) {
    // Nothing is awaited between this test and the scope below, so no other run on the same thread
    // can start in between.
    if (plateSolveAssistState().centering)
        co_return PlateSolveCenterResult{false, QStringLiteral("Center already running"), {}};
    const std::optional<TrackedTarget> target = device->currentTrackedTarget();
    if (!target) co_return PlateSolveCenterResult{false, QStringLiteral("No GoTo target"), {}};

    PlateSolveCenteringScope scope(device);
    const QString name = target->name;
    // A target at 0, 0 carries no coordinates of its own; the ones used for it come back in the
    // GoTo reply.
    const bool deviceComputed = target->ra == 0.0 && target->dec == 0.0;
    const auto finish = [&](bool ok, const QString& message, std::optional<double> offset = {}) {
        if (progress) progress(message, ok);
        return PlateSolveCenterResult{ok, message, offset};
    };
    // A cancelled run returns its result without a last progress call, unlike the endings that go
    // through finish().
    const auto cancelledResult = [] { return PlateSolveCenterResult{false, QStringLiteral("Center cancelled"), {}}; };

    // With kPasses at 3 this makes up to four solves and three corrections: the fourth round
    // checks the last correction and returns before the GoTo.
    for (int pass = 1; pass <= kPasses + 1; ++pass) {
        if (progress) {
            if (pass <= kPasses)
                progress(plateSolvePassText(pass) + QStringLiteral("solving…"), std::nullopt);
            else
                progress(QStringLiteral("Verifying ") + name + QStringLiteral("…"), std::nullopt);
        }
        const bool solved = co_await device->plateSolve(true);
        // Cancellation is looked at after a wait, not during it, so a solve or slew under way is
        // waited out first.
        if (cancelled && cancelled()) co_return cancelledResult();
        VantrelState* state = device->state();
        if (!solved || !state) {
            const QString cause = state && !state->plateSolveMessage().isEmpty() ? state->plateSolveMessage()
                                                                                 : QStringLiteral("solve failed");
            co_return finish(false, QStringLiteral("Center stopped: ") + cause);
        }
        const double solvedRa = state->plateSolveRaHours();
        const double solvedDec = state->plateSolveDecDegrees();
        if (const std::optional<double> lst = plateSolveLatestLst())
            mountSideNotifier().setValue(mountSideForHourAngle(GotoManager::hourAngle(*lst, solvedRa)));
        state->updateMountStatus(solvedRa, solvedDec);

        // Stays empty when the solve code isn't 0 or the target's coordinates are unknown. An
        // empty offset can't count as in frame, so the run goes on to correct.
        std::optional<double> offset;
        if (state->plateSolveCode() == 0)
            if (const auto coords = targetCoords(*target))
                offset = separationDeg(coords->first, coords->second, solvedRa, solvedDec);
        const double fov = state->plateSolveFov() > 0 ? state->plateSolveFov() : opticsFov(*state);
        const QString offText =
            offset ? QStringLiteral(" (") + formatOffset(*offset) + QStringLiteral(" off)") : QString();
        // With a field of 1.2° the limit is 0.6°: an offset of 0.5° ends the run here, one of
        // exactly 0.6° doesn't.
        if (stop == PlateSolveCenterStop::inFrame && offset && fov > 0 && *offset < 0.5 * fov)
            co_return finish(true, name + QStringLiteral(" is in frame") + offText, offset);
        if (pass == kPasses + 1)
            co_return finish(false, QStringLiteral("Stopped after %1 passes").arg(kPasses) + offText, offset);

        if (progress) progress(plateSolvePassText(pass) + QStringLiteral("correcting") + offText, std::nullopt);
        const std::optional<TargetGotoReply> reply = co_await device->forceGotoTrackedTarget();
        if (cancelled && cancelled()) co_return cancelledResult();
        if (!reply || !reply->ok) {
            const QString cause = reply && !reply->message.isEmpty() ? reply->message : QStringLiteral("no GoTo reply");
            co_return finish(false, QStringLiteral("Center stopped: ") + cause);
        }
        // Kept once the reply is accepted, so that targetCoords() has a position to measure the
        // next solve against.
        if (deviceComputed) {
            plateSolveAssistState().rememberedName = name;
            plateSolveAssistState().rememberedRa = reply->ra;
            plateSolveAssistState().rememberedDec = reply->dec;
        }
        // The solution in the state is still the one from before this GoTo. The offset is worked
        // out again because the reply may just have supplied the target's coordinates.
        if (stop == PlateSolveCenterStop::waitSecZero && reply->slewSeconds == 0) {
            VantrelState* now = device->state();
            const std::optional<double> o = now ? solveOffsetDeg(*now, target) : std::nullopt;
            QString message = QStringLiteral("Centered on ") + name;
            if (o) message += QStringLiteral(" (") + formatOffset(*o) + QStringLiteral(" off)");
            co_return finish(true, message, o);
        }
        const int slew = std::max(0, reply->slewSeconds);
        if (progress) progress(plateSolvePassText(pass) + QStringLiteral("slewing %1s…").arg(slew), std::nullopt);
        // A reply of 12 s waits 12 × 1000 + 4000 = 16000 ms, so the next solve starts after the
        // mount has had time to settle.
        co_await sleepFor(slew * 1000 + kSettleMs);
        if (cancelled && cancelled()) co_return cancelledResult();
    }
    co_return PlateSolveCenterResult{false, QStringLiteral("Center stopped"), {}};
}

QCoro::Task<bool> PlateSolveAssist::solveAndSync(std::shared_ptr<PointingDevice> device) {
    if (!device->isConnected() || device->isViewerMode()) co_return false;
    // Solves without the device's own sync; applyAstapSync() then sends the solution as a tracked
    // object.
    const bool solved = co_await device->plateSolve(false);
    if (!solved) co_return false;
    co_return co_await applyAstapSync(device);
}

// Needs a solve with code 0 already in the state. The same copied coordinates go to the mount
// side, the sync and both state updates, so these agree.
QCoro::Task<bool> PlateSolveAssist::applyAstapSync(std::shared_ptr<PointingDevice> device) {
    VantrelState* state = device->state();
    if (!state || state->plateSolveCode() != 0) co_return false;
    const double ra = state->plateSolveRaHours();
    const double dec = state->plateSolveDecDegrees();
    latchMountSide(ra);
    TrackedObjectSend send;
    send.kind = TrackedObject::star;
    device->sendTrackedObject(QStringLiteral("sync:ASTAP"), ra, dec, send);
    state->updateMountStatus(ra, dec);
    state->updatePlateSolveResult(QStringLiteral("ok synced"), 0, true, ra, dec, state->plateSolveRotation(),
                                  state->plateSolveMountFov(), state->plateSolveFov(), 0.0);
    addDebugMessage(QStringLiteral("ASTAP sync RA=") + toFixed(ra, 5) + QStringLiteral("h Dec=") + toFixed(dec, 4));
    co_return true;
}

void PlateSolveAssist::latchMountSide(double raHours) {
    if (const std::optional<double> lst = plateSolveLatestLst())
        mountSideNotifier().setValue(mountSideForHourAngle(GotoManager::hourAngle(*lst, raHours)));
}

QString PlateSolveAssist::formatOffset(double degrees) {
    if (degrees >= 1.0) return toFixed(degrees, 2) + QStringLiteral("°");
    return toFixed(degrees * 60.0, 1) + QStringLiteral("′");
}

// Falls back from the reported field to one computed from the focal length: 1000 gives 371277 /
// 3600000, about 0.103°. A result of 0 means unknown, and center() then skips its in-frame test.
double PlateSolveAssist::opticsFov(const VantrelState& state) {
    if (state.plateSolveMountFov() > 0) return state.plateSolveMountFov();
    const qint64 focal = state.scopeParams().value(QStringLiteral("focal"), 0);
    if (focal > 0) return 371277.0 / (double(focal) * 3600.0);
    return 0.0;
}

// Haversine formula, which stays accurate for small angles. Right ascensions of 23.9 h and 0.1 h
// on the equator come out 3° apart without special handling, because the squared sine is the same
// for 357° and 3°.
double PlateSolveAssist::separationDeg(double ra1, double dec1, double ra2, double dec2) {
    const double d1 = qDegreesToRadians(dec1);
    const double d2 = qDegreesToRadians(dec2);
    const double dRa = qDegreesToRadians((ra1 - ra2) * 15.0);
    const double sinDDec = std::sin((d1 - d2) / 2.0);
    const double sinDRa = std::sin(dRa / 2.0);
    // Rounding could push the sum just above 1, where asin() gives NaN.
    const double h = std::clamp(sinDDec * sinDDec + std::cos(d2) * std::cos(d1) * sinDRa * sinDRa, 0.0, 1.0);
    return qRadiansToDegrees(2.0 * std::asin(std::sqrt(h)));
}

// The target's own coordinates win, then those remembered under its name, then the latest Sun,
// Moon or planet position. One non-zero coordinate is enough to count as its own.
std::optional<std::pair<double, double>> PlateSolveAssist::targetCoords(const TrackedTarget& target) {
    if (target.ra != 0.0 || target.dec != 0.0) return std::pair{target.ra, target.dec};
    const PlateSolveAssistState& kept = plateSolveAssistState();
    if (kept.rememberedName == target.name && kept.rememberedRa && kept.rememberedDec)
        return std::pair{*kept.rememberedRa, *kept.rememberedDec};
    const CelestialPositionsPtr latest = celestialPositionsNotifier().value();
    if (!latest || !target.kind) return std::nullopt;
    if (*target.kind == TrackedObject::sun) return std::pair{latest->sunRA, latest->sunDec};
    if (*target.kind == TrackedObject::moon) return std::pair{latest->moonRA, latest->moonDec};
    const std::optional<double> ra = latest->planetaryRA.value(*target.kind, std::nullopt);
    const std::optional<double> dec = latest->planetaryDec.value(*target.kind, std::nullopt);
    if (!ra || !dec) return std::nullopt;
    return std::pair{*ra, *dec};
}

std::optional<double> PlateSolveAssist::solveOffsetDeg(const VantrelState& state,
                                                       const std::optional<TrackedTarget>& target) {
    if (!target || state.plateSolveCode() != 0) return std::nullopt;
    const auto coords = targetCoords(*target);
    if (!coords) return std::nullopt;
    return separationDeg(coords->first, coords->second, state.plateSolveRaHours(), state.plateSolveDecDegrees());
}
