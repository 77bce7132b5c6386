#pragma once

#include "device/vantrel_component.h"
#include "models/mount_records.h"
#include "platform/async.h"
#include "platform/value_notifier.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class Timer;
class VantrelConnection;
class VantrelLink;
class VantrelState;
struct VantrelClientHooks;

// Where the server says the tracked object stands now (hours and degrees), one per position reply.
struct MountPosition {
    double ra = 0.0;
    double dec = 0.0;
    double alt = 0.0;
    double az = 0.0;
};
using MountPositionPtr = std::shared_ptr<const MountPosition>;

// How a tracked object is sent: its kind, whether the mount slews now, and the local sidereal
// time (hours) of the request.
struct TrackedObjectSend {
    std::optional<TrackedObject> kind;
    bool forceGoto = false;
    std::optional<double> lst;
};

// Pointing the telescope: the tracked object and its once-a-second re-sends, the one GoTo that
// waits for its answer, and the server's tracking state, mount status and mount parameters.
class VantrelPointing : public VantrelComponent {
public:
    static constexpr int kPollIntervalMs = 1000;
    static constexpr int kForcedGotoWaitMs = 10000;
    static constexpr int kNameBytes = 32;
    // A GoTo's answer is computed at once; one not come by then is not coming.
    static constexpr int kGotoReplyWaitMs = 15000;
    // A viewer is told nothing of the controller's GoTos: it asks what the mount does, each
    // question again only once the last one was answered, or after the hold-back.
    static constexpr int kViewerStatusPeriodMs = 3000;
    static constexpr qint64 kViewerStatusHoldBackMs = 8000;

    struct Parts {
        QObject* lifetime;
        const VantrelConnection& connection;
        VantrelLink& link;
        VantrelState& state;
        VantrelClientHooks& hooks; // fills pointing.requestTrackingState; asks scripts for their state
    };

    explicit VantrelPointing(Parts parts);
    ~VantrelPointing();

    // The TRACKED_OBJECT payload: 50 bytes, 58 with a sidereal time.
    static QByteArray buildTrackedObject(const QString& name, double ra, double dec, const TrackedObjectSend& send = {});

    // True once queued. Refused (false) while the link cannot send: the queue would drop it.
    bool sendTrackedObject(const QString& name, double ra, double dec, const TrackedObjectSend& send = {});

    void startPositionPolling(const QString& name, std::optional<TrackedObject> kind, double ra, double dec);
    void stopPositionPolling();
    std::optional<TrackedTarget> currentTrackedTarget() const;
    bool positionPollingPaused() const { return _positionPollingPaused; }
    void setPositionPollingPaused(bool paused) { _positionPollingPaused = paused; }

    // The reply, or none: no target, not connected, refused to send, or no answer within 10 s.
    QCoro::Task<std::optional<TargetGotoReply>> forceGotoTrackedTarget();
    void requestTrackingState();
    // While the client is a viewer: the tracking state and the mount's status every 3 s. Ends by
    // itself once the client is no viewer.
    void startViewerStatusPolling();

    ValueNotifier<std::optional<TargetGotoReply>>& lastGotoReply() { return _lastGotoReply; }
    // Each position reply publishes a new record.
    ValueNotifier<MountPositionPtr>& positionUpdates() { return _positionUpdates; }

    // The forced GoTo answers none when the replies are lost; a GoTo cut off by a lost link (its
    // answer awaited or its slew under way) ends with its countdown, said as such.
    void reset(VantrelReset reason) override;

private:
    bool _queueTrackedObject(const QString& name, double ra, double dec, const TrackedObjectSend& send);
    void _poll();
    void _stopViewerStatusPolling();
    void _viewerStatusTick();
    // Says once when the position checks start failing and once when they answer again.
    void _notePollFailing(bool failing);
    void _handleTrackedObjectResponse(const QByteArray& payload);
    void _handleTrackingStateResponse(const QByteArray& payload);
    void _handleMountStatusResponse(const QByteArray& payload);
    void _handleMountGetParamsResponse(const QByteArray& payload);
    void _applySlewFromTrackingState(int seconds, const QString& message);
    void _completeForcedGoto(const TargetGotoReply& reply);
    // Ends the GoTo under way without its answer: no slew is shown any more, and what the user
    // is told is given as the reply's message.
    void _endGotoUnanswered(const QString& text);
    QString _gotoDisplayName() const;

    Parts _parts;
    Timer* _pollTimer;
    Timer* _viewerStatusTimer;
    // When the viewer's tick last asked, until the answer comes.
    std::optional<qint64> _trackingStateAskedMs;
    std::optional<qint64> _mountStatusAskedMs;
    std::optional<QString> _polledName;
    double _polledRa = 0.0;
    double _polledDec = 0.0;
    std::optional<TrackedObject> _polledKind;
    bool _pollingActive = false;
    bool _pollFailing = false;
    // A GoTo went out and its answer has not come: a bare refusal then is the GoTo's.
    bool _gotoAwaitingReply = false;
    Timer* _gotoReplyTimer;
    QString _gotoName;
    bool _positionPollingPaused = false;
    PendingSlot<TargetGotoReply> _forcedGoto{PendingPolicy::Join};
    ValueNotifier<std::optional<TargetGotoReply>> _lastGotoReply;
    ValueNotifier<MountPositionPtr> _positionUpdates;
};
