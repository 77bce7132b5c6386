#pragma once

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>

namespace testing_support {

// The child gets SIGTERM when the thread that started it ends: with the test or benchmark
// process, even one that is killed or leaves by _Exit without running its destructors.
inline void endWithParent(QProcess& process) {
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// Asks the child to end, then ends it; waits for it either way.
inline void endChild(QProcess& process, int graceMs = 5000) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(graceMs)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace testing_support
