/*
 * Carries the camera pane's imaging, guiding, calibration and mount calls to the VantrelClient
 * singleton, through an adapter handed out as a PaneImagingDevice. The adapter keeps no state and
 * looks the client up during each call, so several adapters act on the same client. Three reads,
 * the state, the backlash flag and the guider frame period, first test whether the client is
 * initialized and have an answer for when it is not; the other calls go straight to instance() and
 * rely on a client being there.
 */
#include "camera_pane/pane_imaging_device.h"

#include "device/vantrel_client.h"

namespace {

VantrelClient& paneImagingClient() {
    return VantrelClient::instance();
}

class AppPaneImagingDevice : public PaneImagingDevice {
public:
    // isInitialized() has to be asked before instance(); a null answer tells the pane that there
    // is no client to follow.
    VantrelState* state() const override {
        return VantrelClient::isInitialized() ? VantrelClient::instance().state() : nullptr;
    }
    bool isMasterClient() const override { return paneImagingClient().connection().isMasterClient(); }
    bool isViewerMode() const override { return paneImagingClient().connection().isViewerMode(); }

    QCoro::Task<bool> startCCDLiveView() override { return paneImagingClient().ccdImaging().startCCDLiveView(); }
    QCoro::Task<bool> resumeCCDLiveView() override { return paneImagingClient().ccdImaging().resumeCCDLiveView(); }
    QCoro::Task<> pauseCCDLiveView() override { return paneImagingClient().ccdImaging().pauseCCDLiveView(); }
    QCoro::Task<bool> handleStartLiveView() override { return paneImagingClient().dslrImaging().handleStartLiveView(); }
    QCoro::Task<bool> stopLiveView() override { return paneImagingClient().dslrImaging().stopLiveView(); }
    void startLiveViewRequests() override { paneImagingClient().dslrImaging().startLiveViewRequests(); }
    void stopLiveViewRequests() override { paneImagingClient().dslrImaging().stopLiveViewRequests(); }
    void requestDSLRPreview() override { paneImagingClient().dslrImaging().requestDSLRPreview(); }
    void requestCCDPreview() override { paneImagingClient().ccdImaging().requestCCDPreview(); }

    QCoro::Task<bool> getSquarePosition() override { return paneImagingClient().guider().getSquarePosition(); }
    QCoro::Task<bool> getSquareSize() override { return paneImagingClient().guider().getSquareSize(); }
    QCoro::Task<bool> setSquarePosition(int x, int y) override {
        return paneImagingClient().guider().setSquarePosition(x, y);
    }
    QCoro::Task<> startReticleCalibration() override {
        return paneImagingClient().calibration().startReticleCalibration();
    }
    // Awaited here rather than passed on, so anything the client's call yields is dropped and the
    // caller learns only that it has finished.
    QCoro::Task<> getReticleCalibrationStatus() override {
        co_await paneImagingClient().calibration().getReticleCalibrationStatus(); // the reply updates the state
    }
    bool isBacklashCalibrationActive() const override {
        return VantrelClient::isInitialized() && VantrelClient::instance().manualMount().isBacklashCalibrationActive();
    }
    // Converts microseconds to whole milliseconds, with 0 for no client, no value or a value that
    // is not positive. For example 33,333 us gives 33, while 500 us also gives 0 through the
    // integer division. The cap of 600,000 ms is applied in 64 bits, before the narrowing to int.
    int guiderFramePeriodMs() const override {
        if (!VantrelClient::isInitialized()) return 0;
        const std::optional<qint64> us = VantrelClient::instance().guiderFrames().guiderFramePeriodUs();
        return us && *us > 0 ? int(std::min<qint64>(*us / 1000, 600000)) : 0;
    }

    bool requireControl(const QString& reason) override { return paneImagingClient().control().requireControl(reason); }
    bool requireMountIdle(const QString& reason) override {
        return paneImagingClient().control().requireMountIdle(reason);
    }
    bool requireGuidingStopped(const QString& reason) override {
        return paneImagingClient().control().requireGuidingStopped(reason);
    }
    QCoro::Task<bool> sendMountJoystickControl(int code) override {
        return paneImagingClient().manualMount().sendMountJoystickControl(code);
    }
    QCoro::Task<bool> sendMountImagerFocuser(int code) override {
        return paneImagingClient().manualMount().sendMountImagerFocuser(code);
    }
    QCoro::Task<bool> sendMountGuiderFocuser(int code) override {
        return paneImagingClient().manualMount().sendMountGuiderFocuser(code);
    }
    // Passing true pauses the position polling and false lets it run again, so a nudge needs the
    // matching false call when it ends.
    void setMountNudgeActive(bool active) override { paneImagingClient().pointing().setPositionPollingPaused(active); }
    QCoro::Task<bool> startGuiding(GuidingSettings settings) override {
        return paneImagingClient().guider().startGuiding(settings);
    }
    QCoro::Task<bool> stopGuiding() override { return paneImagingClient().guider().stopGuiding(); }
};

} // namespace

std::shared_ptr<PaneImagingDevice> appPaneImagingDevice() {
    return std::make_shared<AppPaneImagingDevice>();
}
