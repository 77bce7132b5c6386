// The maintenance notices in words: the texts the flows' own tests do not reach, and the road from a
// raised notice to the status line.

#include "maintenance/maintenance_notices.h"
#include "pane/maintenance_messages.h"
#include "support/status_line_recorder.h"

#include <gtest/gtest.h>

namespace {

using Operation = MaintenanceOperation;
using Step = MaintenanceStepNotice::Step;

// The return converts the concrete MaintenanceStepNotice to MaintenanceNotice, so one table column
// can hold it next to the refusals, versions and photo notices. The reason defaults to a null
// QString for the started and done rows; the failed rows pass one, because their texts end with
// it, except for the Pi schedule.
MaintenanceNotice step(Operation operation, Step kind, const QString& reason = {}) {
    return MaintenanceStepNotice{operation, kind, reason};
}

// The third member stays value-initialized: the refusal rows below are told apart by the operation
// and the refusal reason alone.
MaintenanceNotice refusal(Operation operation, MaintenanceRefusal why) {
    return MaintenanceRefusalNotice{operation, why, {}};
}

} // namespace

// Each row pairs a notice with its full text. The wording depends on the operation as well as on
// the kind of notice: boardUnsupported ends in "turn on" or "turn off" by operation, and the
// failed texts follow no common pattern ("Lin Guider kill failed: ...", "Failed to delete files:
// ..."). That is why they are spelled out here and not built from parts.
TEST(MaintenanceMessages, EachNoticeHasItsWords) {
    struct Case {
        // Printed on a mismatch. The rows share one EXPECT_EQ, so the line it reports would not
        // tell which of them failed.
        const char* label;
        MaintenanceNotice notice;
        QString words;
    };
    // One reason serves the failed rows: "SSH not connected: " plus this text gives "SSH not
    // connected: Permission denied". The Pi schedule row passes it too and expects a text without
    // it.
    const QString remote = QStringLiteral("Permission denied");
    // Counts choose the wording: 0 USB devices give "No USB devices found" and 3 give "Found 3 USB
    // devices"; 1 photo is singular, 4 are plural. A version of nullopt has to read as "unknown"
    // and not leave a gap in the sentence.
    const QList<Case> cases = {
        {"usb started", step(Operation::checkUsb, Step::started), "Checking USB devices..."},
        {"start started", step(Operation::startLinGuider, Step::started), "Starting Lin Guider..."},
        {"kill started", step(Operation::killLinGuider, Step::started), "Killing Lin Guider..."},
        {"lean started", step(Operation::disableDesktop, Step::started), "Disabling desktop..."},
        {"desktop started", step(Operation::enableDesktop, Step::started), "Enabling desktop..."},
        {"ap on started", step(Operation::accessPointOn, Step::started), "Turning on Access Point..."},
        {"ap off started", step(Operation::accessPointOff, Step::started), "Turning off Access Point..."},
        {"ap credentials started", step(Operation::accessPointCredentials, Step::started),
         "Changing Access Point credentials..."},
        {"home started", step(Operation::homeWifi, Step::started), "Setting up home Wi-Fi..."},
        {"online started", step(Operation::goOnline, Step::started), "Putting Korvo online..."},
        {"restart started", step(Operation::restartSbc, Step::started), "Restarting SBC..."},
        {"shutdown started", step(Operation::shutdownSbc, Step::started), "Shutting down SBC..."},
        {"kill done", step(Operation::killLinGuider, Step::done),
         "Lin Guider killed. Press Start Lin Guider to run it again"},
        {"desktop done", step(Operation::enableDesktop, Step::done), "Desktop enabled, SBC is rebooting"},
        {"ap on done", step(Operation::accessPointOn, Step::done), "Korvo is rebooting as its own Wi-Fi"},
        {"restart done", step(Operation::restartSbc, Step::done), "Restart command sent successfully"},
        {"ssh failed", step(Operation::reconnectSsh, Step::failed, remote), "SSH not connected: Permission denied"},
        {"usb failed", step(Operation::checkUsb, Step::failed, remote),
         "Error checking USB devices: Permission denied"},
        {"kill failed", step(Operation::killLinGuider, Step::failed, remote),
         "Lin Guider kill failed: Permission denied"},
        {"lean failed", step(Operation::disableDesktop, Step::failed, remote),
         "Error disabling desktop: Permission denied"},
        {"ap on failed", step(Operation::accessPointOn, Step::failed, remote),
         "Error enabling Access Point: Permission denied"},
        {"ap off failed", step(Operation::accessPointOff, Step::failed, remote),
         "Error disabling Access Point: Permission denied"},
        {"ap credentials failed", step(Operation::accessPointCredentials, Step::failed, remote),
         "Error changing Access Point credentials: Permission denied"},
        {"home failed", step(Operation::homeWifi, Step::failed, remote),
         "Error setting up home Wi-Fi: Permission denied"},
        {"software failed", step(Operation::softwareUpdate, Step::failed, remote),
         "Software update failed: Permission denied"},
        {"restart failed", step(Operation::restartSbc, Step::failed, remote),
         "Error sending restart command: Permission denied"},
        {"list failed", step(Operation::listFiles, Step::failed, remote), "Error loading files: Permission denied"},
        {"delete failed", step(Operation::deleteFiles, Step::failed, remote),
         "Failed to delete files: Permission denied"},
        {"schedule failed, no reason shown", step(Operation::piSchedule, Step::failed, remote),
         "Could not set the Pi schedule"},
        {"ap on board", refusal(Operation::accessPointOn, MaintenanceRefusal::boardUnsupported),
         "Unknown SBC type. Cannot turn on Access Point."},
        {"ap off board", refusal(Operation::accessPointOff, MaintenanceRefusal::boardUnsupported),
         "Unknown SBC type. Cannot turn off Access Point."},
        {"firmware running", refusal(Operation::firmwareUpdate, MaintenanceRefusal::alreadyRunning),
         "A firmware update is already running"},
        {"software running", refusal(Operation::softwareUpdate, MaintenanceRefusal::alreadyRunning),
         "A software update is already running"},
        {"sbc unreachable", refusal(Operation::shutdownSbc, MaintenanceRefusal::sbcUnreachable),
         "Not connected to the SBC. Connect Lin Guider or SSH first."},
        {"nothing to delete", refusal(Operation::deleteFiles, MaintenanceRefusal::noFiles), "No files to delete"},
        {"nothing to download", refusal(Operation::downloadFiles, MaintenanceRefusal::noFiles), "No files to download"},
        {"ssh connected", SshReconnectNotice{true}, "SSH connected"},
        {"no usb devices", UsbDevicesNotice{0}, "No USB devices found"},
        {"usb devices", UsbDevicesNotice{3}, "Found 3 USB devices"},
        {"firmware known", InstalledVersionNotice{Operation::firmwareUpdate, QStringLiteral("4.10")},
         "Mount firmware v4.10; firmware is not installed from the app yet"},
        {"firmware unknown", InstalledVersionNotice{Operation::firmwareUpdate, std::nullopt},
         "Mount firmware version unknown; firmware is not installed from the app yet"},
        {"software unknown", InstalledVersionNotice{Operation::softwareUpdate, std::nullopt},
         "Lin Guider unknown is installed; updates are not installed from the app yet"},
        {"all deleted", PhotosDeletedNotice{true}, "All photos deleted"},
        {"one downloaded", PhotosDownloadedNotice{1, QStringLiteral("/tmp/a.zip")}, "Downloaded 1 photo to /tmp/a.zip"},
        {"some downloaded", PhotosDownloadedNotice{4, QStringLiteral("/tmp/b.zip")},
         "Downloaded 4 photos to /tmp/b.zip"},
    };
    // EXPECT lets the loop go on after a wrong row, so one run reports all the texts that differ.
    for (const Case& c : cases)
        EXPECT_EQ(MaintenanceMessages::text(c.notice).toStdString(), c.words.toStdString()) << c.label;
}

