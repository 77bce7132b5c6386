/*
 * Builds the process's one notice emitter on first use.
 */
#include "maintenance/maintenance_notices.h"

MaintenanceNotices& MaintenanceNotices::instance() {
    static MaintenanceNotices notices;
    return notices;
}
