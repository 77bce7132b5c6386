/*
 * Each step is queued by a zero timer that the step before it sets, so other events get their turn
 * in between.
 */
#include "platform/idle_turns.h"

#include <QTimer>

#include <memory>

namespace {

struct IdleSteps {
    int count;
    std::function<void(int)> step;
    std::function<void()> then;
};

void runFrom(QObject* owner, int from, std::shared_ptr<IdleSteps> steps) {
    QTimer::singleShot(0, owner, [owner, from, steps = std::move(steps)]() mutable {
        // With a count of 0 no step runs, but then() still does.
        if (from < steps->count) steps->step(from);
        if (from + 1 < steps->count)
            runFrom(owner, from + 1, std::move(steps));
        else if (steps->then)
            steps->then();
    });
}

} // namespace

void runOneStepPerTurn(QObject* owner, int count, std::function<void(int)> step, std::function<void()> then) {
    runFrom(owner, 0, std::make_shared<IdleSteps>(IdleSteps{count, std::move(step), std::move(then)}));
}
