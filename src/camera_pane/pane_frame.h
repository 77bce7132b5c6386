#pragma once

#include <QString>

#include <optional>

class VantrelState;

// What every part of the camera pane asks of the pane around it: to be built again, a line on its
// status line, whether it is shown, and the device's state.
class PaneFrame {
public:
    static constexpr int kStatusMs = 5000;

    virtual void rebuild() = 0;
    virtual void say(const QString& text, int durationMs, std::optional<int> countdownSeconds) = 0;
    void say(const QString& text) { say(text, kStatusMs, std::nullopt); }
    void sayFor(const QString& text, int durationMs) { say(text, durationMs, std::nullopt); }
    // A status message that counts down its seconds.
    void sayCountdown(const QString& text, int seconds) { say(text, kStatusMs, seconds); }
    virtual bool shown() const = 0;
    // The process-wide device state; nullptr when there is no client.
    virtual VantrelState* state() const = 0;

protected:
    ~PaneFrame() = default;
};
