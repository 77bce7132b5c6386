/*
 * Runs a scan, a sync or a centring as a coroutine on the pointing device, and turns the device
 * state plus the outcome of those runs into the hints, tones and rows a panel shows. A scan's
 * result is read back from VantrelState, and a sync is refused unless that state reports code 0.
 * Centring reports its steps through callbacks into the message, which takes precedence over the
 * solve status in the hint. Each run holds its own reference to the device and checks that the
 * model still exists before touching members after a wait. Closing or cancelling sets a flag that
 * a running centring polls, so it ends at its next check and not at once.
 */
#include "pointing/scan_model.h"

#include "device/vantrel_state.h"
#include "platform/async.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/preferences.h"
#include "platform/stored_number.h"
#include "platform/timer.h"
#include "pointing/plate_solve_assist.h"
#include "pointing/pointing_device.h"

#include <QPointer>

#include <cmath>
#include <exception>

namespace {

// Tenths of a second in 24 hours: 24 × 36000 = 864000.
constexpr qint64 kScanTenthsPerDay = 24LL * 36000;

} // namespace

ScanModel::ScanModel(std::shared_ptr<PointingDevice> device, QObject* parent)
    : ChangeNotifier(parent), _device(std::move(device)) {
    // Concerns are combined so that a solve result, a mount move or a lost connection all refresh
    // the panel through one callback.
    if (VantrelState* s = state())
        s->onConcerns(VantrelConcerns(VantrelConcern::plateSolve) | VantrelConcern::mount | VantrelConcern::hardware |
                          VantrelConcern::connection,
                      this, [this] { rebuild(); });
    // A QCoro task starts at once, so the saved optics are applied inside the constructor, up to
    // the first wait. Errors are caught in the coroutine because nobody holds the task to receive
    // them.
    ensureMountScopeContext(); // not awaited
}

ScanModel::~ScanModel() {
    _cancelRequested = true;
}

// Gives null both without a device and when the device throws, so callers need a single null
// check.
VantrelState* ScanModel::state() const {
    try {
        return _device ? _device->state() : nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Without a state the code is -1, the same as before any solve: the hint reads "Ready" and a sync
// is refused.
qint64 ScanModel::statusCode() const {
    const VantrelState* s = state();
    return s ? s->plateSolveCode() : -1;
}

// Sets the flags that later steps test: _closed keeps the sync timer and the cancel message from
// updating the panel, _cancelRequested ends a centring. Disconnecting stops state changes from
// calling rebuild() while the object still exists.
void ScanModel::close() {
    emit closed();
    _closed = true;
    _cancelRequested = true;
    if (VantrelState* s = state()) disconnect(s, nullptr, this, nullptr);
}

QCoro::Task<> ScanModel::ensureMountScopeContext() {
    AliveGuard alive(this);
    std::shared_ptr<PointingDevice> device = _device;
    try {
        const Preferences& prefs = Preferences::instance();
        // A preference for which the check yields no value falls back to the default, so both
        // numbers are usable below.
        const qint64 aperture = checkedPreference(prefs.getInt(QLatin1String(kApertureKey)), kIncomingOpticsMillimetres,
                                                  QLatin1String(kApertureKey))
                                    .value_or(kDefaultApertureMm);
        const qint64 focal = checkedPreference(prefs.getInt(QLatin1String(kFocalLengthKey)), kIncomingOpticsMillimetres,
                                               QLatin1String(kFocalLengthKey))
                                 .value_or(kDefaultFocalLengthMm);
        VantrelState* s = device ? device->state() : nullptr;
        // The field of view can be worked out from the saved optics before the device answers.
        if (s && s->scopeParams().value(QStringLiteral("focal"), 0) < 1)
            s->updateScopeParams({{QStringLiteral("aperture"), aperture}, {QStringLiteral("focal"), focal}});
        if (device && device->isConnected()) {
            co_await device->getScopeParams();
            // The model may have been destroyed during the wait; without it the mount request has
            // no use.
            if (!alive) co_return;
            device->requestMountStatus();
        }
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("ScanView: failed to load scope/mount context: ") + exceptionText(error));
    }
}

void ScanModel::showStartHint() {
    const VantrelState* s = state();
    // The hint is for a panel with no solve yet: a running solve or any earlier result, good or
    // bad, suppresses it.
    if (!s || s->plateSolveInProgress() || s->plateSolveCode() != -1) return;
    std::optional<TrackedTarget> target;
    try {
        // If the lookup throws, the hint still goes out, without a target name.
        target = _device->currentTrackedTarget();
    } catch (const std::exception&) {
    }
    emit noticeRaised(ScanNotice{ScanNotice::Kind::startHint, target ? std::optional(target->name) : std::nullopt});
}

// Refusals here go to the debug log alone; the panel's message does not change.
bool ScanModel::canSolve() const {
    if (!_device->isConnected()) {
        addDebugMessage(QStringLiteral("ScanView: not connected"));
        return false;
    }
    if (!_device->isMasterClient()) {
        addDebugMessage(QStringLiteral("ScanView: plate solve requires master client"));
        return false;
    }
    return true;
}

QCoro::Task<> ScanModel::runScan() {
    AliveGuard alive(this);
    std::shared_ptr<PointingDevice> device = _device;
    try {
        if (!device->requireMountControl(QStringLiteral("Plate solving")) || !canSolve()) co_return;
        // An old centring message would hide the progress and result of this scan, since
        // statusHint() and headerTone() look at the message first.
        _message.reset();
        rebuild();
        // The returned flag is just logged; the panel gets the outcome from the solve code in
        // VantrelState.
        const bool ok = co_await device->plateSolve(false);
        addDebugMessage(ok ? QStringLiteral("ScanView: solve OK") : QStringLiteral("ScanView: solve failed"));
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("ScanView: solve failed: ") + exceptionText(error));
    }
}

