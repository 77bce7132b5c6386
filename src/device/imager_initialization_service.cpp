/*
 * Stores the CCD camera's description and the DSLR names as preferences and puts them back into a
 * device state. Each save writes the keys its restore reads, so a key or value type changed on one
 * side must change on the other. A restore answers true once it has applied stored values; a
 * missing record, a null state or an exception gives false and a log line. The coroutines await
 * nothing, so their work is done within the call.
 */
#include "device/imager_initialization_service.h"

#include "device/vantrel_state.h"
#include "platform/debug_log.h"
#include "platform/preferences.h"
#include "platform/stored_number.h"

#include <stdexcept>

namespace {

QString key(const char* name) {
    return QString::fromLatin1(name);
}

// A stored value of another type than the key's is an error of the whole restore.
template <typename T>
std::optional<T> read(PreferenceRead<T> (Preferences::*getter)(const QString&) const, const char* name) {
    // The getter comes in as a member pointer, so one template serves the bool, string and list
    // keys.
    return (Preferences::instance().*getter)(key(name)).checked(key(name));
}

// A figure no int holds reads as absent, with a log line.
std::optional<qint64> readInt(const char* name) {
    const PreferenceRead<qint64> stored = Preferences::instance().getInt(key(name));
    // Called for its type check alone, with the result dropped: a value of the wrong type ends the
    // restore here, while a number out of range merely becomes absent in the next step.
    stored.checked(key(name));
    return checkedPreference(stored, kStoredInt, key(name));
}
std::optional<bool> readBool(const char* name) {
    return read(&Preferences::getBool, name);
}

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
    addDebugMessage(QStringLiteral("Camera info saved to preferences: %1 (ID: %2)").arg(camera.name).arg(camera.id));
    co_return;
}

QCoro::Task<bool> ImagerInitializationService::restoreCCDInfoFromPreferences(VantrelState* state) {
    addDebugMessage(QStringLiteral("Restoring CCD camera info from preferences..."));
    try {
        // Thrown inside the try, so a null state ends in the catch below as a log line and false,
        // and the caller sees no exception.
        if (!state) throw std::logic_error("VantrelClient not initialized. Call initialize() first.");
        const std::optional<qint64> id = readInt("ccd_camera_id");
        const std::optional<QString> name = read(&Preferences::getString, "ccd_camera_name");
        // The ID and the name are the two required values; the other fields have fallbacks. An ID
        // too large for int reads as absent, so it ends here too.
        if (!id || !name) {
            addDebugMessage(QStringLiteral("No saved CCD camera info found in preferences"));
            co_return false;
        }
        addDebugMessage(QStringLiteral("Found saved camera info: %1 (ID: %2)").arg(*name).arg(*id));
        // Every value is read before the device state is touched, so a bad one changes nothing.
        ASICameraInfo camera;
        // The cast loses nothing, because readInt() has already turned a figure outside int into
        // an absent one. A stored width of 5,000,000,000, for example, reads as absent and becomes
        // 0 below.
        camera.id = int(*id);
        camera.name = *name;
        camera.isColor = readBool("ccd_camera_is_color").value_or(false);
        camera.maxWidth = int(readInt("ccd_camera_max_width").value_or(0));
        camera.maxHeight = int(readInt("ccd_camera_max_height").value_or(0));
        camera.isCooled = readBool("ccd_camera_is_cooled").value_or(false);
        camera.hasST4Port = readBool("ccd_camera_has_st4_port").value_or(false);
        camera.isTriggerCam = readBool("ccd_camera_is_trigger_cam").value_or(false);
        camera.isUSB3 = readBool("ccd_camera_is_usb3").value_or(false);
        // A missing value here falls back to 1, and the bit depth to 12, where the sizes fall back
        // to 0.
        camera.elecPerADU = int(readInt("ccd_camera_elec_per_adu").value_or(1));
        camera.bitDepth = int(readInt("ccd_camera_bit_depth").value_or(12));
        // A camera list already in the state is kept, and the saved camera fills only an empty
        // one. The current ID is set in both cases.
        if (state->ccdCameras().isEmpty()) {
            state->updateCCDCameras({camera});
            addDebugMessage(QStringLiteral("Restored saved camera to state: ") + camera.name);
        }
        state->setCurrentCCDId(camera.id);
        addDebugMessage(QStringLiteral("Restored current CCD camera ID: %1").arg(camera.id));
        if (!state->ccdInitialized()) {
            state->updateCCDInitialization(true);
            addDebugMessage(QStringLiteral("✓ CCD marked as initialized after camera info restoration"));
        }
        co_return true;
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error restoring CCD camera info: ") + QString::fromUtf8(error.what()));
        co_return false;
    }
}

// An empty list is stored like any other, and the restore then reports it as no saved names.
QCoro::Task<> ImagerInitializationService::saveDSLRInfoToPreferences(QStringList names) {
    Preferences::instance().setStringList(key("dslr_camera_names"), names);
    addDebugMessage(QStringLiteral("DSLR names saved to preferences: ") + names.join(QStringLiteral(", ")));
    co_return;
}

QCoro::Task<bool> ImagerInitializationService::restoreDSLRInfoFromPreferences(VantrelState* state) {
    try {
        if (!state) throw std::logic_error("VantrelClient not initialized. Call initialize() first.");
        // A missing key and a stored empty list are treated alike: the answer is false and the
        // state's DSLR names are left alone.
        const QStringList names = read(&Preferences::getStringList, "dslr_camera_names").value_or(QStringList{});
        if (names.isEmpty()) {
            addDebugMessage(QStringLiteral("No saved DSLR names found in preferences"));
            co_return false;
        }
        state->updateAvailableDSLRs(names);
        addDebugMessage(QStringLiteral("DSLR names restored from preferences: ") + names.join(QStringLiteral(", ")));
        co_return true;
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error restoring DSLR names: ") + QString::fromUtf8(error.what()));
        co_return false;
    }
}
