#pragma once

#include <QObject>

#include <functional>

// Runs step(0) to step(count - 1), one on each turn of the event loop, then then(). Nothing more
// runs once owner is gone. For warm-up work whose parts each cost a few milliseconds the first time.
void runOneStepPerTurn(QObject* owner, int count, std::function<void(int)> step, std::function<void()> then = {});