QCoro::Task<> ScanModel::runSync() {
    AliveGuard alive(this);
    std::shared_ptr<PointingDevice> device = _device;
    try {
        if (!device->requireMountControl(QStringLiteral("Syncing the mount"))) co_return;
        // Code 0 means the last solve succeeded, so there is a solution to apply. Both a failed
        // solve and -1 stop here.
        if (statusCode() != 0) {
            addDebugMessage(QStringLiteral("ScanView: sync needs a successful Scan first"));
            co_return;
        }
        _message.reset();
        rebuild();
        co_await PlateSolveAssist::applyAstapSync(device);
        if (!alive) co_return;
        // Lights the Sync highlight at once for kJustSyncedMs; after that syncHighlighted()
        // depends on the device's own synced flag.
        _justSynced = true;
        rebuild();
        Timer::singleShot(kJustSyncedMs, this, [this] {
            if (_closed) return;
            _justSynced = false;
            rebuild();
        });
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("ScanView: sync failed: ") + exceptionText(error));
    }
}

QCoro::Task<> ScanModel::runCenter() {
    AliveGuard alive(this);
    std::shared_ptr<PointingDevice> device = _device;
    try {
        if (!device->requireSlewControl(QStringLiteral("Centering the target")) || !canSolve()) co_return;
        // This check covers a centring that this model did not start, which _centring would not
        // show.
        if (PlateSolveAssist::isCentering()) {
            emit noticeRaised(ScanNotice{ScanNotice::Kind::centerRunning, std::nullopt});
            co_return;
        }
        if (!device->currentTrackedTarget()) {
            _message = PanelMessage{QStringLiteral("No GoTo target"), PanelMessageTone::failed};
            rebuild();
            emit noticeRaised(ScanNotice{ScanNotice::Kind::centerNeedsTarget, std::nullopt});
            co_return;
        }
        _centring = true;
        // A cancel left over from an earlier run would otherwise stop this one at its first check.
        _cancelRequested = false;
        // Header tone puts an ok or failed message before busy, so an old result is made neutral
        // to let the busy tone show.
        if (_message) _message->tone = PanelMessageTone::neutral;
        rebuild();
        // The callbacks can outlive the model while the centring goes on. The pointer then turns
        // null: progress is dropped and the cancel check answers true, which asks the run to stop.
        QPointer<ScanModel> self(this);
        const PlateSolveAssist::Progress progress = [self](const QString& text, std::optional<bool> ok) {
            if (!self) return;
            self->setCenterMessage(text, !ok ? PanelMessageTone::neutral
                                             : (*ok ? PanelMessageTone::ok : PanelMessageTone::failed));
        };
        const PlateSolveAssist::Cancelled cancelled = [self] { return !self || self->_cancelRequested; };
        const PlateSolveCenterResult result =
            co_await PlateSolveAssist::center(device, progress, PlateSolveCenterStop::waitSecZero, cancelled);
        // Members may be touched from here on only if the model survived the wait.
        if (!alive) co_return;
        // A centring that succeeded despite a late cancel keeps its own success message, and a
        // closed panel gets none.
        if (_cancelRequested && !_closed && !result.ok)
            setCenterMessage(QStringLiteral("Center cancelled"), PanelMessageTone::failed);
        _centring = false;
        rebuild();
    } catch (const std::exception& error) {
        // Logged before the alive check, so the failure is recorded even when the panel is gone.
        addDebugMessage(QStringLiteral("ScanView: center failed: ") + exceptionText(error));
        if (!alive) co_return;
        _centring = false;
        setCenterMessage(QStringLiteral("Center failed"), PanelMessageTone::failed);
    }
}

