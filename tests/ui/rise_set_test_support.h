#pragma once

#include "charts/rise_set_sky_layers.h"
#include "models/mount_notifiers.h"
#include "platform/date_time.h"
#include "platform/debug_log.h"
#include "support/log_lines.h"

#include <gtest/gtest.h>

#include <chrono>

namespace rise_set_test {

// The instant the rise/set chart tests show, and instants some hours from it.
inline const DateTime kNow = DateTime::fromMillisecondsSinceEpoch(1'750'000'000'000, true);

inline DateTime at(double hours) {
    return kNow + std::chrono::microseconds(static_cast<qint64>(hours * 3600e6));
}

// The home position on the east side, an empty debug log and no chart state said before.
class RiseSetChartTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetMountNotifiersForTests();
        resetDebugLogForTests();
        resetRiseSetLogForTests();
    }
    void TearDown() override { resetMountNotifiersForTests(); }

    static int logCount(const QString& line) { return loggedTimes(line); }
};

} // namespace rise_set_test
