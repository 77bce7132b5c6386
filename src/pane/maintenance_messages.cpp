/*
 * Turns each maintenance notice into the sentence shown on the status line. A raised notice
 * reaches show through the signal connection, show asks text for the words, and text visits the
 * variant and hands the notice to the function for its type. Step and refusal notices are worded
 * by operation; the other types carry results of their own, such as a count, a network name or a
 * version. A case without words gives an empty string, which show passes on like any other text.
 * Nothing is kept between notices, so each sentence depends on its notice alone.
 */
#include "pane/maintenance_messages.h"

#include "maintenance/computer_panel_model.h"
#include "platform/display_snack_bar.h"
#include "platform/formats.h"

namespace {

using Operation = MaintenanceOperation;

// Puts the text between double quotes and escapes nothing inside it; an empty text gives a bare
// pair of quotes.
QString quoted(const QString& text) {
    return u'"' + text + u'"';
}

// Operations without a case here start silently: softwareUpdate, firmwareUpdate, piSchedule,
// listFiles, deleteFiles and downloadFiles give an empty string.
QString startedText(Operation operation) {
    switch (operation) {
    case Operation::reconnectSsh:
        return QStringLiteral("Reconnecting SSH...");
    case Operation::checkUsb:
        return QStringLiteral("Checking USB devices...");
    case Operation::startLinGuider:
        return QStringLiteral("Starting Lin Guider...");
    case Operation::killLinGuider:
        return QStringLiteral("Killing Lin Guider...");
    case Operation::disableDesktop:
        return QStringLiteral("Disabling desktop...");
    case Operation::enableDesktop:
        return QStringLiteral("Enabling desktop...");
    case Operation::accessPointOn:
        return QStringLiteral("Turning on Access Point...");
    case Operation::accessPointOff:
        return QStringLiteral("Turning off Access Point...");
    case Operation::accessPointCredentials:
        return QStringLiteral("Changing Access Point credentials...");
    case Operation::homeWifi:
        return QStringLiteral("Setting up home Wi-Fi...");
    case Operation::goOnline:
        return QStringLiteral("Putting Korvo online...");
    case Operation::restartSbc:
        return QStringLiteral("Restarting SBC...");
    case Operation::shutdownSbc:
        return QStringLiteral("Shutting down SBC...");
    default:
        break;
    }
    return {};
}

// Covers the operations whose success needs no data. Those that end with a result, such as a USB
// count, the joined Wi-Fi or the photos' path, give an empty string here and get their words from
// the notice types further down.
QString doneText(Operation operation) {
    switch (operation) {
    case Operation::startLinGuider:
        return QStringLiteral("Lin Guider started");
    case Operation::killLinGuider:
        return QStringLiteral("Lin Guider killed. Press Start Lin Guider to run it again");
    case Operation::disableDesktop:
        return QStringLiteral("Desktop disabled, SBC is rebooting");
    case Operation::enableDesktop:
        return QStringLiteral("Desktop enabled, SBC is rebooting");
    case Operation::accessPointOn:
        return QStringLiteral("Korvo is rebooting as its own Wi-Fi");
    case Operation::accessPointOff:
        return QStringLiteral("Korvo is rebooting to join the saved home Wi-Fi");
    case Operation::accessPointCredentials:
        return QStringLiteral("Access Point credentials changed, SBC is rebooting");
    case Operation::restartSbc:
        return QStringLiteral("Restart command sent successfully");
    default:
        break;
    }
    return {};
}

// What comes before the reason of a failure.
QString failedPrefix(Operation operation) {
    switch (operation) {
    case Operation::reconnectSsh:
        return QStringLiteral("SSH not connected: ");
    case Operation::checkUsb:
        return QStringLiteral("Error checking USB devices: ");
    case Operation::startLinGuider:
        return QStringLiteral("Lin Guider start failed: ");
    case Operation::killLinGuider:
        return QStringLiteral("Lin Guider kill failed: ");
    case Operation::disableDesktop:
        return QStringLiteral("Error disabling desktop: ");
    case Operation::enableDesktop:
        return QStringLiteral("Error enabling desktop: ");
    case Operation::accessPointOn:
        return QStringLiteral("Error enabling Access Point: ");
    case Operation::accessPointOff:
        return QStringLiteral("Error disabling Access Point: ");
    case Operation::accessPointCredentials:
        return QStringLiteral("Error changing Access Point credentials: ");
    case Operation::homeWifi:
        return QStringLiteral("Error setting up home Wi-Fi: ");
    case Operation::goOnline:
        return QStringLiteral("Error going online: ");
    case Operation::softwareUpdate:
        return QStringLiteral("Software update failed: ");
    case Operation::restartSbc:
        return QStringLiteral("Error sending restart command: ");
    case Operation::shutdownSbc:
        return QStringLiteral("Error sending shutdown command: ");
    case Operation::listFiles:
        return QStringLiteral("Error loading files: ");
    case Operation::deleteFiles:
        return QStringLiteral("Failed to delete files: ");
    case Operation::downloadFiles:
        return QStringLiteral("Failed to download files: ");
    // firmwareUpdate lands here, so stepText would show its reason with nothing before it.
    // piSchedule has no prefix either, but stepText answers for it before asking.
    default:
        break;
    }
    return {};
}

// Words the three steps an operation goes through. Only the failed step uses the reason, joined
// straight on because the prefixes end in a colon and a space.
QString stepText(const MaintenanceStepNotice& notice) {
    using Step = MaintenanceStepNotice::Step;
    switch (notice.step) {
    case Step::started:
        return startedText(notice.operation);
    case Step::done:
        return doneText(notice.operation);
    case Step::failed:
        // This failure is a whole sentence of its own and drops the reason, so it must be tested
        // before the prefix is used.
        if (notice.operation == Operation::piSchedule) return QStringLiteral("Could not set the Pi schedule");
        return failedPrefix(notice.operation) + notice.reason;
    }
    // Reached only by a step value outside the cases above. With no default in the switch, a
    // compiler that checks enum switches can point out a newly added step.
    return {};
}

// The refusal for an unsupported board, worded by operation. An operation that starts to raise
// boardUnsupported needs a case here, or its refusal comes out empty.
QString boardRefusal(Operation operation) {
    switch (operation) {
    case Operation::disableDesktop:
    case Operation::enableDesktop:
        return QStringLiteral("Desktop settings are only supported on Raspberry Pi and Banana Pi.");
    case Operation::accessPointOn:
        return QStringLiteral("Unknown SBC type. Cannot turn on Access Point.");
    case Operation::accessPointOff:
        return QStringLiteral("Unknown SBC type. Cannot turn off Access Point.");
    case Operation::homeWifi:
        return QStringLiteral("Home Wi-Fi is only supported on Raspberry Pi and Banana Pi.");
    case Operation::goOnline:
        return QStringLiteral("Going online is only supported on Raspberry Pi and Banana Pi.");
    default:
        break;
    }
    return {};
}

// Most refusals have one fixed sentence. The operation matters only for boardUnsupported,
// alreadyRunning and noFiles, and the notice's reason is read only for badValue and accountServer.
QString refusalText(const MaintenanceRefusalNotice& notice) {
    switch (notice.refusal) {
    case MaintenanceRefusal::sshDown:
        return QStringLiteral("SSH not connected. Please refresh SSH settings first.");
    case MaintenanceRefusal::sshNotReady:
        return QStringLiteral("SSH not connected. Please wait for connection...");
    case MaintenanceRefusal::boardUnsupported:
        return boardRefusal(notice.operation);
    // Only firmwareUpdate is told apart; an alreadyRunning refusal of another operation speaks of
    // a software update.
    case MaintenanceRefusal::alreadyRunning:
        return notice.operation == Operation::firmwareUpdate ? QStringLiteral("A firmware update is already running")
                                                             : QStringLiteral("A software update is already running");
    case MaintenanceRefusal::sbcUnreachable:
        return QStringLiteral("Not connected to the SBC. Connect Lin Guider or SSH first.");
    case MaintenanceRefusal::alreadyOnline:
        return QStringLiteral("This Korvo is online already. Go Online works on the home network or its own Wi-Fi.");
    case MaintenanceRefusal::notAdmin:
        return QStringLiteral("Only Korvo admins can put a telescope online - ask one to link this Korvo.");
    case MaintenanceRefusal::throughRelay:
        return QStringLiteral("Set the schedule on Home or AP Wi-Fi, not through the VPS");
    case MaintenanceRefusal::sameTimes:
        return QStringLiteral("Off and on times cannot be the same");
    case MaintenanceRefusal::guest:
        return QStringLiteral("Guests cannot list or delete photos. Sign in with your account first.");
    case MaintenanceRefusal::noImager:
        return QStringLiteral("Connect a CCD or DSLR to download files");
    // deleteFiles has its own wording, and every other operation is answered as a download.
    case MaintenanceRefusal::noFiles:
        return notice.operation == Operation::deleteFiles ? QStringLiteral("No files to delete")
                                                          : QStringLiteral("No files to download");
    // The reason is the whole message here, so whoever raises badValue must supply a full
    // sentence; an empty reason gives an empty text.
    case MaintenanceRefusal::badValue:
        return notice.reason;
    case MaintenanceRefusal::accountServer:
        return QStringLiteral("Could not go online: ") + notice.reason;
    }
    return {};
}

// Tells only whether the connection came up. A failure with a reason is worded by stepText, and
// the done step of reconnectSsh has no text, so the two do not repeat each other.
QString sshReconnectText(const SshReconnectNotice& notice) {
    return notice.connected ? QStringLiteral("SSH connected") : QStringLiteral("SSH not connected");
}

QString usbDevicesText(const UsbDevicesNotice& notice) {
    // Zero gets its own sentence instead of being put into the count below.
    if (notice.count == 0) return QStringLiteral("No USB devices found");
    return QStringLiteral("Found %1 USB devices").arg(notice.count);
}

// The name is joined in with + and not through arg, so a network name holding something like %1
// stays as it is.
QString homeWifiJoinText(const HomeWifiJoinNotice& notice) {
    return QStringLiteral("Korvo is rebooting to join ") + quoted(notice.ssid) +
           QStringLiteral(". Put your phone on ") + quoted(notice.ssid) +
           QStringLiteral(" too; Korvo appears on the connect screen in about a minute. If it cannot join, its own "
                          "Wi-Fi comes back after about 2 minutes.");
}

QString installedVersionText(const InstalledVersionNotice& notice) {
    if (notice.operation == Operation::firmwareUpdate)
        return QStringLiteral("Mount firmware ") +
               (notice.version ? QStringLiteral("v") + *notice.version : QStringLiteral("version unknown")) +
               QStringLiteral("; firmware is not installed from the app yet");
    return QStringLiteral("Lin Guider ") + notice.version.value_or(QStringLiteral("unknown")) +
           QStringLiteral(" is installed; updates are not installed from the app yet");
}

// The order of the tests matters: being online wins even if a problem is also set, a problem is
// shown next, and with neither the text says that it keeps trying.
QString goOnlineText(const GoOnlineNotice& notice) {
    if (notice.online)
        return quoted(notice.name) + QStringLiteral(" is online. Pick it on the connect screen from anywhere.");
    if (!notice.problem.isEmpty())
        return quoted(notice.name) + QStringLiteral(" is set up but not online: ") + notice.problem;
    return quoted(notice.name) + QStringLiteral(" is set up but not online yet; it keeps trying on its own.");
}

QString piScheduleText(const PiScheduleNotice& notice) {
    // A disarmed schedule returns before off and on are read, so their values do not matter then.
    if (!notice.enabled) return QStringLiteral("Pi schedule disarmed");
    return QStringLiteral("Pi off at ") + formatHm(notice.off) + QStringLiteral(", on at ") + formatHm(notice.on);
}

QString photosDeletedText(const PhotosDeletedNotice& notice) {
    return notice.all ? QStringLiteral("All photos deleted") : QStringLiteral("Your photos were deleted");
}

// Both values go into a single arg call, which fills the two places in one pass. With two chained
// calls, a %2 inside the first value would be taken for a place to fill.
QString photosDownloadedText(const PhotosDownloadedNotice& notice) {
    return QStringLiteral("Downloaded %1 to %2").arg(countOf(notice.count, "photo", "photos"), notice.path);
}

// Only the failed outcome has a reason to show. It borrows the prefix that stepText uses for
// shutdownSbc, so both ways of reporting that failure read alike.
QString shutdownText(const ShutdownNotice& notice) {
    switch (notice.outcome) {
    case ShutdownNotice::Outcome::started:
        return QStringLiteral("Shutdown started — mount keeps power ~30s");
    case ShutdownNotice::Outcome::deviceNotTold:
        return QStringLiteral("Could not tell the mount to shut down the SBC");
    case ShutdownNotice::Outcome::failed:
        return failedPrefix(Operation::shutdownSbc) + notice.reason;
    }
    return {};
}

// Inherits the call operators of all the lambdas given to it, so that std::visit can pick one by
// the notice's type through overload resolution.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
// Lets Overloaded{...} work out its base types from the lambdas, whose types cannot be written by
// name.
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

// The connection has this object as its context, so it ends with the object. Each living instance
// makes its own connection, so a second one would show every notice twice.
MaintenanceMessages::MaintenanceMessages(QObject* parent) : QObject(parent) {
    connect(&MaintenanceNotices::instance(), &MaintenanceNotices::raised, this, &MaintenanceMessages::show);
}

// The lambdas name their types and there is no catch-all, so a new type in the variant stops this
// from compiling until it gets a lambda here. Being static, it gives the words without showing
// them.
QString MaintenanceMessages::text(const MaintenanceNotice& notice) {
    return std::visit(Overloaded{
                          [](const MaintenanceStepNotice& step) { return stepText(step); },
                          [](const MaintenanceRefusalNotice& refusal) { return refusalText(refusal); },
                          [](const SshReconnectNotice& ssh) { return sshReconnectText(ssh); },
                          [](const UsbDevicesNotice& usb) { return usbDevicesText(usb); },
                          [](const HomeWifiJoinNotice& join) { return homeWifiJoinText(join); },
                          [](const InstalledVersionNotice& version) { return installedVersionText(version); },
                          [](const GoOnlineNotice& online) { return goOnlineText(online); },
                          [](const PiScheduleNotice& schedule) { return piScheduleText(schedule); },
                          [](const PhotosDeletedNotice& deleted) { return photosDeletedText(deleted); },
                          [](const PhotosDownloadedNotice& downloaded) { return photosDownloadedText(downloaded); },
                          [](const ShutdownNotice& shutdown) { return shutdownText(shutdown); },
                      },
                      notice);
}

// Hands on whatever text returns; empty strings are not held back here.
void MaintenanceMessages::show(const MaintenanceNotice& notice) {
    DisplaySnackBar::show(text(notice));
}
