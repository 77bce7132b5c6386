#pragma once

#include "models/mount_side.h"
#include "models/small_body.h"
#include "models/tracked_object.h"

#include "platform/date_time.h"

#include <chrono>
#include <QString>
#include <optional>

// The printed form of a tracked object, "TrackedObject.dso"; log lines use the bare name.
inline QString trackedObjectText(TrackedObject object) {
    return QStringLiteral("TrackedObject.") + trackedObjectName(object);
}

// The records below have no equality of their own: each one built is a new event for listeners.

// A slew that the server announced.
struct MountSlew {
    DateTime startedAt; // local wall clock, when the announcement arrived
    std::chrono::seconds duration{0};

    // Whole seconds still to run, rounded up; 0 once the slew's end has passed.
    int remainingSeconds() const;
    int remainingSecondsAt(const DateTime& now) const;
};

// The server's own account of what the mount is doing, one per tracking-state reply.
struct ServerTrackingState {
    bool synced = false;
    bool trackingActive = false;
    bool motorsOn = false;
    std::optional<MountSide> side; // none: the meridian
    QString name;                  // an object name, "home", "none", "synced", "astap" or empty
    std::optional<TrackedObject> kind;
    std::optional<QString> subtype; // "asteroid" or "comet"
    double pointingRa = 0.0;        // hours
    double pointingDec = 0.0;
    double targetRa = 0.0; // hours; both target values 0 mean "not given"
    double targetDec = 0.0;
    int slewSeconds = 0;
    QString message;
};

// The server's answer to a GoTo.
struct TargetGotoReply {
    bool ok = false;
    double ra = 0.0; // hours
    double dec = 0.0;
    int slewSeconds = 0;
    QString message;
    // No answer came: the link ended under the GoTo, or the device never answered it. The mount's
    // position is then unknown, and the client has said so.
    bool unanswered = false;

    // A GoTo succeeded when the server announced a slew, or without one when it says it is
    // already there or skipped the slew.
    static bool okFor(int slewSeconds, const QString& message) {
        return slewSeconds >= 1 || message.startsWith(QLatin1String("Already")) ||
               message.contains(QLatin1String("skip"));
    }

    // Stands for the bare one-byte failure reply.
    static const TargetGotoReply& rejected() {
        static const TargetGotoReply reply{false, 0.0, 0.0, 0, QStringLiteral("Server rejected GoTo")};
        return reply;
    }
    static TargetGotoReply noAnswer(const QString& message) { return {false, 0.0, 0.0, 0, message, true}; }
};

// The target the device link is position-polling.
struct TrackedTarget {
    QString name;
    std::optional<TrackedObject> kind;
    double ra = 0.0; // hours
    double dec = 0.0;
};

// A GoTo the user asked for in the sky browser, for the camera pane to carry out.
struct GotoRequest {
    QString name;
    double ra = 0.0; // hours
    double dec = 0.0;
    bool isStar = false;
    std::optional<QString> type;  // deep-sky type code, "G", "asteroid", "comet" or "manual"
    std::optional<double> size;   // arcminutes
    std::optional<SmallBodyEphemeris> ephemeris;
    std::optional<double> distance; // light years, a star's where its catalogue gives one
};
