#pragma once

#include "models/mount_records.h"
#include "shell/workspace_services.h"

#include <QList>
#include <QString>

// The start-up status card of the workspace: what it says about the connection, the role, the
// site, the pointing, guiding, the guide camera and mount, capture, script and imaging cameras.
// Colours and icons name meanings; the view picks the shades and shapes.
enum class StatusColour { dimWhite, yellow, orange, red };
enum class StatusIcon {
    wifiOff,
    cloud,
    adminShield,
    eye,
    crescentMoon,
    locationPin,
    polyline,
    crosshair,
    photoCamera,
    connectorPlug,
    videoCamera,
    videoCameraOff,
    list,
    cameraShutter,
};

struct StatusRow {
    QString label;
    QString value;
    StatusColour colour = StatusColour::dimWhite;
    StatusIcon icon = StatusIcon::list;
};

struct StatusCard {
    StatusIcon headerIcon = StatusIcon::wifiOff;
    StatusColour headerColour = StatusColour::dimWhite;
    QList<StatusRow> rows;
    bool clearSky = false;
};

// What the card shows besides the device: the frame's own start-up values.
struct StatusCardInputs {
    bool isConnected = false;
    bool isMasterClient = false;
    bool isViewerClient = false;
    QString roleLabel;
    WorkspaceDeviceView device;
    const ServerTrackingState* tracking = nullptr;
    const MountSlew* slew = nullptr;
    bool isCheckingLocation = false;
    bool hasLocation = false;
    double latitude = 0;
    bool isInitializingCameras = false;
    bool dslrInitialized = false;
    bool ccdInitialized = false;
    QString dslrStatusLabel;
};

namespace WorkspaceStatus {
StatusCard buildCard(const StatusCardInputs& in);

QString pointingDisplayName(const ServerTrackingState* tracking, const MountSlew* slew, bool isConnected);
StatusColour pointingColour(const ServerTrackingState* tracking, const MountSlew* slew, bool isConnected);
QString clientRoleDisplayName(const QString& roleLabel, const QString& userName);
QString guideCameraDisplayName(bool present, const QString& type);
QString mountDisplayName(bool present, const QString& type);
// The DSLR row's text (the first DSLR name) or the CCD row's.
QString ccdOrDslrStatusLabel(bool forDslr, const WorkspaceDeviceView& device);
} // namespace WorkspaceStatus
