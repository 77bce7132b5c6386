/*
 * Gives the camera pane two interchangeable capture backends, one that hands each operation to the
 * process-wide device client and one that refuses them all. The forwarding backend looks the
 * client up anew on each call and passes the request to the client part that handles it: CCD work
 * to ccdImaging(), DSLR and mount runs to captureRuns(), DSLR live view to dslrImaging(). The
 * refusing backend throws the same kind of error at the call itself. Neither holds any state, so
 * callers can create as many as they like and need no set-up order.
 */
#include "camera_pane/app_camera_pane_capture.h"

#include "device/vantrel_client.h"

#include <stdexcept>

namespace {

// Every operation is the process-wide client's own.
class AppCameraPaneCapture : public CameraPaneCapture {
public:
    // Answers at once rather than through a task, so the caller can stop before it starts any
    // capture.
    bool requireControl(const QString& reason) override { return client().control().requireControl(reason); }

    // Like the other task methods here, this is a plain function that returns the client's task,
    // not a coroutine of its own. An error from client() therefore reaches the caller at the call,
    // before there is a task to await.
    QCoro::Task<bool> quickCaptureDSLR() override { return client().captureRuns().quickCaptureDSLR(); }
    QCoro::Task<bool> captureQuickCCD() override { return client().ccdImaging().captureQuickCCD(); }
    QCoro::Task<bool> captureQuickVideo() override { return client().ccdImaging().captureQuickVideo(); }
    QCoro::Task<> pauseCCDLiveView() override { return client().ccdImaging().pauseCCDLiveView(); }
    QCoro::Task<bool> resumeCCDLiveView() override { return client().ccdImaging().resumeCCDLiveView(); }
    QCoro::Task<bool> handleStartLiveView(bool force) override {
        return client().dslrImaging().handleStartLiveView(force);
    }
    // Starting and stopping the requests return nothing to await; only a throw at the call reports
    // a failure here.
    void startLiveViewRequests() override { client().dslrImaging().startLiveViewRequests(); }
    void stopLiveViewRequests() override { client().dslrImaging().stopLiveViewRequests(); }
    QCoro::Task<> resumeLiveViewAfterShortCcdRun() override {
        return client().ccdImaging().resumeLiveViewAfterShortCcdRun();
    }
    void requestDSLRPreview() override { client().dslrImaging().requestDSLRPreview(); }
    void requestCCDPreview() override { client().ccdImaging().requestCCDPreview(); }

    // All three arguments are plain integers, so a swapped order would still compile. Shutter time
    // comes first, then the frame count, then the interval, with both times in whole seconds.
    QCoro::Task<bool> startCaptureCCD(int shutterSeconds, int frames, int intervalSeconds) override {
        return client().ccdImaging().startCaptureCCD(shutterSeconds, frames, intervalSeconds);
    }
    QCoro::Task<bool> startCaptureDSLR(int shutterSeconds, int frames, int intervalSeconds) override {
        return client().captureRuns().startCaptureDSLR(shutterSeconds, frames, intervalSeconds);
    }
    // A timelapse takes no shutter time, so its first argument is the frame count, unlike in
    // startCaptureCCD().
    QCoro::Task<bool> captureCCDTimelapse(int frames, int intervalSeconds) override {
        return client().ccdImaging().captureCCDTimelapse(frames, intervalSeconds);
    }
    QCoro::Task<bool> startDSLRTimelapse(int frames, int intervalSeconds) override {
        return client().captureRuns().startDSLRTimelapse(frames, intervalSeconds);
    }
    // The list is taken by value and moved on, so the client's task receives its own list instead
    // of a reference to the caller's, which could be gone while the task is suspended.
    QCoro::Task<bool> startCCDSequence(QList<int> frameCounts, int intervalSeconds) override {
        return client().ccdImaging().startCCDSequence(std::move(frameCounts), intervalSeconds);
    }
    QCoro::Task<bool> startDSLRSequence(QList<int> steps) override {
        return client().captureRuns().startDSLRSequence(std::move(steps));
    }
    // The method name and options are moved for the same reason as the lists above.
    QCoro::Task<bool> startMountCapture(QString method, MountCaptureOptions options) override {
        return client().captureRuns().startMountCapture(std::move(method), std::move(options));
    }
    QCoro::Task<bool> stopCaptureCCD() override { return client().ccdImaging().stopCaptureCCD(); }
    QCoro::Task<bool> stopCaptureDSLR() override { return client().captureRuns().stopCaptureDSLR(); }
    QCoro::Task<bool> stopMountCapture() override { return client().captureRuns().stopMountCapture(); }
    // Pause and resume must go to the same client part for each kind of run: CCD sequences to
    // ccdImaging(), DSLR and astro sequences to captureRuns().
    QCoro::Task<bool> pauseCCDSequence() override { return client().ccdImaging().pauseCCDSequence(); }
    QCoro::Task<bool> pauseDSLRSequence() override { return client().captureRuns().pauseDSLRSequence(); }
    QCoro::Task<bool> pauseAstroSequence() override { return client().captureRuns().pauseAstroSequence(); }
    QCoro::Task<bool> resumeCCDSequence() override { return client().ccdImaging().resumeCCDSequence(); }
    QCoro::Task<bool> resumeDSLRSequence() override { return client().captureRuns().resumeDSLRSequence(); }
    QCoro::Task<bool> resumeAstroSequence() override { return client().captureRuns().resumeAstroSequence(); }

