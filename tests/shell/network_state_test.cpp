/*
 * Covers two separate parts of the network code. Clearing the network state must reach both the
 * stored preferences and the values held in memory, and the access point filter must pick boards
 * by the start of their hardware address. The filter is given a hand-made list, so no radio is
 * needed.
 */
#include "platform/preferences.h"
#include "shell/network_state.h"
#include "shell/wifi_scanner.h"
#include "support/event_loop.h"
#include "support/temporary_preferences.h"

#include <gtest/gtest.h>

namespace {

TEST(NetworkStateTest, ClearingWritesTheClearedValuesUnderTheirKeys) {
    TemporaryPreferences temporary;
    Preferences& preferences = temporary.store();
    preferences.setString("connected_ssid", "HomeNet");
    preferences.setInt("signal_strength", -40);
    preferences.setBool("is_connected", true);
    // The second round clears a state that is already clear and must leave the same values.
    for (int i = 0; i < 2; ++i) {
        NetworkState::instance().clearNetworkState();
        EXPECT_EQ(preferences.getString("connected_ssid").value, QString());
        EXPECT_EQ(preferences.getString("connected_bssid").value, QString());
        EXPECT_EQ(preferences.getInt("signal_strength").value, 0);
        EXPECT_EQ(preferences.getBool("is_connected").value, false);
    }
    EXPECT_FALSE(NetworkState::instance().isConnected());
    EXPECT_TRUE(NetworkState::instance().ssid().isEmpty());
}

TEST(WiFiFilterTest, PicksBoardAccessPointsByHardwarePrefix) {
    struct Case {
        const char* bssid;
        bool board;
    };
    const Case cases[] = {
        {"b8:27:eb:00:11:22", true},  // first prefix
        {"B8:27:EB:AA:BB:CC", true},  // capitals
        {"b8-27-eb-00-11-22", false}, // dashes
        {"dc:a6:32:01:02:03", true},  // a prefix the table holds twice: once in the result
        {"b0:f1:ec:10:20:30", true},  // last prefix
        {"00:11:22:33:44:55", false},
        {"", false},
    };
    QList<ScannedAccessPoint> input;
    QList<QString> expected;
    for (const Case& c : cases) {
        input.append({QStringLiteral("net"), QString::fromLatin1(c.bssid), -50});
        // Expected addresses keep their input order and spelling, so the filter may ignore case
        // when comparing but must return B8:27:EB:AA:BB:CC in capitals.
        if (c.board) expected.append(QString::fromLatin1(c.bssid));
    }
    QList<QString> found;
    for (const ScannedAccessPoint& ap : WiFiScanner::findRaspberryPiNetworks(input)) found.append(ap.bssid);
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(WiFiScanner::findRaspberryPiNetworks({}).isEmpty());
    // Filtering a list passed in must not fill the scanner's own results.
    EXPECT_TRUE(WiFiScanner::instance().latestResults().isEmpty());
}

} // namespace
