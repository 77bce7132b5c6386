/*
 * Gives the device link's enums their text forms, and reads an imager type back from its text. The
 * toString functions prefix the enum's name, while the toText functions return bare words. Values
 * without a case of their own fall through to a default text, so these switches return a string
 * for whatever value they are given.
 */
#include "device/access_result.h"
#include "device/capture_mode.h"
#include "device/client_role.h"
#include "device/connection_kind.h"
#include "device/imager_type.h"

QString toString(ClientRole role) {
    switch (role) {
    case ClientRole::viewer: return QStringLiteral("ClientRole.viewer");
    case ClientRole::master: return QStringLiteral("ClientRole.master");
    case ClientRole::admin: return QStringLiteral("ClientRole.admin");
    }
    // Reached only by a value outside the enum; it reads as the role with the fewest rights, as in
    // clientRoleFromByte.
    return QStringLiteral("ClientRole.viewer");
}

QString toString(AccessResult result) {
    // Indexed by the enum's numeric value, so the order must match AccessResult exactly; a new
    // member needs its name here and a higher upper bound below.
    static const char* const kNames[] = {"granted",       "inUse",  "wrongPassword", "busy",
                                         "guest",         "viewOnly", "legacyBlocked", "badPass",
                                         "passExpired",   "needAccount", "lent",      "unknown"};
    // Keeps the index inside the table: a value of 200 becomes 11, "unknown".
    const int index = qBound(0, int(result), 11);
    return QStringLiteral("AccessResult.") + QLatin1String(kNames[index]);
}

QString toText(ImagerType type) {
    switch (type) {
    case ImagerType::ccd: return QStringLiteral("ccd");
    case ImagerType::dslr: return QStringLiteral("dslr");
    case ImagerType::none: break;
    }
    return QStringLiteral("none");
}

// Compares with toText's own output, so both directions stay in step. The match is exact and
// case-sensitive: "none" gives ImagerType::none, whereas "CCD" or an empty text gives no value.
std::optional<ImagerType> imagerTypeFromText(QStringView text) {
    for (ImagerType type : {ImagerType::none, ImagerType::ccd, ImagerType::dslr}) {
        if (text == toText(type)) return type;
    }
    return std::nullopt;
}

QString toText(CaptureCamera camera) {
    switch (camera) {
    case CaptureCamera::ccd: return QStringLiteral("ccd");
    case CaptureCamera::dslr: return QStringLiteral("dslr");
    case CaptureCamera::mount: return QStringLiteral("mount");
    case CaptureCamera::none: break;
    }
    return QStringLiteral("none");
}

QString toText(CaptureMode mode) {
    switch (mode) {
    case CaptureMode::fifteen: return QStringLiteral("15");
    case CaptureMode::thirty: return QStringLiteral("30");
    case CaptureMode::astro: return QStringLiteral("A");
    case CaptureMode::bulb: return QStringLiteral("B");
    case CaptureMode::timeLapse: return QStringLiteral("T");
    case CaptureMode::paused: return QStringLiteral("Paused");
    case CaptureMode::active: return QStringLiteral("Active");
    // Leaves the switch to share the final return with values outside the enum.
    case CaptureMode::none: break;
    }
    return QStringLiteral("none");
}

QString toText(ConnectionKind kind) {
    switch (kind) {
    case ConnectionKind::apMode: return QStringLiteral("ap_mode");
    case ConnectionKind::local: return QStringLiteral("local");
    case ConnectionKind::vps: return QStringLiteral("vps");
    case ConnectionKind::offline: break;
    }
    return QStringLiteral("offline");
}
