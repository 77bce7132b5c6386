#pragma once

#include "device/asi_camera_info.h"

#include <QStringList>
#include <qcoro/qcorotask.h>

class VantrelState;

// The imager description kept in the preference store, so a reconnection can restore the camera
// that a running capture uses when the device does not name it. No operation fails to its caller:
// errors are logged, and a restore that cannot read every value leaves the device state as it was.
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
