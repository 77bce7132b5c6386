/*
 * Guards a GoTo from request to reply, then watches the tracked object until it sets. begin()
 * checks the target, has the pane's state captured and arms the limit; sendGoto() passes the
 * request to the device; the reply arrives later through the subscription made by attach() and
 * either confirms the move or restores the pane. Meanwhile watch(), called repeatedly, moves the
 * limit phase from armed to warning or parking. The pending-snapshot flag ties these steps
 * together: it marks a GoTo whose outcome is still open.
 */
#include "pointing/goto_manager.h"

#include "astronomy/angle_reduction.h"
#include "models/mount_notifiers.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "pointing/pointing_device.h"
#include "pointing/pointing_notices.h"

#include <exception>

namespace {

// A sidereal time of exactly 0 counts as not known, the same as a missing one.
bool gotoUsableLst(std::optional<double> lst) {
    return lst && *lst != 0.0;
}

// After these kinds no object is left to watch, so the limit is dropped instead of armed.
bool gotoClearsLimit(TrackedObject kind) {
    return kind == TrackedObject::home || kind == TrackedObject::none;
}

} // namespace

GotoManager::GotoManager(std::shared_ptr<PointingDevice> device, QObject* parent)
    : ChangeNotifier(parent), _device(std::move(device)) {}

GotoManager::~GotoManager() {
    if (_listening) QObject::disconnect(_replies);
}

double GotoManager::hourAngle(double lst, double ra) {
    return signedHourAngle(lst, ra);
}

// Raises the first letter only and leaves the rest: "ngc 224" becomes "Ngc 224".
QString GotoManager::displayName(const QString& name) {
    if (name.isEmpty()) return name;
    return name.left(1).toUpper() + name.mid(1);
}

void GotoManager::attach(std::function<void()> snapshot, std::function<void(const TargetGotoReply&)> success,
                         std::function<void()> restore) {
    // Leaves one subscription at most, and clears a GoTo or limit left from the previous pane.
    detach();
    _snapshot = std::move(snapshot);
    _success = std::move(success);
    _restore = std::move(restore);
    _replies = _device->subscribeGotoReplies(this, [this] { _onLastGotoReply(); });
    _listening = true;
}

void GotoManager::detach() {
    if (_listening) {
        QObject::disconnect(_replies);
        _listening = false;
    }
    // The callbacks are dropped without calling restore, so a pane that detaches in mid-GoTo is
    // not rolled back.
    _snapshot = nullptr;
    _success = nullptr;
    _restore = nullptr;
    _snapshotPending = false;
    _slewEndsAt.reset();
    clearLimit();
}

bool GotoManager::begin(const GotoTarget& target, const GotoSkyContext& sky, GotoControl control) {
    // All checks come before the capture, so a refused GoTo changes neither the snapshot nor the
    // limit. Nothing is sent from here; that is sendGoto()'s part.
    if (!canBegin(target, sky, control)) return false;
    signalGotoSlewExpected();
    _captureIfNeeded();
    _awaitingHome = target.kind == TrackedObject::home;
    armLimit(target, sky);
    return true;
}

// Needs neither sidereal time nor the horizon checks, only control of the mount. The home flag
// later picks the wording if the device refuses.
bool GotoManager::beginHome(bool safetyPark) {
    if (!_passesGate(safetyPark)) return false;
    _captureIfNeeded();
    _awaitingHome = true;
    clearLimit();
    return true;
}

bool GotoManager::_passesGate(bool safetyPark) {
    const QString reason = QStringLiteral("GoTo");
    return safetyPark ? _device->requireMountControl(reason) : _device->requireSlewControl(reason);
}

