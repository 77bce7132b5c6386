#include "device/imager_initialization_service.h"

#include "device/vantrel_state.h"
#include "platform/debug_log.h"
#include "platform/preferences.h"

namespace {
QString key(const char* name) { return QString::fromLatin1(name); }
} // namespace

ImagerInitializationService& ImagerInitializationService::instance() {
    static ImagerInitializationService service;
    return service;
}

QCoro::Task<> ImagerInitializationService::saveCameraInfoToPreferences(ASICameraInfo camera) {
    Preferences& p = Preferences::instance();
    p.setInt(key("ccd_camera_id"), camera.id);
    p.setString(key("ccd_camera_name"), camera.name);
    p.setBool(key("ccd_camera_is_color"), camera.isColor);
    p.setInt(key("ccd_camera_max_width"), camera.maxWidth);
    p.setInt(key("ccd_camera_max_height"), camera.maxHeight);
    p.setBool(key("ccd_camera_is_cooled"), camera.isCooled);
    p.setBool(key("ccd_camera_has_st4_port"), camera.hasST4Port);
    p.setBool(key("ccd_camera_is_trigger_cam"), camera.isTriggerCam);
    p.setBool(key("ccd_camera_is_usb3"), camera.isUSB3);
    p.setInt(key("ccd_camera_elec_per_adu"), camera.elecPerADU);
    p.setInt(key("ccd_camera_bit_depth"), camera.bitDepth);
    addDebugMessage(QStringLiteral("Saved CCD camera info: %1 (id %2)").arg(camera.name).arg(camera.id));
    co_return;
}

QCoro::Task<bool> ImagerInitializationService::restoreCCDInfoFromPreferences(VantrelState* state) {
    const Preferences& p = Preferences::instance();
    const std::optional<qint64> id = p.getInt(key("ccd_camera_id")).value;
    const std::optional<QString> name = p.getString(key("ccd_camera_name")).value;
    if (!id || !name || !state) {
        addDebugMessage(QStringLiteral("No saved CCD camera info to restore"));
        co_return false;
    }
    ASICameraInfo camera;
    camera.id = int(*id);
    camera.name = *name;
    camera.isColor = p.getBool(key("ccd_camera_is_color")).valueOr(false);
    camera.maxWidth = int(p.getInt(key("ccd_camera_max_width")).valueOr(0));
    camera.maxHeight = int(p.getInt(key("ccd_camera_max_height")).valueOr(0));
    camera.isCooled = p.getBool(key("ccd_camera_is_cooled")).valueOr(false);
    camera.hasST4Port = p.getBool(key("ccd_camera_has_st4_port")).valueOr(false);
    camera.isUSB3 = p.getBool(key("ccd_camera_is_usb3")).valueOr(false);
    camera.elecPerADU = int(p.getInt(key("ccd_camera_elec_per_adu")).valueOr(1));
    camera.bitDepth = int(p.getInt(key("ccd_camera_bit_depth")).valueOr(12));
    camera.isTriggerCam = p.getBool(key("ccd_camera_is_trigger_cam")).valueOr(false);
    if (state->ccdCameras().isEmpty()) {
        state->updateCCDCameras({camera});
        addDebugMessage(QStringLiteral("Restored CCD camera list from preferences: ") + camera.name);
    }
    state->setCurrentCCDId(camera.id);
    addDebugMessage(QStringLiteral("Restored current CCD id: %1").arg(camera.id));
    if (!state->ccdInitialized()) {
        state->updateCCDInitialization(true);
        addDebugMessage(QStringLiteral("Marked CCD initialised from preferences"));
    }
    co_return true;
}

QCoro::Task<> ImagerInitializationService::saveDSLRInfoToPreferences(QStringList names) {
    Preferences::instance().setStringList(key("dslr_camera_names"), names);
    addDebugMessage(QStringLiteral("Saved DSLR cameras: ") + names.join(QStringLiteral(", ")));
    co_return;
}

QCoro::Task<bool> ImagerInitializationService::restoreDSLRInfoFromPreferences(VantrelState* state) {
    const QStringList names = Preferences::instance().getStringList(key("dslr_camera_names")).valueOr({});
    if (names.isEmpty() || !state) co_return false;
    state->updateAvailableDSLRs(names);
    co_return true;
}
