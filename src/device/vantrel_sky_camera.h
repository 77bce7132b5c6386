#pragma once

#include "device/vantrel_sky_cam.h"
#include "platform/value_notifier.h"

#include <qcoro/qcorotask.h>

#include <optional>

// How the screens reach the sky camera of the process-wide client, and the counter that tells the
// weather overlay to load its sky picture again. Each call throws std::logic_error before the
// client exists.
class VantrelSkyCamera {
public:
    VantrelSkyCamera() = delete;

    static QCoro::Task<std::optional<SkyCamCtrls>> getCtrls();
    // A viewer changes nothing; the controller's change refreshes the preview whatever it gave.
    static QCoro::Task<SkyCamSetResult> setCtrl(quint8 id, quint16 value);
    static QCoro::Task<> stopSession();
    static void requestPreviewRefresh();

    // 0 at start; one more after every control change.
    static ValueNotifier<qint64>& previewEpoch();
};