bool GotoManager::canBegin(const GotoTarget& target, const GotoSkyContext& sky, GotoControl control) {
    if (control == GotoControl::check && !_device->requireSlewControl(QStringLiteral("GoTo"))) return false;
    // Tests the target's own sidereal time, while limiterReason() works with the one in the sky
    // context.
    if (!_lstKnown(target)) return false;
    if (const std::optional<QString> reason = limiterReason(target, sky)) {
        PointingNotices::raise(GotoNotice{GotoNotice::Kind::blocked, *reason});
        addDebugMessage(QStringLiteral("⚠️ GoTo blocked: ") + *reason);
        return false;
    }
    return true;
}

bool GotoManager::_wouldCrossMeridian(std::optional<MountSide> side, double lst, double ra) const {
    const std::optional<MountSide> targetSide = mountSideForHourAngle(hourAngle(lst, ra));
    // An unknown side, of the mount or of the target, does not count as a crossing.
    return side && targetSide && *side != *targetSide;
}

// Gives the text of the first rule that forbids the GoTo, or none. Missing data never blocks: a
// rule whose altitude, right ascension, sidereal time or set time is unknown is passed over. With
// a floor of 15, an altitude of 12.3 is refused and exactly 15 is allowed.
std::optional<QString> GotoManager::limiterReason(const GotoTarget& target, const GotoSkyContext& sky) const {
    if (target.kind == TrackedObject::home) return std::nullopt;
    const double floor = sky.horizonFloor ? sky.horizonFloor(target.kind) : kDefaultHorizonFloor;
    const std::optional<double> alt = sky.altitude ? sky.altitude(target.kind, target.ra, target.dec) : std::nullopt;
    if (alt && *alt < floor)
        return displayName(target.name) + QStringLiteral(" is below the horizon (Alt ") + toFixed(*alt, 1) +
               QStringLiteral("°) — GoTo not allowed");
    std::optional<double> ra = target.ra;
    if (!ra && sky.rightAscension) ra = sky.rightAscension(target.kind);
    if (gotoUsableLst(sky.lst) && ra && _wouldCrossMeridian(sky.side, *sky.lst, *ra))
        return QStringLiteral("GoTo would cross meridian/LST — stay on the same east or west side");
    // With a floor lowered below the default the set time is not consulted, and the altitude alone
    // decides about the horizon.
    if (floor >= kDefaultHorizonFloor && sky.setTime) {
        const std::optional<DateTime> set = sky.setTime(target.kind, target.ra, target.dec);
        // The positive hour angle means west of the meridian. It keeps a past set time from
        // blocking an object that has risen again in the east.
        if (set && *set <= DateTime::now() && gotoUsableLst(sky.lst) && ra && hourAngle(*sky.lst, *ra) > 0)
            return displayName(target.name) + QStringLiteral(" has already set — GoTo not allowed");
    }
    return std::nullopt;
}

bool GotoManager::_lstKnown(const GotoTarget& target) {
    if (gotoUsableLst(target.lst)) return true;
    PointingNotices::raise(GotoNotice{GotoNotice::Kind::needsSiderealTime, {}});
    addDebugMessage(QStringLiteral("⚠️ GoTo to ") + target.name + QStringLiteral(" not sent: the sidereal time is not known yet"));
    return false;
}

