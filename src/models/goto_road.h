#pragma once

#include "models/mount_records.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// Why a GoTo did not begin. Each refusal has already been said where the user sees it (the status
// line) by the check that made it.
enum class GotoRefusal {
    control,      // not the master, the mount busy or guiding on
    paneClosed,   // no camera pane is open to carry it out
    targetChecks, // the sidereal time unknown, below the horizon, across the meridian or already set
};

// The answer of a GoTo road to one request.
struct GotoOutcome {
    enum class Kind {
        begun,       // the pane follows the target and the GoTo went out to the telescope
        refused,     // nothing changed and nothing was sent; refusal says why
        sunQuestion, // the target is near the Sun: the question is open, a yes begins the GoTo again
        notSent,     // begun, but the telescope could not be reached; the pane went back
    };
    Kind kind = Kind::refused;
    std::optional<GotoRefusal> refusal;

    static GotoOutcome begun() { return {Kind::begun, std::nullopt}; }
    static GotoOutcome refusedFor(GotoRefusal why) { return {Kind::refused, why}; }
    static GotoOutcome sunQuestion() { return {Kind::sunQuestion, std::nullopt}; }
    static GotoOutcome notSent() { return {Kind::notSent, std::nullopt}; }
    friend bool operator==(const GotoOutcome&, const GotoOutcome&) = default;
};

// One GoTo from a request to the wire: its one control check, the target packed once, the
// pane's state, the send. The sky browser hands its GoTos to one; the camera pane carries them out.
class GotoRoad {
public:
    virtual ~GotoRoad() = default;
    virtual QCoro::Task<GotoOutcome> go(GotoRequest request) = 0;
};

// The road the composition hands the sky browser before any camera pane exists: it carries each
// request to the pane's road attached now, and refuses it while no pane is open.
class GotoRoadSwitch final : public GotoRoad {
public:
    // owner holds road; the road is let go when owner goes, or by a later attach.
    void attach(QObject* owner, GotoRoad* road);
    void detach(const GotoRoad* road);
    bool isAttached() const { return _owner && _road; }

    QCoro::Task<GotoOutcome> go(GotoRequest request) override;

private:
    QPointer<QObject> _owner;
    GotoRoad* _road = nullptr;
};
