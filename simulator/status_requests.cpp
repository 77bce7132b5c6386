#include "status_requests.h"

#include "device/vantrel_commands.h"

#include <QString>

#include <algorithm>

namespace StatusRequests {

bool trackedObjectActs(const QByteArray& request) {
    if (request.size() < 50) return false;
    const bool force = request[49] != 0 || request.size() >= 58;
    const qsizetype end = request.left(32).indexOf('\0');
    const QString name = QString::fromUtf8(end < 0 ? request.left(32) : request.left(end)).trimmed();
    return force || name.startsWith(QLatin1String("sync:"), Qt::CaseInsensitive);
}

bool isStatusRequest(int code, const QByteArray& payload) {
    using C = VantrelCommands;
    // Reads of state only; a viewer's live view and previews are reads of what the controller's
    // camera produced.
    static constexpr C reads[] = {
        C::GET_IMAGE,           C::GET_SCOPE_PARAMS,         C::GET_CAMERA_PARAMS,       C::GET_CAMERA_MAX_VALUES,
        C::GET_SQUARE_POSITION, C::GET_DARK_CALIBRATION_STATUS, C::GET_RETICLE_CALIBRATION_STATUS,
        C::GET_SQUARE_SIZE,     C::GET_DRIFT_DATA,           C::GET_GUIDE_STATUS,        C::GET_CAMERA_DRIVER_TYPE,
        C::GET_HW_STATUS,       C::GET_DSLR_NAMES,           C::GET_RA_DEC_SWAP_STATUS,  C::GET_BACKLASH_STATUS,
        C::GET_DSLR_SETTINGS,   C::GET_DSLR_OPTIONS,         C::GET_DSLR_LIVE_VIEW_FRAME, C::PREVIEW_DSLR,
        C::GET_CCD_CAMERAS,     C::GET_CCD_IMAGE,            C::GET_PREVIEW_CCD,         C::GET_CCD_ALL_SETTINGS,
        C::GET_ACTIVE_IMAGER_TYPE, C::GET_CAPTURE_STATUS,    C::MOUNT_GET_STATUS,        C::MOUNT_GET_PARAMS,
        C::GET_TRACKING_STATE,  C::GET_GUIDER_SETTINGS,      C::GET_WEATHER,             C::LIST_SCRIPTS,
        C::GET_SCRIPT_STATE,    C::GET_DSLR_STORAGE,         C::GET_SKY_CAM_FRAME,       C::GET_SKY_CAM_CTRLS,
    };
    if (std::any_of(std::begin(reads), std::end(reads), [code](C read) { return vantrelCode(read) == code; }))
        return true;
    // The site is read with an empty request and set with a full one.
    if (code == vantrelCode(C::LOCATION_AND_TIME)) return payload.isEmpty();
    // So is the power schedule, which a request of fewer than its five bytes only reads.
    if (code == vantrelCode(C::SET_PI_SCHEDULE)) return payload.size() < 5;
    if (code == vantrelCode(C::TRACKED_OBJECT)) return !trackedObjectActs(payload);
    return false;
}

} // namespace StatusRequests