// True means the request was handed over, not that the mount moved; the outcome comes through
// _onLastGotoReply().
QCoro::Task<bool> GotoManager::sendGoto(GotoTarget target, bool safetyPark, GotoControl control) {
    if (control == GotoControl::check && !_passesGate(safetyPark)) co_return false;
    if (!_lstKnown(target)) {
        _failAndRestore();
        co_return false;
    }
    signalGotoSlewExpected();
    bool sent = false;
    try {
        TrackedObjectSend send;
        send.kind = target.kind;
        send.forceGoto = false;
        send.lst = target.lst;
        // Missing coordinates go out as 0.0, and the log line below then says that the server
        // calculates them.
        sent = _device->sendTrackedObject(target.name, target.ra.value_or(0.0), target.dec.value_or(0.0), send);
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error requesting tracked object calculation: ") + exceptionText(error));
        _failAndRestore();
        co_return false;
    }
    if (!sent) {
        addDebugMessage(QStringLiteral("Failed to request position calculation for ") + target.name);
        PointingNotices::raise(GotoNotice{GotoNotice::Kind::notConnected, {}});
        _failAndRestore();
        co_return false;
    }
    // Only once the request is accepted; for other kinds the limit armed by begin() stays.
    if (gotoClearsLimit(target.kind)) clearLimit();
    if (!target.ra || !target.dec)
        addDebugMessage(QStringLiteral("Requested position calculation for ") + target.name +
                        QStringLiteral(" (server will calculate coordinates)"));
    else
        addDebugMessage(QStringLiteral("Requested position calculation for ") + target.name + QStringLiteral(" (RA=") +
                        formatShortestDouble(*target.ra) + QStringLiteral(", Dec=") +
                        formatShortestDouble(*target.dec) + QStringLiteral(")"));
    co_return true;
}

void GotoManager::_captureIfNeeded() {
    // A second GoTo before the first is answered keeps the first snapshot, so a roll-back returns
    // to the state before both.
    if (_snapshotPending) return;
    if (_snapshot) _snapshot();
    _snapshotPending = true;
}

void GotoManager::_failAndRestore() {
    _snapshotPending = false;
    clearLimit();
    if (_restore) _restore();
}

void GotoManager::_onLastGotoReply() {
    const std::optional<TargetGotoReply> reply = _device->lastGotoReply();
    if (!reply) return;
    // No answer came. This matters while a GoTo is pending or its slew should still be running:
    // after a reply at 12:00:00 with 40 s of slew, a loss at 12:00:25 restores the pane, and one
    // at 12:00:50 does not.
    if (reply->unanswered) {
        // The device has said what happened; the pane goes back to where it was before the GoTo.
        const bool cutOff = _snapshotPending || (_slewEndsAt && DateTime::now() < *_slewEndsAt);
        _slewEndsAt.reset();
        if (cutOff) _failAndRestore();
        return;
    }
    if (!_snapshotPending) return;
    // Cleared before the callbacks run, so a GoTo begun from one of them takes a snapshot of its
    // own.
    _snapshotPending = false;
    if (reply->ok) {
        _slewEndsAt.reset();
        // A reply with under one second of slew leaves no window in which a later loss would roll
        // back.
        if (reply->slewSeconds >= 1) _slewEndsAt = DateTime::now() + std::chrono::seconds(reply->slewSeconds);
        if (_success) _success(*reply);
        return;
    }
    using Kind = GotoNotice::Kind;
    // An empty message or the standard rejection text explains nothing, so a general notice is
    // shown; any other text is passed on as the reason.
    const bool bare = reply->message.isEmpty() || reply->message == TargetGotoReply::rejected().message;
    const GotoNotice refused = bare ? GotoNotice{_awaitingHome ? Kind::refusedHome : Kind::refused, {}}
                                    : GotoNotice{Kind::refusedWithReason, reply->message};
    clearLimit();
    // Said first: the pane's roll-back may say more about what follows from it.
    PointingNotices::raise(refused);
    if (_restore) _restore();
}

void GotoManager::_setPhase(TrackingLimitPhase phase) {
    // Listeners hear only of real changes, so clearLimit() on an idle limit is silent.
    if (_phase == phase) return;
    _phase = phase;
    notifyListeners();
}

