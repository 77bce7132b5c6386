/*
 * Filters scanned access points down to those whose hardware address starts with a listed board
 * prefix, keeping their order.
 */
#include "shell/wifi_scanner.h"

#include <array>

namespace {

// Hardware-address prefixes of the boards; the repeats are harmless, a match ends the search.
constexpr std::array<const char*, 16> kBoardPrefixes = {
    "b8:27:eb", "dc:a6:32", "e4:5f:01", "d8:3a:dd", "28:cd:c1", "2c:cf:67", "dc:a6:32", "e4:5f:01",
    "28:cd:c1", "d8:3a:dd", "2c:cf:67", "88:a2:9e", "98:fe:54", "ac:6a:a3", "9c:1d:58", "b0:f1:ec",
};

} // namespace

WiFiScanner& WiFiScanner::instance() {
    static WiFiScanner* scanner = new WiFiScanner;
    return *scanner;
}

QList<ScannedAccessPoint> WiFiScanner::findRaspberryPiNetworks(const QList<ScannedAccessPoint>& accessPoints) {
    QList<ScannedAccessPoint> result;
    for (const ScannedAccessPoint& accessPoint : accessPoints) {
        // The prefixes are in lower case and the comparison is exact, so "DC:A6:32" would not
        // match unlowered.
        const QString bssid = accessPoint.bssid.toLower();
        for (const char* prefix : kBoardPrefixes) {
            if (bssid.startsWith(QLatin1String(prefix))) {
                result.append(accessPoint);
                // Without this, an address starting with dc:a6:32 would be added twice, as that
                // prefix is listed twice.
                break;
            }
        }
    }
    return result;
}
