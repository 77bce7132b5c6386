/*
 * Passes the screens' sky-camera calls on to the client and keeps the counter whose changes tell
 * listeners to load the picture again.
 */
#include "device/vantrel_sky_camera.h"

#include "device/vantrel_client.h"

QCoro::Task<std::optional<SkyCamCtrls>> VantrelSkyCamera::getCtrls() {
    return VantrelClient::instance().skyCam().fetchSkyCamCtrls();
}

QCoro::Task<SkyCamSetResult> VantrelSkyCamera::setCtrl(quint8 id, quint16 value) {
    VantrelClient& client = VantrelClient::instance();
    if (!client.connection().isMasterClient()) co_return SkyCamSetResult{};
    const SkyCamSetResult result = co_await client.skyCam().setSkyCamCtrl(id, value);
    // Also runs after a refusal or a timeout, since the device may have applied a change whose
    // reply was lost.
    requestPreviewRefresh();
    co_return result;
}

QCoro::Task<> VantrelSkyCamera::stopSession() {
    return VantrelClient::instance().skyCam().stopSkyCam();
}

void VantrelSkyCamera::requestPreviewRefresh() { previewEpoch().setValue(previewEpoch().value() + 1); }

ValueNotifier<qint64>& VantrelSkyCamera::previewEpoch() {
    static ValueNotifier<qint64> epoch(0);
    return epoch;
}
