/*
 * Turns one set of start-up and device values into the header, rows and clear-sky flag of the
 * status card. buildCard does the assembly and asks the small functions above it for each text;
 * the pointing row takes its text and its colour from two functions that test the same inputs
 * separately, so a new pointing state has to be added to both. Nothing is kept between calls, and
 * the tracking and slew pointers are only read during the call.
 */
#include "shell/workspace_status_card.h"

#include "platform/formats.h"

namespace WorkspaceStatus {

namespace {

// A given slew replaces the tracking record's seconds altogether, even when it has reached 0.
int remainingSeconds(const ServerTrackingState& tracking, const MountSlew* slew) {
    return slew ? slew->remainingSeconds() : tracking.slewSeconds;
}

StatusRow activeRow(const QString& label, bool active, StatusIcon icon) {
    return {label, active ? QStringLiteral("Active") : QStringLiteral("Inactive"),
            active ? StatusColour::yellow : StatusColour::dimWhite, icon};
}

} // namespace

// The order of the tests decides the text: no record, not synced, home, slewing, tracking, synced
// star, and last the bare coordinates. Without a tracking record the slew is ignored.
QString pointingDisplayName(const ServerTrackingState* tracking, const MountSlew* slew, bool isConnected) {
    if (!tracking) return isConnected ? QStringLiteral("checking...") : QStringLiteral("Unknown");
    if (!tracking->synced) return QStringLiteral("Home (not synced yet)");
    const int remaining = remainingSeconds(*tracking, slew);
    QString name = tracking->name;
    if (name.toLower() == QLatin1String("home"))
        return remaining < 1 ? QStringLiteral("Home") : QStringLiteral("Slewing to Home (%1s)").arg(remaining);
    // Only a name wholly in lower case gets a capital: "mars" becomes "Mars", while "M31" stays as
    // it is. An empty name is skipped because it has no first character to change.
    if (!name.isEmpty() && name == name.toLower()) name[0] = name[0].toUpper();
    if (remaining > 0) return QStringLiteral("Slewing to %1 (%2s)").arg(name).arg(remaining);
    if (tracking->trackingActive) return QStringLiteral("Tracking ") + name;
    if (tracking->kind == TrackedObject::star) return QStringLiteral("Synced to ") + name;
    return QStringLiteral("RA %1h  Dec %2°").arg(toFixed(tracking->pointingRa, 2), toFixed(tracking->pointingDec, 1));
}

StatusColour pointingColour(const ServerTrackingState* tracking, const MountSlew* slew, bool isConnected) {
    if (!tracking) return isConnected ? StatusColour::orange : StatusColour::dimWhite;
    // Movement outranks the target, so a slew to home is orange until its seconds run out and dim
    // white after that.
    if (remainingSeconds(*tracking, slew) > 0) return StatusColour::orange;
    if (tracking->synced && tracking->name.toLower() != QLatin1String("home")) return StatusColour::yellow;
    return StatusColour::dimWhite;
}

// With the name "Anna" and the role "Guest" this gives "Anna (Guest)"; without a name the role
// stands alone.
QString clientRoleDisplayName(const QString& roleLabel, const QString& userName) {
    if (userName.isEmpty()) return roleLabel;
    return QStringLiteral("%1 (%2)").arg(userName, roleLabel);
}

QString guideCameraDisplayName(bool present, const QString& type) {
    if (!present) return QStringLiteral("Offline");
    if (type == QLatin1String("webcamera")) return QStringLiteral("Webcamera");
    if (type == QLatin1String("svbony")) return QStringLiteral("SVBONY");
    if (type == QLatin1String("zwo_asi")) return QStringLiteral("ZWO ASI");
    // Any other type, an empty one included, is shown as a simulation too.
    return QStringLiteral("Simulation");
}

QString mountDisplayName(bool present, const QString& type) {
    if (!present) return QStringLiteral("Offline");
    return type == QLatin1String("korvo") ? QStringLiteral("Korvo") : QStringLiteral("Simulation");
}

// The DSLR row uses the first listed name. The CCD row does the same before initialization; after
// it, the current camera's name comes first, then the first listed one, then the active imager's,
// and "initialized" when no name is known.
QString ccdOrDslrStatusLabel(bool forDslr, const WorkspaceDeviceView& device) {
    const QString notFound = QStringLiteral("not found");
    if (forDslr) return device.availableDSLRs.isEmpty() ? notFound : device.availableDSLRs.first();
    if (!device.ccdInitialized) return device.ccdCameraNames.isEmpty() ? notFound : device.ccdCameraNames.first();
    if (device.currentCCDName && !device.currentCCDName->isEmpty()) return *device.currentCCDName;
    if (!device.ccdCameraNames.isEmpty()) return device.ccdCameraNames.first();
    if (!device.activeImagerName.isEmpty()) return device.activeImagerName;
    return QStringLiteral("initialized");
}

StatusCard buildCard(const StatusCardInputs& in) {
    StatusCard card;
    // The viewer flag counts only without a connection; a connected viewer gets the moon, or the
    // shield if also master.
    if (in.isConnected) {
        card.headerIcon = in.isMasterClient ? StatusIcon::adminShield : StatusIcon::crescentMoon;
        card.headerColour = in.isMasterClient ? StatusColour::yellow : StatusColour::dimWhite;
    } else if (in.isViewerClient) {
        card.headerIcon = StatusIcon::eye;
        card.headerColour = StatusColour::orange;
    } else {
        card.headerIcon = StatusIcon::wifiOff;
        card.headerColour = StatusColour::dimWhite;
    }

    const WorkspaceDeviceView& d = in.device;
    // This row follows the device's own connection state, whereas the header and the pointing row
    // follow in.isConnected, so the two can differ.
    const bool online = d.connection == WorkspaceDeviceView::Connection::online;
    card.rows << StatusRow{QStringLiteral("Connection"), d.connectionDisplayName,
                           online ? StatusColour::yellow : StatusColour::red,
                           online ? StatusIcon::cloud : StatusIcon::wifiOff};
    card.rows << StatusRow{QStringLiteral("Client"), clientRoleDisplayName(in.roleLabel, d.userName),
                           in.isMasterClient ? StatusColour::yellow : StatusColour::dimWhite,
                           in.isMasterClient ? StatusIcon::adminShield : StatusIcon::eye};
    StatusRow location{QStringLiteral("Location"), QStringLiteral("Not set"), StatusColour::red,
                       StatusIcon::locationPin};
    // A running check hides a location that is already known; the row goes back to the latitude
    // when the check ends.
    if (in.isCheckingLocation) {
        location.value = QStringLiteral("checking...");
        location.colour = StatusColour::orange;
    } else if (in.hasLocation) {
        location.value = toFixed(in.latitude, 4) + QStringLiteral("°");
        location.colour = StatusColour::yellow;
    }
    card.rows << location;
    card.rows << StatusRow{QStringLiteral("Pointing"), pointingDisplayName(in.tracking, in.slew, in.isConnected),
                           pointingColour(in.tracking, in.slew, in.isConnected), StatusIcon::polyline};
    card.rows << activeRow(QStringLiteral("Guiding"), d.guiding, StatusIcon::crosshair);
    card.rows << StatusRow{QStringLiteral("Guide Camera"), guideCameraDisplayName(d.cameraPresent, d.guideCameraType),
                           d.cameraPresent ? StatusColour::yellow : StatusColour::red, StatusIcon::photoCamera};
    card.rows << StatusRow{QStringLiteral("Guide Mount"), mountDisplayName(d.mountPresent, d.mountType),
                           d.mountPresent ? StatusColour::yellow : StatusColour::red, StatusIcon::connectorPlug};
    card.rows << activeRow(QStringLiteral("Capturing"), d.capturing,
                           d.capturing ? StatusIcon::videoCamera : StatusIcon::videoCameraOff);
    card.rows << activeRow(QStringLiteral("Script"), d.scriptRunning, StatusIcon::list);
    // During camera initialization the row shows the caller's progress text in orange, whatever
    // the device lists. Afterwards the text comes from the device's names and the colour from
    // in.dslrInitialized.
    card.rows << StatusRow{QStringLiteral("DSLR"),
                           in.isInitializingCameras ? in.dslrStatusLabel : ccdOrDslrStatusLabel(true, d),
                           in.isInitializingCameras ? StatusColour::orange
                           : in.dslrInitialized     ? StatusColour::yellow
                                                    : StatusColour::dimWhite,
                           StatusIcon::photoCamera};
    // The text depends on the device's ccdInitialized and the colour on the one in the inputs;
    // camera initialization has no orange state here.
    card.rows << StatusRow{QStringLiteral("CCD"), ccdOrDslrStatusLabel(false, d),
                           in.ccdInitialized ? StatusColour::yellow : StatusColour::dimWhite,
                           StatusIcon::cameraShutter};
    // One initialized imaging camera of either kind is enough.
    card.clearSky = in.dslrInitialized || in.ccdInitialized;
    return card;
}

} // namespace WorkspaceStatus
