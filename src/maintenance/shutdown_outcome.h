#pragma once

#include "maintenance/maintenance_notices.h"

#include <QString>

#include <optional>

// What a shutdown of the telescope's computer reports: sshUp when the command went over SSH,
// deviceTold when the device was asked to power the computer off, sshFailure the SSH step's error.
// An error that shows the connection going down with the computer counts as started.
ShutdownNotice shutdownOutcome(bool sshUp, bool deviceTold, const std::optional<QString>& sshFailure);
