/*
 * Translates between command codes and their names, and sorts out the codes that count as quiet.
 * One table, indexed by code, is the source for both directions: code to name reads it directly,
 * while name to code goes through a hash built from it on first use. The quiet check stands apart
 * and works on the bare number, so it also takes codes that have no command.
 */
#include "device/vantrel_commands.h"

#include <QHash>

#include <array>

namespace {

// The position of a name is its code: "EMPTY_COMMAND" is 0, "GET_IMAGE" is 1, "GET_SCOPE_PARAMS"
// is 2. The order must therefore match the enum, and a name inserted in the middle without the
// same change there would shift every name after it. Too many names fail to compile, but too few
// do not: the places left over hold null pointers.
constexpr std::array<const char*, kVantrelCommandCount> kNames = {
    "EMPTY_COMMAND",
    "GET_IMAGE",
    "GET_SCOPE_PARAMS",
    "SET_SCOPE_PARAMS",
    "GET_CAMERA_PARAMS",
    "SET_CAMERA_PARAMS",
    "GET_CAMERA_MAX_VALUES",
    "GET_SQUARE_POSITION",
    "SET_SQUARE_POSITION",
    "START_DARK_CALIBRATION",
    "GET_DARK_CALIBRATION_STATUS",
    "START_RETICLE_CALIBRATION",
    "GET_RETICLE_CALIBRATION_STATUS",
    "GET_SQUARE_SIZE",
    "SET_SQUARE_SIZE",
    "SET_GUIDE_RATE_AND_THRESHOLD",
    "SET_CORRECTION_DIRECTIONS",
    "SET_ACCUMULATION_FRAMES",
    "SET_PROPORTIONAL_GAINS",
    "SET_INTEGRAL_GAINS",
    "SET_MAXIMUM_PULSES",
    "SET_MINIMUM_PULSES",
    "START_GUIDING",
    "STOP_GUIDING",
    "GET_DRIFT_DATA",
    "GET_GUIDE_STATUS",
    "SEND_SHUTDOWN",
    "OPEN_SHUTTER",
    "CLOSE_SHUTTER",
    "DITHER",
    "GET_CAMERA_DRIVER_TYPE",
    "SET_CAMERA_DRIVER_TYPE",
    "GET_HW_STATUS",
    "GET_DSLR_NAMES",
    "RESET_DRIVER",
    "SET_FRAME_TIME",
    "GUIDE_CONTINUOUS",
    "SET_RA_DEC_SWAP",
    "GET_RA_DEC_SWAP_STATUS",
    "START_BACKLASH_CALIBRATION",
    "GET_BACKLASH_STATUS",
    "GET_DSLR_SETTINGS",
    "SET_DSLR_ISO",
    "SET_DSLR_SHUTTER",
    "SET_DSLR_APERTURE",
    "GET_DSLR_OPTIONS",
    "SET_PICTURE_STYLE",
    "SET_DSLR_IMAGE_FORMAT",
    "SET_DSLR_WHITE_BALANCE",
    "START_DSLR_LIVE_VIEW",
    "STOP_DSLR_LIVE_VIEW",
    "GET_DSLR_LIVE_VIEW_FRAME",
    "CAPTURE_DSLR",
    "PREVIEW_DSLR",
    "PREVIEW_DSLR_ERROR",
    "STOP_CAPTURE_DSLR",
    "START_SEQUENCE_DSLR",
    "PAUSE_SEQUENCE_DSLR",
    "RESUME_SEQUENCE_DSLR",
    "START_TIMELAPSE_DSLR",
    "QUICK_CAPTURE_DSLR",
    "SET_DSLR_FOCUS_NEAR",
    "SET_DSLR_FOCUS_FAR",
    "SET_DSLR_FOCUS_AUTO",
    "GET_CCD_CAMERAS",
    "INIT_CCD_CAMERA",
    "GET_CCD_IMAGE",
    "GET_PREVIEW_CCD",
    "QUICK_CAPTURE_CCD",
    "CAPTURE_CCD",
    "SEQUENCE_CCD",
    "PAUSE_SEQUENCE_CCD",
    "RESUME_SEQUENCE_CCD",
    "TIMELAPSE_CCD",
    "RECORD_CCD",
    "STOP_CCD_CAPTURE",
    "CCD_ERROR",
    "GET_CCD_ALL_SETTINGS",
    "SET_CCD_GAIN",
    "SET_CCD_EXPOSURE",
    "SET_CCD_GAMMA",
    "SET_CCD_WB_R",
    "SET_CCD_WB_B",
    "SET_CCD_OFFSET",
    "SET_CCD_FLIP",
    "SET_CCD_OVERCLOCK",
    "SET_CCD_AUTO_EXPOSURE",
    "SET_CCD_USB_SPEED",
    "SET_CCD_HIGH_SPEED",
    "SET_CCD_MONO_BIN",
    "SET_CCD_COOLING",
    "SET_CCD_BAYER_PATTERN",
    "SET_CCD_BINNING",
    "SET_CCD_ROI",
    "SET_CCD_IMAGE_FORMAT",
    "SET_CCD_COLOR_CORRECTION",
    "GET_ACTIVE_IMAGER_TYPE",
    "GET_CAPTURE_STATUS",
    "MOUNT_OTA",
    "MOUNT_START_CAPTURE",
    "MOUNT_STOP_CAPTURE",
    "MOUNT_PAUSE_CAPTURE",
    "MOUNT_RESUME_CAPTURE",
    "MOUNT_GET_STATUS",
    "MOUNT_JOYSTICK_CONTROL",
    "MOUNT_IMAGER_FOCUSER",
    "MOUNT_GUIDER_FOCUSER",
    "MOUNT_SET_PARAMS",
    "MOUNT_GET_PARAMS",
    "GET_MASTER_PORT",
    "AUTH_CHALLENGE",
    "AUTH_RESPONSE",
    "MASTER_HANDSHAKE",
    "MASTER_REVOKED",
    "MASTER_AVAILABLE",
    "RELEASE_CONTROL",
    "SET_PI_SCHEDULE",
    "LOCATION_AND_TIME",
    "TRACKED_OBJECT",
    "GET_TRACKING_STATE",
    "PLATE_SOLVE",
    "POLAR_ALIGN_ROTATE",
    "CHAT_MESSAGE",
    "CHAT_HISTORY",
    "GET_GUIDER_SETTINGS",
    "LEND_CONTROL",
    "GET_USERS",
    "CONTROL_REQUEST",
    "GET_WEATHER",
    "SET_WEATHER",
    "SMALL_BODY_EPHEMERIS",
    "SET_SCRIPT",
    "DELETE_SCRIPT",
    "LIST_SCRIPTS",
    "GET_SCRIPT_STATE",
    "CANCEL_SCRIPT",
    "SET_EXPOSURE_WATCHDOG",
    "SET_WATCHDOG_GUIDE",
    "GET_DSLR_STORAGE",
    "FORMAT_DSLR_STORAGE",
    "FLUSH_DSLR_RAW",
    "GET_SKY_CAM_FRAME",
    "GET_SKY_CAM_CTRLS",
    "SET_SKY_CAM_CTRL",
    "STOP_SKY_CAM",
};

// The static local is filled once, on the first call, and only read afterwards, so the returned
// reference stays valid for later lookups.
const QHash<QString, VantrelCommands>& commandsByName() {
    static const QHash<QString, VantrelCommands> table = [] {
        QHash<QString, VantrelCommands> byName;
        // Counts through every code from 0 to the last, which relies on the enum being numbered
        // without gaps. Names must be unique too: a repeated one would overwrite the earlier
        // entry, and the lookup would give the higher code.
        for (int code = 0; code < kVantrelCommandCount; ++code) {
            byName.insert(QString::fromLatin1(kNames[code]), static_cast<VantrelCommands>(code));
        }
        return byName;
    }();
    return table;
}

} // namespace