// Only raises the flag; _centring stays true until runCenter() returns, which keeps the panel busy
// meanwhile. A second call does nothing.
void ScanModel::cancelCentering() {
    if (!_centring || _cancelRequested) return;
    _cancelRequested = true;
    _message = PanelMessage{QStringLiteral("Cancelling after current step…"), PanelMessageTone::neutral};
    rebuild();
}

void ScanModel::setCenterMessage(const QString& text, PanelMessageTone tone) {
    addDebugMessage(QStringLiteral("ScanView center: ") + text);
    _message = PanelMessage{text, tone};
    rebuild();
}

// ---- What the panel shows ----

QString ScanModel::title() const {
    std::optional<TrackedTarget> target;
    try {
        target = _device->currentTrackedTarget();
    } catch (const std::exception&) {
    }
    return target ? QStringLiteral("Scan — ") + target->name : QStringLiteral("Scan");
}

bool ScanModel::busy() const {
    const VantrelState* s = state();
    return (s && s->plateSolveInProgress()) || _centring || PlateSolveAssist::isCentering();
}

// True for a scan on its own: solves that run during a centring are left out, so Scan does not
// spin for them.
bool ScanModel::scanSpinning() const {
    const VantrelState* s = state();
    return s && s->plateSolveInProgress() && !_centring && !PlateSolveAssist::isCentering();
}

bool ScanModel::syncHighlighted() const {
    const VantrelState* s = state();
    return _justSynced || (s && s->plateSolveCode() == 0 && s->plateSolveSynced());
}

