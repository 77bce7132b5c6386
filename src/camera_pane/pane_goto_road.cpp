#include "camera_pane/pane_goto_road.h"

#include "camera_pane/pane_follower.h"
#include "camera_pane/pane_guarded.h"
#include "camera_pane/pane_object_names.h"
#include "models/mount_notifiers.h"
#include "pointing/pointing_device.h"

#include <utility>

PaneGotoRoad::PaneGotoRoad(std::shared_ptr<PointingDevice> pointing, GotoManager& manager, PaneTracking& tracking,
                           GotoRequestFollower& follower, Hooks hooks, QObject* parent)
    : QObject(parent), _pointing(std::move(pointing)), _manager(manager), _tracking(tracking), _follower(follower),
      _hooks(std::move(hooks)) {}

TrackedObject PaneGotoRoad::kindOf(const GotoRequest& request) {
    if (!request.isStar) return TrackedObject::dso;
    if (const std::optional<TrackedObject> body = namedBody(request.name)) return *body;
    return looksLikeDso(request.name) ? TrackedObject::dso : TrackedObject::star;
}

QCoro::Task<GotoOutcome> PaneGotoRoad::go(GotoRequest request) {
    // A failure on the way is logged by the guard; it is never answered as begun.
    GotoOutcome outcome = GotoOutcome::notSent();
    paneGuarded("taking a GoTo request", [&] { outcome = take(request, false); });
    std::optional<QCoro::Task<bool>> send = std::exchange(_send, std::nullopt);
    if (!send) co_return outcome;
    // The send has already run to its end: it waits for nothing before the request is queued.
    const bool sent = co_await std::move(*send);
    co_return sent ? outcome : GotoOutcome::notSent();
}

GotoOutcome PaneGotoRoad::take(const GotoRequest& request, bool sunAnswered) {
    if (!_pointing->requireSlewControl(QStringLiteral("GoTo"))) return GotoOutcome::refusedFor(GotoRefusal::control);
    if (!_tracking.shown()) return GotoOutcome::refusedFor(GotoRefusal::paneClosed);
    if (!sunAnswered && request.ephemeris) _hooks.sendEphemeris(*request.ephemeris);

    // Packed as it goes out: the Sun, the Moon and the planets by name, the telescope computing
    // where they are; stars and deep-sky objects at the request's place.
    const TrackedObject kind = kindOf(request);
    const bool fixed = kind == TrackedObject::star || kind == TrackedObject::dso;
    const GotoTarget target =
        fixed ? _tracking.gotoTarget(kind, request.name, request.ra, request.dec) : _tracking.gotoTarget(kind);
    const auto retake = [this, request] {
        paneGuarded("taking a GoTo request", [&] { take(request, true); });
        _send.reset(); // the answer after the question goes to nobody: its refusals have been said
    };
    const GotoOutcome begun = begin(target, retake, GotoControl::checked);
    if (begun.kind != GotoOutcome::Kind::begun) return begun;
    _follower.follow(kind, request);
    _send = _manager.sendGoto(target, false, GotoControl::checked);
    _follower.followed(kind);
    return begun;
}

GotoOutcome PaneGotoRoad::begin(const GotoTarget& target, std::function<void()> retry, GotoControl control) {
    if (!_tracking.sunConfirmed() && _tracking.nearSun(target.kind, target.ra, target.dec)) {
        // Asked only for a GoTo that would go out: a refusal comes before the question.
        if (_tracking.sunQuestionOpen() || !_manager.canBegin(target, _tracking.skyContext(), control))
            return GotoOutcome::refusedFor(GotoRefusal::targetChecks);
        _tracking.askAboutSun(std::move(retry)); // not awaited: the retry begins the GoTo again on a yes
        return GotoOutcome::sunQuestion();
    }
    if (!_manager.begin(target, _tracking.skyContext(), control))
        return GotoOutcome::refusedFor(GotoRefusal::targetChecks);
    _tracking.gotoBegun();
    return GotoOutcome::begun();
}

void PaneGotoRoad::takeSnapshot() {
    _slewSnapshot.reset();
    _snapshot = PaneGotoSnapshot{_tracking.tracked(), mountSideNotifier().value()};
}

void PaneGotoRoad::gotoAccepted(int slewSeconds) {
    _slewSnapshot = slewSeconds >= 1 ? std::exchange(_snapshot, std::nullopt) : std::nullopt;
    _snapshot.reset();
}

std::optional<PaneGotoSnapshot> PaneGotoRoad::takeBack() {
    std::optional<PaneGotoSnapshot> snapshot = std::exchange(_snapshot, std::nullopt);
    if (!snapshot) snapshot = _slewSnapshot;
    _slewSnapshot.reset();
    return snapshot;
}