    QCoro::Task<bool> setExposureWatchdog(bool enabled, int mode, ExposureWatchdogOptions options) override {
        return client().calibration().setExposureWatchdog(enabled, mode, options);
    }

private:
    // Throws the client's own error before it is initialised.
    static VantrelClient& client() { return VantrelClient::instance(); }
};

// Lets the pane hold a valid object when there is no capture service, so callers need no null
// check but must be ready for a throw from any operation.
class AbsentCameraPaneCapture : public CameraPaneCapture {
public:
    // No return statement is needed, since fail() is marked noreturn.
    bool requireControl(const QString&) override { fail(); }
    QCoro::Task<bool> quickCaptureDSLR() override { return failed(); }
    QCoro::Task<bool> captureQuickCCD() override { return failed(); }
    QCoro::Task<bool> captureQuickVideo() override { return failed(); }
    // The body has no co_await or co_return, so this is an ordinary function and throws straight
    // away, although it is declared to return a task.
    QCoro::Task<> pauseCCDLiveView() override { fail(); }
    QCoro::Task<bool> resumeCCDLiveView() override { return failed(); }
    QCoro::Task<bool> handleStartLiveView(bool) override { return failed(); }
    void startLiveViewRequests() override { fail(); }
    void stopLiveViewRequests() override { fail(); }
    QCoro::Task<> resumeLiveViewAfterShortCcdRun() override { fail(); }
    void requestDSLRPreview() override { fail(); }
    void requestCCDPreview() override { fail(); }
    QCoro::Task<bool> startCaptureCCD(int, int, int) override { return failed(); }
    QCoro::Task<bool> startCaptureDSLR(int, int, int) override { return failed(); }
    QCoro::Task<bool> captureCCDTimelapse(int, int) override { return failed(); }
    QCoro::Task<bool> startDSLRTimelapse(int, int) override { return failed(); }
    QCoro::Task<bool> startCCDSequence(QList<int>, int) override { return failed(); }
    QCoro::Task<bool> startDSLRSequence(QList<int>) override { return failed(); }
    QCoro::Task<bool> startMountCapture(QString, MountCaptureOptions) override { return failed(); }
    QCoro::Task<bool> stopCaptureCCD() override { return failed(); }
    QCoro::Task<bool> stopCaptureDSLR() override { return failed(); }
    QCoro::Task<bool> stopMountCapture() override { return failed(); }
    QCoro::Task<bool> pauseCCDSequence() override { return failed(); }
    QCoro::Task<bool> pauseDSLRSequence() override { return failed(); }
    QCoro::Task<bool> pauseAstroSequence() override { return failed(); }
    QCoro::Task<bool> resumeCCDSequence() override { return failed(); }
    QCoro::Task<bool> resumeDSLRSequence() override { return failed(); }
    QCoro::Task<bool> resumeAstroSequence() override { return failed(); }
    QCoro::Task<bool> setExposureWatchdog(bool, int, ExposureWatchdogOptions) override { return failed(); }

private:
    // The single source of the error for this class; failed() goes through it too, so both kinds
    // of method report the same text.
    [[noreturn]] static void fail() { throw std::logic_error("VantrelClient not initialized. Call initialize() first."); }
    // Throws at the call, as the client's operations do, not at the first co_await.
    [[noreturn]] static QCoro::Task<bool> failed() { fail(); }
};

} // namespace

// Makes a new object on each call; as the class has no members, any two behave alike.
std::shared_ptr<CameraPaneCapture> absentCameraPaneCapture() {
    return std::make_shared<AbsentCameraPaneCapture>();
}

// Can be called before the client is initialised, because construction does not touch it. The
// error appears only when an operation is used.
std::shared_ptr<CameraPaneCapture> appCameraPaneCapture() {
    return std::make_shared<AppCameraPaneCapture>();
}
