/*
 * Creates the one shared notice source on its first use.
 */
#include "device/guider_notices.h"

GuiderNotices& GuiderNotices::instance() {
    static GuiderNotices notices;
    return notices;
}
