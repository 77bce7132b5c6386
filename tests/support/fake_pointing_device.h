/*
 * Lets a test drive target-pointing code without a mount. Guards pass through guard(), which notes
 * the question and returns the verdict computed from the flags; sends and polling starts are
 * stored with their arguments. Solves, forced GoTos and rotations take the front of their queue
 * and fall back to a failing or empty answer once it runs out. Sending or solving never alters
 * connected, viewer, mountIdle or guidingStopped, so a test must set these itself to mimic a mount
 * that becomes busy.
 */
#pragma once

#include "platform/value_notifier.h"
#include "pointing/pointing_device.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <vector>

// The GoTo road's view of the device client as a call log: guards answer as set, sends are
// recorded, replies are published by the test, solves and forced GoTos answer from queues.
class FakePointingDevice : public PointingDevice {
public:
    struct Sent {
        QString name;
        double ra;
        double dec;
        TrackedObjectSend send;
    };
    struct Polled {
        QString name;
        std::optional<TrackedObject> kind;
        double ra;
        double dec;
    };

    VantrelState* state() const override { return deviceState; }
    bool isConnected() const override { return connected; }
    bool isViewerMode() const override { return viewer; }
    bool isMasterClient() const override { return !viewer; }

    bool requireControl(const QString& reason) override { return guard("control", reason, !viewer); }
    bool requireMountIdle(const QString& reason) override { return guard("idle", reason, mountIdle); }
    bool requireGuidingStopped(const QString& reason) override { return guard("guiding", reason, guidingStopped); }
    // A combined guard leaves one "mount" entry, not separate "control" and "idle" ones; the slew
    // guard below does likewise.
    bool requireMountControl(const QString& reason) override { return guard("mount", reason, !viewer && mountIdle); }
    bool requireSlewControl(const QString& reason) override {
        return guard("slew", reason, !viewer && mountIdle && guidingStopped);
    }

    bool sendTrackedObject(const QString& name, double ra, double dec, const TrackedObjectSend& send) override {
        // Throws before recording, so sent stays unchanged. A send that merely fails through
        // sendSucceeds is still recorded.
        if (sendThrows) throw std::runtime_error("link down");
        sent.push_back({name, ra, dec, send});
        return sendSucceeds;
    }
    std::optional<TargetGotoReply> lastGotoReply() const override { return replies.value(); }
    // The callback receives no reply and has to fetch it with lastGotoReply. Qt drops the
    // connection when receiver is destroyed.
    QMetaObject::Connection subscribeGotoReplies(QObject* receiver, std::function<void()> onReply) override {
        return QObject::connect(&replies, &ChangeNotifier::changed, receiver, std::move(onReply));
    }
    void reply(TargetGotoReply answer) { replies.forceValue(std::move(answer)); }

    // A second start without a stop is recorded again.
    void startPositionPolling(const QString& name, std::optional<TrackedObject> kind, double ra, double dec) override {
        polled.push_back({name, kind, ra, dec});
        polling = true;
    }
    // Counts each call, even when no polling was running.
    void stopPositionPolling() override {
        ++pollingStops;
        polling = false;
    }
    std::optional<TrackedTarget> currentTrackedTarget() const override { return target; }
    bool positionPollingPaused() const override { return paused; }
    void setPositionPollingPaused(bool on) override { paused = on; }

    // The argument is ignored. With {false, true} queued, the first solve fails, the second
    // succeeds and a third fails again because the queue is empty.
    QCoro::Task<bool> plateSolve(bool) override {
        ++solves;
        bool answer = false;
        if (!solveAnswers.empty()) {
            answer = solveAnswers.front();
            solveAnswers.pop_front();
        }
        co_return answer;
    }
    QCoro::Task<std::optional<TargetGotoReply>> forceGotoTrackedTarget() override {
        ++forcedGotos;
        // Stays empty when nothing is queued, which the caller cannot tell from a queued nullopt.
        std::optional<TargetGotoReply> answer;
        if (!forcedAnswers.empty()) {
            answer = forcedAnswers.front();
            forcedAnswers.pop_front();
        }
        co_return answer;
    }
    QCoro::Task<PolarAlignRotation> polarAlignRotate(double dHA) override {
        rotations.push_back(dHA);
        // The answer for a rotation the test did not script.
        PolarAlignRotation answer{QStringLiteral("no reply from server"), false, 0};
        if (!rotationAnswers.empty()) {
            answer = rotationAnswers.front();
            rotationAnswers.pop_front();
        }
        co_return answer;
    }
    // Counted even while disconnected, when the answer is false.
    QCoro::Task<bool> getScopeParams() override {
        ++scopeParamRequests;
        co_return connected;
    }
    void requestMountStatus() override { ++mountStatusRequests; }

    // Not owned, and null until the test sets it; state() then returns null.
    VantrelState* deviceState = nullptr;
    bool connected = true;
    bool viewer = false;
    bool mountIdle = true;
    bool guidingStopped = true;
    bool sendSucceeds = true;
    bool sendThrows = false;
    bool polling = false;
    bool paused = false;
    int pollingStops = 0;
    int solves = 0;
    int forcedGotos = 0;
    int scopeParamRequests = 0;
    int mountStatusRequests = 0;
    std::vector<double> rotations;
    std::deque<PolarAlignRotation> rotationAnswers;
    std::optional<TrackedTarget> target;
    std::deque<bool> solveAnswers;
    std::deque<std::optional<TargetGotoReply>> forcedAnswers;
    // "kind:reason" of every guard asked, in order.
    QStringList guards;
    std::vector<Sent> sent;
    std::vector<Polled> polled;
    ValueNotifier<std::optional<TargetGotoReply>> replies;

private:
    // Records before returning, so refused questions are listed too: kind "idle" with reason
    // "Slewing" gives "idle:Slewing".
    bool guard(const char* kind, const QString& reason, bool pass) {
        guards << QLatin1String(kind) + QLatin1Char(':') + reason;
        return pass;
    }
};
