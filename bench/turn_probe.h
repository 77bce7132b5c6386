#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <ctime>

// Measures the event loop's turns while it runs: a zero timer ticks once per turn, and the gap
// between two ticks is how long one step held the loop. The wall gap includes time the thread was
// not scheduled (a busy machine); the thread's own CPU time between ticks is the work it did.
class TurnProbe {
public:
    TurnProbe() {
        _ticker.setInterval(0);
        QObject::connect(&_ticker, &QTimer::timeout, [this] { tick(); });
    }

    void start() {
        _sinceTick.start();
        _cpuAtTick = threadCpuMs();
        _ticker.start();
    }
    void stop() { _ticker.stop(); }

    double longestWallMs() const { return _longestWallMs; }
    double longestCpuMs() const { return _longestCpuMs; }

    // The calling thread's processor time: unlike the wall clock it leaves out the time the system
    // gave to other processes, which a shared machine makes long and erratic.
    static double threadCpuMs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }

private:
    void tick() {
        _longestWallMs = std::max(_longestWallMs, double(_sinceTick.nsecsElapsed()) / 1e6);
        _sinceTick.restart();
        const double cpu = threadCpuMs();
        _longestCpuMs = std::max(_longestCpuMs, cpu - _cpuAtTick);
        _cpuAtTick = cpu;
    }

    QTimer _ticker;
    QElapsedTimer _sinceTick;
    double _cpuAtTick = 0;
    double _longestWallMs = 0;
    double _longestCpuMs = 0;
};
