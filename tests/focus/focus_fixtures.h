#pragma once

#include "focus/focus_crop.h"
#include "focus/focuser_driver.h"
#include "support/manual_clock.h"

#include <QCoreApplication>
#include <QImage>
#include <QRandomGenerator>
#include <qcoro/qcorotask.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace focus_test {

// A picture of w x h pixels, built from a function of the pixel centre (x, y) in pixels.
inline std::vector<double> render(int w, int h, const std::function<double(double, double)>& value) {
    std::vector<double> pixels(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixels[size_t(y) * size_t(w) + size_t(x)] = value(x, y);
    return pixels;
}

inline double gaussian(double dx, double dy, double sigma) {
    return std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
}

// A crop that is a whole frame of its own size at scale 1.
inline FocusCrop wholeCrop(std::vector<double> pixels, int w, int h, double scale = 1) {
    return FocusCrop(std::move(pixels), w, h, 0, 0, w, h, scale);
}

inline FocusCrop starCrop(int w, int h, double cx, double cy, double sigma, double peak, double background = 20) {
    return wholeCrop(render(w, h, [&](double x, double y) { return background + peak * gaussian(x - cx, y - cy, sigma); }),
                     w, h);
}

// 8-bit gray image of the values, rounded and clipped.
inline QImage grayImage(const std::vector<double>& pixels, int w, int h) {
    QImage image(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < w; ++x)
            line[x] = uchar(std::clamp(std::lround(pixels[size_t(y) * size_t(w) + size_t(x)]), 0L, 255L));
    }
    return image;
}

// One command the focuser received, with the manual clock's time.
struct SentCode {
    int code;
    qint64 atMs;
};

// A focuser on the manual clock: records every code and integrates its motion into a position in
// steps (both speeds travel one step per msPerStep). A gear backlash of `backlash` steps eats the
// first steps after every reversal: the optics stay where they were until the slack is crossed.
class SimulatedFocuser {
public:
    SimulatedFocuser(ManualClock& clock, int msPerStep, int backlash = 0, qint64 linkDelayMs = 0)
        : _clock(clock), _msPerStep(msPerStep), _backlash(backlash), _linkDelayMs(linkDelayMs) {}

    FocuserSend send() {
        return [this](int code) { return receive(this, code); };
    }
    TimedPulseFocuserDriver driver() { return TimedPulseFocuserDriver(send(), _msPerStep, _clock); }

    const std::vector<SentCode>& codes() const { return _codes; }
    std::vector<int> codeValues() const {
        std::vector<int> values;
        for (const SentCode& sent : _codes) values.push_back(sent.code);
        return values;
    }
    // Motor position in steps and where the optics are (within the backlash of it).
    double motorPosition() const { return _motor; }
    double opticsPosition() const { return _optics; }
    // The direction of the latest motion: +1 outward, -1 inward, 0 none yet.
    int lastDirection() const { return _lastMotion; }
    void throwOnNextSend(bool value) { _throwNext = value; }

private:
    static QCoro::Task<bool> receive(SimulatedFocuser* self, int code) {
        if (self->_throwNext) {
            self->_throwNext = false;
            throw std::runtime_error("focuser link lost");
        }
        if (self->_linkDelayMs > 0) co_await sleepOn(self->_clock, self->_linkDelayMs);
        self->apply(code);
        co_return true;
    }

    static QCoro::Task<> sleepOn(ManualClock& clock, qint64 ms);

    void apply(int code) {
        const qint64 now = _clock.monotonicMs();
        if (_direction != 0) {
            _motor += _direction * double(now - _since) / _msPerStep;
            // The gear pushes the optics outward at contact and pulls them inward only after
            // crossing the slack.
            _optics = std::clamp(_optics, _motor, _motor + _backlash);
        }
        _codes.push_back({code, now});
        _since = now;
        if (code == 1 || code == 3) _direction = 1;
        else if (code == 2 || code == 4) _direction = -1;
        else _direction = 0;
        if (_direction != 0) _lastMotion = _direction;
    }

    ManualClock& _clock;
    int _msPerStep;
    int _backlash;
    qint64 _linkDelayMs;
    std::vector<SentCode> _codes;
    int _direction = 0;
    int _lastMotion = 0;
    qint64 _since = 0;
    double _motor = 0;
    double _optics = 0;
    bool _throwNext = false;
};

inline QCoro::Task<> SimulatedFocuser::sleepOn(ManualClock& clock, qint64 ms) {
    struct Awaiter {
        ManualClock& clock;
        qint64 ms;
        std::unique_ptr<ClockAlarm> alarm;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) {
            alarm = clock.createAlarm([waiting] { waiting.resume(); });
            alarm->start(int(ms), false);
        }
        void await_resume() const noexcept {}
    };
    Awaiter awaiter{clock, ms, nullptr};
    co_await std::move(awaiter);
}

// Runs a task on the manual clock: the clock jumps from alarm to alarm until the task is done, at
// most limitMs in all. Returns whether it finished.
inline bool runOnClock(ManualClock& clock, QCoro::Task<> task, qint64 limitMs = 600000) {
    auto done = std::make_shared<bool>(false);
    auto body = [](QCoro::Task<> inner, std::shared_ptr<bool> flag) -> QCoro::Task<> {
        co_await std::move(inner);
        *flag = true;
    };
    auto running = body(std::move(task), done);
    qint64 advanced = 0;
    while (!*done && advanced <= limitMs) {
        QCoreApplication::processEvents();
        if (*done) break;
        const std::optional<qint64> next = clock.msUntilNextAlarm();
        if (!next) break;
        clock.advance(*next);
        advanced += *next;
    }
    return *done;
}

// Moves the clock on until nothing is armed (or limitMs passed).
inline void drainClock(ManualClock& clock, qint64 limitMs = 600000) {
    qint64 advanced = 0;
    while (const std::optional<qint64> next = clock.msUntilNextAlarm()) {
        if (advanced > limitMs) break;
        clock.advance(*next);
        advanced += *next;
    }
}

} // namespace focus_test
