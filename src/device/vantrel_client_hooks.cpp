/*
 * Reports which hooks of the client are still empty, so that wiring left out can be found by name
 * instead of showing up as an action that silently does nothing. The check walks a hand-kept list
 * in the order of the groups in the struct, and a small helper appends the name of each empty
 * hook. No hook is called and nothing is changed, so it can be asked at any time.
 */
#include "device/vantrel_client_hooks.h"

namespace {

// A template because the hooks are std::function objects of different signatures; the test needs
// only their conversion to bool, which is false for an empty one.
template <typename Hook>
void note(QStringList& names, const char* name, const Hook& hook) {
    if (!hook) names << QString::fromLatin1(name);
}

} // namespace

QStringList VantrelClientHooks::unset() const {
    QStringList names;
// Turns the tokens into text and into a member access at once: (ssh, disconnectSsh) gives the name
// "ssh.disconnectSsh" and tests ssh.disconnectSsh. A renamed hook therefore fails to compile here,
// but a newly added one goes unreported until it gets its own line below.
#define KORVO_NOTE(group, hook) note(names, #group "." #hook, group.hook)
    KORVO_NOTE(capture, stopCaptureStatusPolling);
    KORVO_NOTE(capture, startCaptureStatusPolling);
    KORVO_NOTE(capture, captureStatusPollingRunning);
    KORVO_NOTE(capture, resetLastCaptureStatus);
    KORVO_NOTE(capture, clearCaptureBookkeeping);
    KORVO_NOTE(capture, clearCaptureRunning);
    KORVO_NOTE(capture, clearDslrPreviewWait);
    KORVO_NOTE(capture, markCaptureRunning);
    KORVO_NOTE(guider, clearGuiderFrameBookkeeping);
    KORVO_NOTE(guider, stopGuiderFrameRequests);
    KORVO_NOTE(guider, startGuiderFrameRequests);
    KORVO_NOTE(guider, manageGuiderImageRequests);
    KORVO_NOTE(imaging, stopCcdLiveView);
    KORVO_NOTE(imaging, cancelCcdLiveViewTimer);
    KORVO_NOTE(imaging, cancelDslrLiveViewTimers);
    KORVO_NOTE(imaging, markCcdLiveViewOff);
    KORVO_NOTE(imaging, markDslrLiveViewOff);
    KORVO_NOTE(imaging, stopDslrLiveViewFrameRequests);
    KORVO_NOTE(imaging, cancelViewerPollTimers);
    KORVO_NOTE(imaging, resumeMasterLiveView);
    KORVO_NOTE(imaging, startViewerLiveView);
    KORVO_NOTE(imaging, startDslrLiveView);
    KORVO_NOTE(imaging, startCcdLiveView);
    KORVO_NOTE(imaging, ccdLiveViewRunning);
    KORVO_NOTE(imaging, ccdLiveViewStreaming);
    KORVO_NOTE(imaging, cancelCcdFrameTimer);
    KORVO_NOTE(imaging, resumeCcdFrameTimer);
    KORVO_NOTE(imaging, performCcdPolling);
    KORVO_NOTE(imaging, startCcdLiveViewKeepingSettings);
    KORVO_NOTE(imaging, dslrLiveViewRunning);
    KORVO_NOTE(imaging, handleStartLiveView);
    KORVO_NOTE(imaging, stopDslrLiveView);
    KORVO_NOTE(cameras, askActiveImagerType);
    KORVO_NOTE(cameras, scanAndInitializeCameras);
    KORVO_NOTE(cameras, restoreCameraFromPreferences);
    KORVO_NOTE(pointing, askRaDecSwapStates);
    KORVO_NOTE(pointing, requestTrackingState);
    KORVO_NOTE(pointing, startViewerStatusPolling);
    KORVO_NOTE(scripts, requestScriptList);
    KORVO_NOTE(scripts, requestScriptState);
    KORVO_NOTE(scripts, clearScriptTakeover);
    KORVO_NOTE(ssh, sshShellAllowed);
    KORVO_NOTE(ssh, disconnectSsh);
    KORVO_NOTE(siteClock, setSiteClockOffset);
    KORVO_NOTE(observer, loadObserverCache);
#undef KORVO_NOTE
    return names;
}