void GotoManager::armLimit(const GotoTarget& target, const GotoSkyContext& sky) {
    if (gotoClearsLimit(target.kind)) {
        clearLimit();
        return;
    }
    // A new target does not call off a park under way; only clearLimit() leaves that phase.
    if (_phase == TrackingLimitPhase::parking) return;
    // Must be compared before the fields are overwritten below.
    const bool same = _limitKind == target.kind && _limitName == target.name;
    _limitKind = target.kind;
    _limitName = target.name;
    _limitRa = target.ra;
    _limitDec = target.dec;
    _setTime = sky.setTime ? sky.setTime(target.kind, target.ra, target.dec) : std::nullopt;
    // The same object again keeps its phase, so a warning already given is not armed anew.
    if (same && (_phase == TrackingLimitPhase::armed || _phase == TrackingLimitPhase::warning)) return;
    _setPhase(TrackingLimitPhase::armed);
}

// The phase goes last, so that listeners find the target's fields already empty.
void GotoManager::clearLimit() {
    _setTime.reset();
    _limitName.reset();
    _limitKind.reset();
    _limitRa.reset();
    _limitDec.reset();
    _setPhase(TrackingLimitPhase::idle);
}

// Needs _limitKind set, which watch() ensures. Being low is not enough: the object must also be
// west of the meridian, or one just rising in the east would count as setting.
bool GotoManager::_isHorizonDue(const GotoSkyContext& sky) const {
    const double floor = sky.horizonFloor ? sky.horizonFloor(*_limitKind) : kDefaultHorizonFloor;
    const std::optional<double> alt = sky.altitude ? sky.altitude(*_limitKind, _limitRa, _limitDec) : std::nullopt;
    std::optional<double> ra = _limitRa;
    if (!ra && sky.rightAscension) ra = sky.rightAscension(*_limitKind);
    return alt && gotoUsableLst(sky.lst) && ra && *alt < floor && hourAngle(*sky.lst, *ra) > 0;
}

bool GotoManager::_isSetTimeDue(const GotoSkyContext& sky, const DateTime& now) const {
    const double floor = sky.horizonFloor ? sky.horizonFloor(*_limitKind) : kDefaultHorizonFloor;
    if (floor < kDefaultHorizonFloor || !_setTime || now < *_setTime) return false;
    const std::optional<double> alt = sky.altitude ? sky.altitude(*_limitKind, _limitRa, _limitDec) : std::nullopt;
    // A known altitude at or above the floor overrules a set time that has passed; an unknown
    // altitude does not.
    return !(alt && *alt >= floor);
}

std::optional<TrackingLimitAction> GotoManager::watch(bool isController, bool masterInControl,
                                                      const GotoSkyContext& sky) {
    if (_phase == TrackingLimitPhase::idle || _phase == TrackingLimitPhase::parking || !_limitKind) return std::nullopt;
    const DateTime now = DateTime::now();
    // Refreshes the set time as the sky context changes; when no time is given the last one stays.
    if (sky.setTime)
        if (const std::optional<DateTime> set = sky.setTime(*_limitKind, _limitRa, _limitDec)) _setTime = set;
    // Comes before the set time, so a controller already in the warning phase still goes on to
    // parking. From then on the test at the top ends each call.
    if (_isHorizonDue(sky)) {
        if (isController) {
            _setPhase(TrackingLimitPhase::parking);
            return TrackingLimitAction::parkNow;
        }
        _setPhase(TrackingLimitPhase::warning);
        return TrackingLimitAction::remindViewer;
    }
    if (!_isSetTimeDue(sky, now)) return std::nullopt;
    if (isController) {
        // While the master is not in control the phase stays armed, so the warning can still be
        // given later.
        if (!masterInControl || _phase != TrackingLimitPhase::armed) return std::nullopt;
        _setPhase(TrackingLimitPhase::warning);
        return TrackingLimitAction::warnMaster;
    }
    // Leaving the armed phase makes this set-time reminder a single one.
    if (_phase != TrackingLimitPhase::armed) return std::nullopt;
    _setPhase(TrackingLimitPhase::warning);
    return TrackingLimitAction::remindViewer;
}

QString GotoManager::limitDisplayName() const {
    const QString name = _limitName.value_or(QString());
    return name.isEmpty() ? QStringLiteral("Object") : displayName(name);
}
