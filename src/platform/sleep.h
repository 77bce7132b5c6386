#pragma once

#include <qcoro/qcorotask.h>

// Suspends the calling coroutine for ms on the process clock (a manual clock resumes it when
// advanced past the deadline). Use it instead of QCoro::sleepFor, which always waits in real time.
QCoro::Task<> sleepFor(int ms);

class Clock;
// The same on a given clock, for objects that were handed the clock they run on.
QCoro::Task<> sleepFor(Clock& clock, int ms);
