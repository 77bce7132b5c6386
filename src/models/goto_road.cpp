/*
 * Forwards each GoTo to whichever road is attached at that moment.
 */
#include "models/goto_road.h"

#include "platform/debug_log.h"

void GotoRoadSwitch::attach(QObject* owner, GotoRoad* road) {
    _owner = owner;
    _road = road;
}

void GotoRoadSwitch::detach(const GotoRoad* road) {
    // A pane closing late must not unhook the road that a newer pane has attached since.
    if (_road != road) return;
    _owner = nullptr;
    _road = nullptr;
}

QCoro::Task<GotoOutcome> GotoRoadSwitch::go(GotoRequest request) {
    // The owner pointer clears itself when the owner is destroyed, so the raw road pointer is not
    // followed after that.
    if (!isAttached()) {
        addDebugMessage(QStringLiteral("GoTo to ") + request.name + QStringLiteral(" dropped: no camera pane is open"));
        co_return GotoOutcome::refusedFor(GotoRefusal::paneClosed);
    }
    auto going = _road->go(std::move(request));
    const GotoOutcome outcome = co_await std::move(going);
    co_return outcome;
}
