#pragma once

#include "device/observer_site.h"
#include "shell/workspace_services.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// A site the planner can take: not 0°, 0° (no site) and on the globe.
bool plausibleTelescopeSite(const ObserverSite& site);

// On a relay connection, asks the telescope for its site and, when it gives a plausible one,
// takes its clock as the site clock, so the pages read their times as the telescope's site does.
// The site; none on a direct connection (the computer's own zone stays) or without an answer.
QCoro::Task<std::optional<ObserverSite>> adoptRemoteTelescopeSite(std::shared_ptr<WorkspaceServices> services);
