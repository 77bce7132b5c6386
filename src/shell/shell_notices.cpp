/*
 * Creates the one process-wide notice source on first use.
 */
#include "shell/shell_notices.h"

ShellNotices& ShellNotices::instance() {
    static ShellNotices notices;
    return notices;
}
