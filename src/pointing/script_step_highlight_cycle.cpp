/*
 * Walks the highlight with one timer: advance() moves the index, calls the redraw and sets the
 * timer again, because the delay differs between a step and the pause.
 */
#include "pointing/script_step_highlight_cycle.h"

#include "platform/timer.h"

ScriptStepHighlightCycle::ScriptStepHighlightCycle(std::function<void()> redraw, QObject* parent)
    : QObject(parent), _redraw(std::move(redraw)), _timer(new Timer(this)) {
    connect(_timer, &Timer::timeout, this, &ScriptStepHighlightCycle::advance);
}

void ScriptStepHighlightCycle::start() {
    _timer->stop();
    _index = 0;
    if (_redraw) _redraw();
    _timer->start(kStepMs);
}

void ScriptStepHighlightCycle::stop() {
    _timer->stop();
    _index = 0;
}

bool ScriptStepHighlightCycle::isRunning() const {
    return _timer->isActive();
}

void ScriptStepHighlightCycle::advance() {
    // Index 8 goes to -1 for the pause; the next tick turns -1 into 0.
    if (_index == kLabelCount - 1) {
        _index = -1;
        if (_redraw) _redraw();
        _timer->start(kPauseMs);
        return;
    }
    _index = _index < 0 ? 0 : _index + 1;
    if (_redraw) _redraw();
    _timer->start(kStepMs);
}
