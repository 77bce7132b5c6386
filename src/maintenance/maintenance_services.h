#pragma once

#include "accounts/online_setup.h"
#include "accounts/setup_link.h"
#include "device/dslr_records.h"
#include "device/vantrel_weather_power.h"
#include "maintenance/device_commands.h"
#include "shell/wifi_scanner.h"
#include "ssh/ssh_command_display.h"
#include "ssh/ssh_commands.h"
#include "ssh/ssh_manager.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class VantrelState;

// What the maintenance panels use of the SSH connection to the telescope's computer. Operations
// fail as the connection does (SSHException); connect and reconnect answer false instead.
class MaintenanceShell : public QObject {
    Q_OBJECT
public:
    ~MaintenanceShell() override = default;

    virtual bool isConnected() const = 0;
    virtual bool isConnecting() const = 0;
    virtual BoardType boardType() const = 0;
    // A viewer without an administrator's account may not use the shell.
    virtual bool shellAllowed() const = 0;
    virtual QCoro::Task<bool> connect() = 0;
    virtual QCoro::Task<bool> reconnect() = 0;
    // Runs one command on its own channel; the terminal and the log show display's text.
    virtual QCoro::Task<QString> executeCommand(QString command, CommandDisplay display, bool showOutput) = 0;
    // The same, its output read as bytes and not shown: file names are in no particular encoding.
    virtual QCoro::Task<QByteArray> executeCommandBytes(QString command, CommandDisplay display) = 0;
    virtual QCoro::Task<QString> runBeforeConnectionDrops(QString command) = 0;
    // Copies a file of the telescope's computer to this one; localPath appears only when whole.
    virtual QCoro::Task<> downloadFile(QString remotePath, QString localPath) = 0;
    virtual QCoro::Task<> notifyMountPiOff() = 0;
    virtual QCoro::Task<> saveRelayKey() = 0;
    // A line typed into the interactive shell.
    virtual void sendCommand(const QString& text) = 0;
    virtual QString terminalText() const = 0;
    virtual void onTerminalScrolled(TerminalScrollMetrics metrics) = 0;
    virtual void attachTerminalView(TerminalScrollView* view) = 0;
    virtual void detachTerminalView(TerminalScrollView* view) = 0;

Q_SIGNALS:
    void connectionState(bool connected);
    void terminalOutput(const QString& text);
};

// What they use of the device client. state() is nullptr without a client; operations then fail
// with std::exception as the client's instance() does.
class MaintenanceDevice {
public:
    virtual ~MaintenanceDevice() = default;

    virtual VantrelState* state() const = 0;
    virtual bool isConnected() const = 0;
    // The device's address, or "relay:" and a setup id.
    virtual QString host() const = 0;
    virtual bool isOnRelay() const = 0;
    // This application holds control of the connected device.
    virtual bool controlsDevice() const = 0;
    virtual bool requireControl(const QString& action) = 0;
    virtual QCoro::Task<> resetForLinGuiderRestart() = 0;
    virtual QCoro::Task<> reconnectAfterLinGuiderRestart() = 0;
    virtual QCoro::Task<bool> powerOffPi() = 0;
    virtual bool canWritePiSchedule() const = 0;
    virtual QCoro::Task<std::optional<PiPowerSchedule>> queryPiSchedule() = 0;
    virtual QCoro::Task<std::optional<PiPowerSchedule>> setPiSchedule(bool enabled, int offHour, int offMinute,
                                                                      int onHour, int onMinute) = 0;
    virtual QCoro::Task<std::optional<DslrRawFlush>> flushDSLRRaw() = 0;
    virtual QCoro::Task<bool> startDslrLiveView() = 0;
};

// What they use of the account store and the online setups. Failures are AccountException.
class MaintenanceAccounts {
public:
    virtual ~MaintenanceAccounts() = default;

    virtual QCoro::Task<> load() = 0;
    virtual bool isSignedIn() const = 0;
    virtual QString username() const = 0;
    virtual bool isAdmin() const = 0;
    // Opens the sign-in dialog; true once an account is signed in.
    virtual QCoro::Task<bool> signIn() = 0;
    virtual QCoro::Task<QList<OnlineSetup>> listSetups() = 0;
    virtual QCoro::Task<SetupLink> createSetup(QString name) = 0;
    virtual QCoro::Task<SetupLink> newToken(QString setupId) = 0;
    virtual QString serverBaseUrl() const = 0;
};

struct MaintenanceServices {
    std::shared_ptr<MaintenanceShell> shell;
    std::shared_ptr<MaintenanceDevice> device;
    std::shared_ptr<MaintenanceAccounts> accounts;
    DeviceCommands commands;
    // The latest Wi-Fi scan of this machine.
    std::function<QList<ScannedAccessPoint>()> scannedAccessPoints;
    // Ends the application (the power panel's exit).
    std::function<void()> exitApplication;
    // A script's text by its asset path; none when missing.
    std::function<std::optional<QString>(const QString& assetPath)> readAsset;
};

// The application's: the process-wide SSH manager, device client and account store.
MaintenanceServices appMaintenanceServices();

// A guest has no user name or one that begins "guest_": no photos, no terminal.
bool isGuestUser(const QString& username);