QString vantrelCommandName(VantrelCommands command) {
    const int code = vantrelCode(command);
    // The table has no entry from kVantrelCommandCount upward, so such a code appears as its
    // decimal digits, which keeps it readable in log messages. That text is not a name, and
    // vantrelCommandByName finds nothing for it.
    if (code >= kVantrelCommandCount) return QString::number(code);
    return QString::fromLatin1(kNames[code]);
}

// The match is exact and case-sensitive: "DITHER" is found, "dither" gives nullopt, as does an
// empty string. Callers must test the result before using it.
std::optional<VantrelCommands> vantrelCommandByName(const QString& name) {
    const auto& table = commandsByName();
    const auto found = table.constFind(name);
    if (found == table.constEnd()) return std::nullopt;
    return *found;
}

// Takes an int rather than the enum, so a received code can be tested before it is known to be a
// command; unknown codes are simply not quiet. A new command counts as not quiet until it is
// listed here.
bool isQuietVantrelCode(int code) {
    switch (code) {
    case vantrelCode(VantrelCommands::GET_IMAGE):
    case vantrelCode(VantrelCommands::GET_SQUARE_POSITION):
    case vantrelCode(VantrelCommands::GET_DRIFT_DATA):
    case vantrelCode(VantrelCommands::GET_DSLR_LIVE_VIEW_FRAME):
    case vantrelCode(VantrelCommands::GET_CCD_IMAGE):
    case vantrelCode(VantrelCommands::GET_CAPTURE_STATUS):
    case vantrelCode(VantrelCommands::LOCATION_AND_TIME):
        return true;
    default:
        return false;
    }
}