// While centring, enabled means that a cancel can still be requested; otherwise it means that
// there is a target and no solve is running.
bool ScanModel::centerEnabled() const {
    if (_centring) return !_cancelRequested;
    const VantrelState* s = state();
    if (s && s->plateSolveInProgress()) return false;
    try {
        return _device->currentTrackedTarget().has_value();
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<QString> ScanModel::syncDisabledReason() const {
    if (syncEnabled()) return std::nullopt;
    if (busy()) return QStringLiteral("Wait for the plate solve to end");
    return QStringLiteral("Scan first: Sync applies a solution");
}

std::optional<QString> ScanModel::centerDisabledReason() const {
    if (centerEnabled()) return std::nullopt;
    // Reached only once a cancel was requested, because centerEnabled() is true for a centring
    // that is not being cancelled.
    if (_centring) return QStringLiteral("Stopping the centring");
    const VantrelState* s = state();
    if (s && s->plateSolveInProgress()) return QStringLiteral("Wait for the plate solve to end");
    // A script's GoTo, or one from another client, leaves this application no target of its own.
    return QStringLiteral("GoTo a target first, then Center");
}

// Order matters: a message wins over a running solve, and that over the last code. Codes without a
// case of their own show the device's text, or "Solve failed" when it is empty.
QString ScanModel::statusHint() const {
    if (_message) return _message->text;
    const VantrelState* s = state();
    if (s && s->plateSolveInProgress()) return QStringLiteral("Solving guider frame…");
    const qint64 code = statusCode();
    switch (code) {
    case 0:
        return s && s->plateSolveSynced() ? QStringLiteral("Solved and synced")
                                          : QStringLiteral("Solved — press Sync to apply");
    case -1: return QStringLiteral("Ready");
    case 2: return QStringLiteral("ASTAP missing on Pi");
    case 3: return QStringLiteral("No guider frame");
    default: {
        const QString text = s ? s->plateSolveMessage() : QString();
        return text.isEmpty() ? QStringLiteral("Solve failed") : text;
    }
    }
}

// A neutral message falls through to the busy test. Codes 0 and -1 both give dim, so a finished
// scan is not shown as ok here; code 2, for example, gives failed.
PanelHeaderTone ScanModel::headerTone() const {
    if (_message && _message->tone == PanelMessageTone::ok) return PanelHeaderTone::ok;
    if (_message && _message->tone == PanelMessageTone::failed) return PanelHeaderTone::failed;
    if (busy()) return PanelHeaderTone::busy;
    return statusCode() <= 0 ? PanelHeaderTone::dim : PanelHeaderTone::failed;
}

ScanModel::Rows ScanModel::leftColumn() const {
    const VantrelState* s = state();
    std::optional<TrackedTarget> target;
    try {
        target = _device->currentTrackedTarget();
    } catch (const std::exception&) {
    }
    // With a target whose coordinates are known the column shows target and offset; otherwise it
    // falls back to the mount position and the field of view from the optics. The row with an
    // empty label carries the declination of the row above.
    if (target)
        if (const auto coords = PlateSolveAssist::targetCoords(*target)) {
            const std::optional<double> offset = s ? PlateSolveAssist::solveOffsetDeg(*s, target) : std::nullopt;
            return {{QStringLiteral("Tgt"), formatRaHours(coords->first)},
                    {QString(), formatDecDeg(coords->second)},
                    {QStringLiteral("Off"), offset ? PlateSolveAssist::formatOffset(*offset) : QStringLiteral("—")}};
        }
    return {{QStringLiteral("Pos"), formatRaHours(s ? s->mountRaHours() : 0.0)},
            {QString(), formatDecDeg(s ? s->mountDecDegrees() : 0.0)},
            {QStringLiteral("FOV"), formatFov(s ? PlateSolveAssist::opticsFov(*s) : 0.0)}};
}

ScanModel::Rows ScanModel::rightColumn() const {
    const VantrelState* s = state();
    // The solved values are shown for code 0 alone; dashes keep the three rows in place otherwise.
    if (!s || s->plateSolveCode() != 0)
        return {{QStringLiteral("Pos"), QStringLiteral("—")},
                {QString(), QStringLiteral("—")},
                {QStringLiteral("FOV"), QStringLiteral("—")}};
    return {{QStringLiteral("Pos"), formatRaHours(s->plateSolveRaHours())},
            {QString(), formatDecDeg(s->plateSolveDecDegrees())},
            {QStringLiteral("FOV"),
             formatFov(s->plateSolveFov()) + QStringLiteral(" / ") + formatRotation(s->plateSolveRotation())}};
}

// ---- Formats ----

QString ScanModel::formatRaHours(double raHours) {
    // Rounding once, before splitting, keeps the seconds from reading 60.0. Example: 1.2345 h is
    // 44442 tenths, giving 1 h, 8442 / 600 = 14 m and 42 tenths, "01h 14m 04.2s". Negative and
    // non-finite input become zero.
    qint64 tenths = std::isfinite(raHours) ? qint64(std::llround(raHours * 36000.0)) : 0;
    // 23h 59m 59.96s rounds up to a whole day, which is 0h again.
    tenths = tenths < 0 ? 0 : tenths % kScanTenthsPerDay;
    const qint64 h = tenths / 36000;
    const qint64 m = tenths % 36000 / 600;
    const qint64 s = tenths % 600;
    return zeroPadded(h, 2) + QStringLiteral("h ") + zeroPadded(m, 2) + QStringLiteral("m ") +
           zeroPadded(s / 10, 2) + QLatin1Char('.') + QString::number(s % 10) + QStringLiteral("s");
}

QString ScanModel::formatDecDeg(double decDeg) {
    // The sign is kept apart because whole degrees can be zero: -0.5° is 1800 seconds and reads
    // "-00° 30′ 00″".
    const QString sign = decDeg >= 0 ? QStringLiteral("+") : QStringLiteral("-");
    // Rounded to whole arcseconds before splitting, so carries reach the degrees: 12.99999° gives
    // 46800 seconds, "+13° 00′ 00″".
    const qint64 seconds = std::isfinite(decDeg) ? qint64(std::llround(std::abs(decDeg) * 3600.0)) : 0;
    return sign + zeroPadded(seconds / 3600, 2) + QStringLiteral("° ") + zeroPadded(seconds % 3600 / 60, 2) +
           QStringLiteral("′ ") + zeroPadded(seconds % 60, 2) + QStringLiteral("″");
}

// Zero stands for an unknown field and shows a dash, as do negative values and NaN, for which the
// comparison is false.
QString ScanModel::formatFov(double fovDeg) {
    return fovDeg > 0 ? toFixed(fovDeg, 2) + QStringLiteral("°") : QStringLiteral("—");
}

QString ScanModel::formatRotation(double rotationDeg) {
    return toFixed(rotationDeg, 1) + QStringLiteral("°");
}
