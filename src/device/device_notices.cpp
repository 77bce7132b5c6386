/*
 * Creates the process-wide notice source on first use.
 */
#include "device/device_notices.h"

DeviceNotices& DeviceNotices::instance() {
    static DeviceNotices notices;
    return notices;
}
