#pragma once

#include "device/vantrel_pointing.h"
#include "device/vantrel_site.h"
#include "models/mount_records.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class VantrelState;

// What the GoTo manager, plate-solve centring and the camera pane's GoTo road use of the device
// client: its control guards, the tracked-object sends, target-position polling and solving.
// The application's implementation calls the process-wide client; a use before the client exists
// throws the client's own error.
class PointingDevice {
public:
    virtual ~PointingDevice() = default;

    // Nullptr when there is no client.
    virtual VantrelState* state() const = 0;
    virtual bool isConnected() const = 0;
    virtual bool isViewerMode() const = 0;
    virtual bool isMasterClient() const = 0;

    // The client's guards; each refusal shows the client's own notice.
    virtual bool requireControl(const QString& reason) = 0;
    virtual bool requireMountIdle(const QString& reason) = 0;
    virtual bool requireGuidingStopped(const QString& reason) = 0;
    virtual bool requireMountControl(const QString& reason) = 0;
    virtual bool requireSlewControl(const QString& reason) = 0;

    // True once queued; the reply comes later through lastGotoReply.
    virtual bool sendTrackedObject(const QString& name, double ra, double dec, const TrackedObjectSend& send) = 0;
    virtual std::optional<TargetGotoReply> lastGotoReply() const = 0;
    // Calls onReply for every new GoTo reply until the connection is broken or receiver goes.
    virtual QMetaObject::Connection subscribeGotoReplies(QObject* receiver, std::function<void()> onReply) = 0;

    virtual void startPositionPolling(const QString& name, std::optional<TrackedObject> kind, double ra,
                                      double dec) = 0;
    virtual void stopPositionPolling() = 0;
    virtual std::optional<TrackedTarget> currentTrackedTarget() const = 0;
    // While true the once-a-second re-sends of the polled target send nothing.
    virtual bool positionPollingPaused() const = 0;
    virtual void setPositionPollingPaused(bool paused) = 0;

    virtual QCoro::Task<bool> plateSolve(bool sync) = 0;
    virtual QCoro::Task<std::optional<TargetGotoReply>> forceGotoTrackedTarget() = 0;
    // Turns the RA axis by dHA degrees of hour angle, west positive.
    virtual QCoro::Task<PolarAlignRotation> polarAlignRotate(double dHA) = 0;
    virtual QCoro::Task<bool> getScopeParams() = 0;
    // Queues MOUNT_GET_STATUS; the answer updates the device state.
    virtual void requestMountStatus() = 0;
};

// The application's: the process-wide device client.
std::shared_ptr<PointingDevice> appPointingDevice();
