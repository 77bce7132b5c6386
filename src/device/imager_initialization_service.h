#pragma once

#include "device/asi_camera_info.h"

#include <QStringList>
#include <qcoro/qcorotask.h>

class VantrelState;

// The imager description kept in the preference store, so a reconnection can restore the camera
// that a running capture uses when the device does not name it. A minimal form: the app shell's
// camera handling builds on it later.
class ImagerInitializationService {
public:
    static ImagerInitializationService& instance();

    QCoro::Task<> saveCameraInfoToPreferences(ASICameraInfo camera);
    QCoro::Task<bool> restoreCCDInfoFromPreferences(VantrelState* state);
    QCoro::Task<> saveDSLRInfoToPreferences(QStringList names);
    QCoro::Task<bool> restoreDSLRInfoFromPreferences(VantrelState* state);

private:
    ImagerInitializationService() = default;
};
