/*
 * Forwards pointing calls to the application's VantrelClient, divided by subject among its
 * connection, control, pointing, site and guider parts. Nothing is cached: the client is looked up
 * anew on each call, so one object keeps working when the client is created later or replaced. The
 * state and connection queries test whether a client exists; the remaining calls need an
 * initialized one.
 */
#include "pointing/pointing_device.h"

#include "device/vantrel_client.h"

namespace {

class AppPointingDevice : public PointingDevice {
public:
    // Null while there is no client, so callers must test the pointer before use.
    VantrelState* state() const override {
        return VantrelClient::isInitialized() ? VantrelClient::instance().state() : nullptr;
    }
    bool isConnected() const override {
        // The left side guards the right: asked before the client exists, this answers false
        // without touching the instance.
        return VantrelClient::isInitialized() && VantrelClient::instance().connection().isConnected();
    }
    bool isViewerMode() const override { return VantrelClient::instance().connection().isViewerMode(); }
    bool isMasterClient() const override { return VantrelClient::instance().connection().isMasterClient(); }

    // The reason names the action asked for, such as "GoTo" from GotoManager; on false the caller
    // must not go on.
    bool requireControl(const QString& reason) override {
        return VantrelClient::instance().control().requireControl(reason);
    }
    bool requireMountIdle(const QString& reason) override {
        return VantrelClient::instance().control().requireMountIdle(reason);
    }
    bool requireGuidingStopped(const QString& reason) override {
        return VantrelClient::instance().control().requireGuidingStopped(reason);
    }
    bool requireMountControl(const QString& reason) override {
        return VantrelClient::instance().control().requireMountControl(reason);
    }
    bool requireSlewControl(const QString& reason) override {
        return VantrelClient::instance().control().requireSlewControl(reason);
    }

    bool sendTrackedObject(const QString& name, double ra, double dec, const TrackedObjectSend& send) override {
        return VantrelClient::instance().pointing().sendTrackedObject(name, ra, dec, send);
    }
    std::optional<TargetGotoReply> lastGotoReply() const override {
        return VantrelClient::instance().pointing().lastGotoReply().value();
    }
    QMetaObject::Connection subscribeGotoReplies(QObject* receiver, std::function<void()> onReply) override {
        // The receiver is the connection's context, so Qt drops the callback when it is destroyed.
        // The callback gets no reply as an argument and reads lastGotoReply() itself; the returned
        // handle allows an earlier disconnect.
        return QObject::connect(&VantrelClient::instance().pointing().lastGotoReply(), &ChangeNotifier::changed,
                                receiver, std::move(onReply));
    }

    void startPositionPolling(const QString& name, std::optional<TrackedObject> kind, double ra, double dec) override {
        VantrelClient::instance().pointing().startPositionPolling(name, kind, ra, dec);
    }
    void stopPositionPolling() override { VantrelClient::instance().pointing().stopPositionPolling(); }
    std::optional<TrackedTarget> currentTrackedTarget() const override {
        return VantrelClient::instance().pointing().currentTrackedTarget();
    }
    bool positionPollingPaused() const override { return VantrelClient::instance().pointing().positionPollingPaused(); }
    void setPositionPollingPaused(bool paused) override {
        VantrelClient::instance().pointing().setPositionPollingPaused(paused);
    }

    QCoro::Task<bool> plateSolve(bool sync) override { return VantrelClient::instance().site().plateSolve(sync); }
    QCoro::Task<std::optional<TargetGotoReply>> forceGotoTrackedTarget() override {
        return VantrelClient::instance().pointing().forceGotoTrackedTarget();
    }
    QCoro::Task<PolarAlignRotation> polarAlignRotate(double dHA) override {
        return VantrelClient::instance().site().polarAlignRotate(dHA);
    }
    QCoro::Task<bool> getScopeParams() override { return VantrelClient::instance().guider().getScopeParams(); }
    // Only queues the command; the caller gets no result to wait on.
    void requestMountStatus() override { VantrelClient::instance().queueCommand(VantrelCommands::MOUNT_GET_STATUS); }
};

} // namespace

std::shared_ptr<PointingDevice> appPointingDevice() {
    // Each call makes a new object. They have no fields of their own, so all of them give the same
    // answers.
    return std::make_shared<AppPointingDevice>();
}