// Raises one notice while a MaintenanceMessages object exists and one after it is gone. The first
// must come out as one status line and the second must leave no trace.
TEST(MaintenanceMessages, ARaisedNoticeShowsForTheDefaultTimeWhileAWorderLives) {
    // Declared outside the block, so it outlives the MaintenanceMessages object and is still
    // listening when the second notice is raised.
    StatusLineRecorder status;
    {
        // No method is called on this object. Its existence is what carries a raised notice to the
        // status line, and the inner block sets where that ends.
        MaintenanceMessages messages;
        // False here and true below give different texts, so the check on the words also tells
        // which of the two notices came through.
        MaintenanceNotices::raise(SshReconnectNotice{false});
    }
    // Raising with nobody left to word the notice must be harmless. A second recorded line would
    // mean that the destroyed object was still connected.
    MaintenanceNotices::raise(SshReconnectNotice{true});
    // ASSERT, because the lines after it index shown[0], which needs an element.
    ASSERT_EQ(status.shown.size(), 1);
    EXPECT_EQ(status.shown[0].text, QStringLiteral("SSH not connected"));
    EXPECT_EQ(status.shown[0].durationMs, DisplaySnackBar::kDefaultDurationMs);
    // A plain notice carries no countdown, which the recorder keeps as an empty optional and not
    // as 0 seconds.
    EXPECT_FALSE(status.shown[0].countdownSeconds.has_value());
}
