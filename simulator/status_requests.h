#pragma once

#include <QByteArray>

// Which commands only ask what the telescope is doing. The control server answers them for
// every connection it has let in, viewers included; everything else is the controller's.
namespace StatusRequests {

// A TRACKED_OBJECT request moves or syncs the mount when it carries the force flag, the sidereal
// time of a GoTo, or a "sync:" name; otherwise it only asks where the mount points.
bool trackedObjectActs(const QByteArray& request);

bool isStatusRequest(int code, const QByteArray& payload);

} // namespace StatusRequests
