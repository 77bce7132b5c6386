/*
 * Feeds a table of doubles to acceptIncomingNumber under the right ascension range and checks each
 * verdict against the debug log.
 */
#include "platform/incoming_number.h"

#include "platform/debug_log.h"
#include "support/log_lines.h"

#include <gtest/gtest.h>

#include <limits>

TEST(IncomingNumber, RefusesWhatIsNotFiniteOrOutOfRangeWithOneLogLine) {
    resetDebugLogForTests();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        bool accepted;
        const char* logged; // the value as the line shows it
    };
    // Both ends belong to the range: 24.0 passes and 24.000001 does not. -0.0 passes because it
    // compares equal to 0, while -1e-9 is already below it.
    const Case cases[] = {
        {0.0, true, nullptr},
        {24.0, true, nullptr},
        {-0.0, true, nullptr},
        {12.5, true, nullptr},
        {24.000001, false, "24.000001"},
        {-1e-9, false, "-1e-09"},
        {1e300, false, "1e+300"},
        {-1e300, false, "-1e+300"},
        {kInf, false, "inf"},
        {-kInf, false, "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), false, "nan"},
    };
    for (const Case& c : cases) {
        // Cleared for each row, so the count below belongs to this value alone.
        resetDebugLogForTests();
        EXPECT_EQ(acceptIncomingNumber(u"Probe", u"RA", c.value, kIncomingRaHours), c.accepted) << c.value;
        const QStringList lines = loggedLines(QStringLiteral("Probe: RA "));
        if (c.accepted) {
            EXPECT_TRUE(lines.isEmpty()) << c.value;
        } else {
            // An ASSERT, because lines[0] must not be read from an empty list.
            ASSERT_EQ(lines.size(), 1) << c.value;
            EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Probe: RA %1 refused").arg(QLatin1String(c.logged))))
                << lines[0].toStdString();
        }
    }
}
