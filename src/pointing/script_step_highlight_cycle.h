#pragma once

#include <QObject>

#include <functional>

class Timer;

// The walking highlight of the script panel's step rows: each of the nine stage labels lit for a
// second in turn, then none for two seconds, and again (a period of 11 s). Runs on the process
// clock, so a manual clock steps it; its owner redraws on each change.
class ScriptStepHighlightCycle : public QObject {
public:
    static constexpr int kLabelCount = 9;
    static constexpr int kStepMs = 1000;
    static constexpr int kPauseMs = 2000;

    // redraw runs after every change of the index while the cycle runs.
    ScriptStepHighlightCycle(std::function<void()> redraw, QObject* parent);

    // Lights the first label and walks on from there.
    void start();
    // Halts the walk on the first label.
    void stop();
    bool isRunning() const;
    // The lit label, -1 during the pause.
    int index() const { return _index; }

private:
    void advance();

    std::function<void()> _redraw;
    Timer* _timer;
    int _index = 0;
};
