#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <variant>

// What the maintenance flows have to tell the observer, as events; the layer that shows messages
// words them (pane/maintenance_messages.h).

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
};

// A flow of the computer panel or of the photo list.
enum class MaintenanceOperation {
    reconnectSsh,
    checkUsb,
    startLinGuider,
    killLinGuider,
    disableDesktop,
    enableDesktop,
    accessPointOn,
    accessPointOff,
    accessPointCredentials,
    homeWifi,
    goOnline,
    softwareUpdate,
    firmwareUpdate,
    restartSbc,
    shutdownSbc,
    piSchedule,
    listFiles,
    deleteFiles,
    downloadFiles,
};

// A flow began, ended well, or failed with the reason: an error's own message, often the remote
// machine's (the Pi schedule's failure has none).
struct MaintenanceStepNotice {
    enum class Step { started, done, failed };
    MaintenanceOperation operation = MaintenanceOperation::reconnectSsh;
    Step step = Step::started;
    QString reason;

    bool operator==(const MaintenanceStepNotice&) const = default;
};

// Why a flow did not start.
enum class MaintenanceRefusal {
    sshDown,          // the computer's shell is not connected
    sshNotReady,      // the photo list waits for the shell's first connection
    boardUnsupported, // not a Raspberry Pi or a Banana Pi
    alreadyRunning,   // the same update runs already
    sbcUnreachable,   // neither the device link nor the shell is up
    alreadyOnline,    // reached through the relay
    notAdmin,         // only admins put a telescope online
    throughRelay,     // the Pi schedule is written on the local networks only
    sameTimes,        // the Pi schedule's off and on times are equal
    guest,            // guests do not see the photos
    noImager,         // no camera whose photos could be listed
    noFiles,          // the list is empty
    badValue,         // a typed value, refused with its own words (the reason)
    accountServer,    // the account server refused, with its message (the reason)
};

struct MaintenanceRefusalNotice {
    MaintenanceOperation operation = MaintenanceOperation::reconnectSsh;
    MaintenanceRefusal refusal = MaintenanceRefusal::sshDown;
    QString reason;

    bool operator==(const MaintenanceRefusalNotice&) const = default;
};

// A reconnect of the shell that ended without an error.
struct SshReconnectNotice {
    bool connected = false;

    bool operator==(const SshReconnectNotice&) const = default;
};

// The USB devices the computer lists.
struct UsbDevicesNotice {
    int count = 0;

    bool operator==(const UsbDevicesNotice&) const = default;
};

// The home network set up; the computer reboots to join it.
struct HomeWifiJoinNotice {
    QString ssid;

    bool operator==(const HomeWifiJoinNotice&) const = default;
};

// What a software or firmware update found installed, none when it is unknown.
struct InstalledVersionNotice {
    MaintenanceOperation operation = MaintenanceOperation::softwareUpdate;
    std::optional<QString> version;

    bool operator==(const InstalledVersionNotice&) const = default;
};

// The online link installed under a name: online, or not yet with the problem it printed, if any.
struct GoOnlineNotice {
    QString name;
    bool online = false;
    QString problem;

    bool operator==(const GoOnlineNotice&) const = default;
};

// The Pi schedule as the device now keeps it.
struct PiScheduleNotice {
    bool enabled = false;
    TimeOfDay off;
    TimeOfDay on;

    bool operator==(const PiScheduleNotice&) const = default;
};

// The photos deleted: all of them (an admin), or the user's own.
struct PhotosDeletedNotice {
    bool all = false;

    bool operator==(const PhotosDeletedNotice&) const = default;
};

struct PhotosDownloadedNotice {
    int count = 0;
    QString path;

    bool operator==(const PhotosDownloadedNotice&) const = default;
};

// A shutdown of the telescope's computer: started, not started because the device could not be
// told, or the shell's command failed with the reason.
struct ShutdownNotice {
    enum class Outcome { started, deviceNotTold, failed };
    Outcome outcome = Outcome::started;
    QString reason;

    bool operator==(const ShutdownNotice&) const = default;
};

using MaintenanceNotice = std::variant<MaintenanceStepNotice, MaintenanceRefusalNotice, SshReconnectNotice,
                                       UsbDevicesNotice, HomeWifiJoinNotice, InstalledVersionNotice, GoOnlineNotice,
                                       PiScheduleNotice, PhotosDeletedNotice, PhotosDownloadedNotice, ShutdownNotice>;

// The notices for the whole process, whichever model raised them.
class MaintenanceNotices : public QObject {
    Q_OBJECT
public:
    static MaintenanceNotices& instance();
    static void raise(const MaintenanceNotice& notice) { emit instance().raised(notice); }
    static void started(MaintenanceOperation operation) {
        raise(MaintenanceStepNotice{operation, MaintenanceStepNotice::Step::started, {}});
    }
    static void done(MaintenanceOperation operation) {
        raise(MaintenanceStepNotice{operation, MaintenanceStepNotice::Step::done, {}});
    }
    static void failed(MaintenanceOperation operation, const QString& reason) {
        raise(MaintenanceStepNotice{operation, MaintenanceStepNotice::Step::failed, reason});
    }
    static void refused(MaintenanceOperation operation, MaintenanceRefusal refusal, const QString& reason = {}) {
        raise(MaintenanceRefusalNotice{operation, refusal, reason});
    }

signals:
    void raised(const MaintenanceNotice& notice);
};
