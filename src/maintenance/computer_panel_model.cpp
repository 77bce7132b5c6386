/*
 * Drives the computer panel. It follows two links, the device link and SSH, describes the panel as
 * a list of cards and runs the operation behind a tapped card. State arrives through the
 * subscriptions that open makes and close drops; cards builds the list from the fields, and
 * tapCard checks the tap against that list before it starts a coroutine. The operations mostly
 * refuse or confirm first, await the work, turn an exception into text and raise a notice. The
 * panel may close or be destroyed during an await, so AliveGuard and _shown are asked before its
 * fields are written again.
 */
#include "maintenance/computer_panel_model.h"

#include "accounts/dialog_service.h"
#include "device/vantrel_state.h"
#include "maintenance/shutdown_outcome.h"
#include "maintenance/task_within.h"
#include "platform/debug_log.h"

#include <utility>

namespace {

using Operation = MaintenanceOperation;

// Copies the message, read as UTF-8, out of the exception, so that the text can still be used
// after the catch block has ended.
QString computerErrorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

} // namespace

// Pads both parts with zeros to two decimal digits: hour 7 and minute 5 give 07:05. The range is
// not checked here.
QString formatHm(TimeOfDay time) {
    return QStringLiteral("%1:%2").arg(time.hour, 2, 10, QLatin1Char('0')).arg(time.minute, 2, 10, QLatin1Char('0'));
}

// _scripts is built from the member _services because the parameter has been moved from by then.
// This needs _services to be declared before _scripts, as members are initialized in the order of
// their declaration.
ComputerPanelModel::ComputerPanelModel(MaintenanceServices services, QObject* parent)
    : ChangeNotifier(parent), _services(std::move(services)),
      _scripts(_services.shell, _services.commands, _services.readAsset) {}

// Does nothing more if the panel was closed before; otherwise it drops the subscriptions while the
// object is still whole.
ComputerPanelModel::~ComputerPanelModel() {
    close();
}

void ComputerPanelModel::open() {
    if (_shown) return;
    // Has to come before the updates below, since updateFromVantrelState and updateSBCTypeDisplay
    // return at once while the panel is not shown.
    _shown = true;
    if (VantrelState* state = _services.device->state()) {
        _state = state;
        _stateConnection = state->onConcerns(VantrelConcerns(VantrelConcern::connection) | VantrelConcern::mount |
                                                 VantrelConcern::computer,
                                             this, &ComputerPanelModel::updateFromVantrelState);
        // Opening connects below: only a link that comes back while the panel is open connects again.
        _deviceLinkUp = _services.device->isConnected();
        // Fills the fields from the present state without waiting for a change to be reported.
        updateFromVantrelState();
    } else {
        addDebugMessage(QStringLiteral("Error initializing VantrelState: the device client is not initialized"));
    }
    // Read once here, then kept up to date by the signal. cards works from this field, while the
    // operations that need SSH ask the shell itself.
    _sshUp = _services.shell->isConnected();
    _sshConnection = connect(_services.shell.get(), &MaintenanceShell::connectionState, this, [this](bool connected) {
        if (!_shown) return;
        _sshUp = connected;
        updateSBCTypeDisplay();
        notify();
    });
    // Not awaited: the panel is usable while the link is being made, and the result arrives
    // through the signal and a later notify.
    autoConnectSSH();
    _apField.clear();
    notify();
}

// A second call does nothing, so the destructor may call it after the view has. Operations already
// waiting are not cancelled; when they resume they find _shown false, unless the panel has been
// opened again by then. The subscriptions must go, or a later open would add a second pair.
void ComputerPanelModel::close() {
    if (!_shown) return;
    _shown = false;
    disconnect(_stateConnection);
    disconnect(_sshConnection);
    _apField.clear();
    _homeField.clear();
    _nameField.clear();
}

QCoro::Task<> ComputerPanelModel::autoConnectSSH() {
    MaintenanceShell& shell = *_services.shell;
    // Both open and a returning device link call this, so an attempt that is still running must
    // not be joined by another.
    if (shell.isConnected() || shell.isConnecting()) co_return;
    addDebugMessage(QStringLiteral("ComputerView: Auto-connecting SSH..."));
    AliveGuard alive(this);
    std::optional<QString> failure;
    bool connected = false;
    try {
        connected = co_await shell.connect();
    } catch (const std::exception& error) {
        failure = computerErrorText(error);
    }
    // This branch comes before the test of alive because it uses nothing but the local text and
    // the log, and so works even when the panel is gone.
    if (failure) {
        addDebugMessage(QStringLiteral("ComputerView: Auto-connect SSH failed: ") + *failure);
        co_return;
    }
    if (!alive || !_shown) co_return;
    updateSBCTypeDisplay();
    // connect can also end without an exception and still report no link, which is logged apart
    // from a failure.
    if (!connected) addDebugMessage(QStringLiteral("ComputerView: Auto-connect SSH did not connect"));
    notify();
}

void ComputerPanelModel::updateFromVantrelState() {
    if (!_shown || !_state) return;
    _connectionName = _state->getConnectionDisplayName();
    // Stores the new link state and keeps the old one, so that a change can be told from a
    // repeated report. Down to up with SSH down starts a connection; up to up does not. open sets
    // the field beforehand, so its own first update does not count as a return of the link.
    const bool linkWasUp = std::exchange(_deviceLinkUp, _services.device->isConnected());
    // The telescope's computer back after a restart: the SSH link it ended is taken up again.
    if (_deviceLinkUp && !linkWasUp && !_services.shell->isConnected()) autoConnectSSH();
    const QString host = _services.device->host();
    _host = host.isEmpty() ? QStringLiteral("Unknown") : host;
    _mountFirmwareVersion = _state->mountFirmwareVersion();
    updateSBCTypeDisplay();
    // The schedule is loaded at the first update that finds the device link up. The flag is set
    // before the call, so an update that arrives while the answer is pending does not ask again;
    // close leaves it set, so reopening does not load anew.
    if (_deviceLinkUp && !_scheduleLoaded) {
        _scheduleLoaded = true;
        loadPiSchedule();
    }
    notify();
}

// Called after connection changes and device updates alike, so it returns early when the board is
// the same. Only a real change is logged and notified.
void ComputerPanelModel::updateSBCTypeDisplay() {
    if (!_shown) return;
    const BoardType board = _services.shell->boardType();
    if (board == _boardType) return;
    addDebugMessage(QStringLiteral("SBC type display updated: ") + boardTypeName(_boardType) + QStringLiteral(" -> ") +
                    boardTypeName(board));
    _boardType = board;
    notify();
}

QString ComputerPanelModel::boardTypeText() const {
    switch (_boardType) {
    case BoardType::raspberryPi:
        return QStringLiteral("Raspberry Pi");
    case BoardType::bananaPi:
        return QStringLiteral("Banana Pi");
    case BoardType::unknown:
        break;
    }
    return boardTypeName(_boardType);
}

// setDesktop and runNetworkSwitch refuse to run their scripts on a board for which this is false.
bool ComputerPanelModel::boardSupported() const {
    return _boardType == BoardType::raspberryPi || _boardType == BoardType::bananaPi;
}

// Spreads the hue from blue towards red: index 0 gives 215 degrees, index 15 gives (1 - 15 / 17) *
// 215, about 25 degrees, an orange. The index has to stay between 0 and 17, since beyond that the
// hue would be negative. The 17.0 keeps the division from being done in integers.
QColor ComputerPanelModel::commandColor(int index) {
    return QColor::fromHsvF(float((1.0 - index / 17.0) * 215.0 / 360.0), 0.7f, 1.0f, 1.0f);
}

// Builds the whole list anew from the fields at each call and changes nothing, so a field that
// alters a card has to be followed by notify for the view to see it.
QList<ComputerCard> ComputerPanelModel::cards() const {
    const bool banana = _boardType == BoardType::bananaPi;
    QList<ComputerCard> cards(kCardCount);
    // Writes title, subtitle and the enabled mark, the last from the SSH state. The busy mark is
    // left alone and set separately.
    const auto set = [&](int index, QString title, QString subtitle) {
        cards[index].title = std::move(title);
        cards[index].subtitle = std::move(subtitle);
        cards[index].enabled = _sshUp;
    };
    set(reconnectSsh, QStringLiteral("Reconnect SSH"), QStringLiteral("Auto-detect SBC type and reconnect"));
    set(checkUsb, QStringLiteral("Check USB Devices"), QStringLiteral("List all connected USB devices"));
    set(killLinGuiderCard, QStringLiteral("Kill Lin Guider"),
        QStringLiteral("Force stop a stuck Lin Guider, it stays stopped"));
    set(startLinGuiderCard, QStringLiteral("Start Lin Guider"),
        QStringLiteral("Start Lin Guider and reconnect the app"));
    set(disableDesktop, QStringLiteral("Disable Desktop"),
        banana ? QStringLiteral("No desktop, most RAM free")
               : QStringLiteral("No desktop, minimum GPU memory, most RAM free"));
    set(enableDesktop, QStringLiteral("Enable Desktop"),
        banana ? QStringLiteral("Desktop back as before") : QStringLiteral("Desktop and previous GPU memory back"));
    set(accessPointOn, QStringLiteral("Turn On Access Point"), QStringLiteral("Enable WiFi hotspot"));
    set(accessPointOff, QStringLiteral("Turn Off Access Point"), QStringLiteral("Disable WiFi hotspot"));

    // One card serves as the button for all steps of the entry, so its title names what the next
    // tap does and its subtitle shows what has been entered so far.
    switch (_apStep) {
    case ApConfigStep::idle:
        set(accessPointCredentials, QStringLiteral("Change AP WiFi Credentials"),
            QStringLiteral("Set custom SSID and Password for AP mode"));
        break;
    case ApConfigStep::enteringSsid:
        set(accessPointCredentials, QStringLiteral("Next (Enter Password)"),
            QStringLiteral("Current SSID: ") + (_apField.isEmpty() ? QStringLiteral("...") : _apField));
        break;
    // The password appears as one star per character, so eight characters give eight stars; the
    // text itself does not reach the card.
    case ApConfigStep::enteringPassword:
        set(accessPointCredentials, QStringLiteral("Apply Credentials"),
            QStringLiteral("SSID: ") + _apSsid + QStringLiteral(", Password: ") + QString(_apPassword.size(), u'*'));
        break;
    }
    switch (_homeStep) {
    case HomeWifiStep::idle:
        set(homeWifi, QStringLiteral("Join Home Wi-Fi"),
            QStringLiteral("Connect trough your router; falls back to AP if unreachable"));
        break;
    case HomeWifiStep::enteringSsid:
        set(homeWifi, QStringLiteral("Next (Enter Password)"),
            QStringLiteral("Korvo reboots, joins this network and announces itself"));
        break;
    case HomeWifiStep::enteringPassword:
        set(homeWifi, QStringLiteral("Join"), QStringLiteral("Wi-Fi: ") + _homeSsid);
        break;
    }
    switch (_onlineStep) {
    case GoOnlineStep::idle:
        set(goOnlineCard, QStringLiteral("Go Online"),
            QStringLiteral("Reach this Korvo from anywhere; needs home Wi-Fi with internet"));
        break;
    case GoOnlineStep::naming: {
        // A note about an existing link takes the place of the general explanation.
        const std::optional<QString> note = goOnlineLinkedNote();
        set(goOnlineCard, QStringLiteral("Go Online"),
            note ? *note + QStringLiteral("\nNeeds home Wi-Fi with internet.")
                 : QStringLiteral("Korvo downloads its online link and appears on the connect screen. Needs home Wi-Fi "
                                  "with internet."));
        break;
    }
    case GoOnlineStep::relinkConfirm:
        set(goOnlineCard, QStringLiteral("Link again"), QStringLiteral("Needs home Wi-Fi with internet."));
        break;
    }
    cards[goOnlineCard].busy = _onlineBusy;

    set(updateSoftware, QStringLiteral("Update software"),
        _softwareUpdateStatus.value_or(
            QStringLiteral("From the account server, or linguider_5.tar.gz on the phone if offline")));
    // Busy follows from the status text being present, so updateLinGuider has to reset the text,
    // not just empty it, to end the mark.
    cards[updateSoftware].busy = _softwareUpdateStatus.has_value();
    // The subtitle is chosen by rank: the step of a running update, then the version the mount has
    // reported, then this general text.
    QString firmware = QStringLiteral("From the account server, or Korvo_v410.bin on the phone if offline");
    if (_firmwareUpdateStep)
        firmware = *_firmwareUpdateStep;
    else if (_mountFirmwareVersion)
        firmware = QStringLiteral("Mount reports v") + *_mountFirmwareVersion +
                   QStringLiteral(" — server or phone if offline");
    set(updateFirmware, QStringLiteral("Update firmware"), firmware);
    cards[updateFirmware].busy = _firmwareUpdateStep.has_value();
    set(powerSchedule, QStringLiteral("Pi schedule"), QStringLiteral("Daily Pi off and on times"));
    cards[powerSchedule].busy = _scheduleSaving;
    set(restartSbc, QStringLiteral("Restart SBC"), QStringLiteral("Reboot the SBC system"));
    set(shutdownSbc, QStringLiteral("Shutdown SBC"), QStringLiteral("Mount halt + SSH backup"));

    // These two lines must come after the set calls, which write the SSH state to enabled.
    // Reconnecting has to be possible with SSH down, and a shutdown can go over either link.
    cards[reconnectSsh].enabled = true;
    cards[shutdownSbc].enabled = _deviceLinkUp || _sshUp;
    return cards;
}

void ComputerPanelModel::tapCard(int index) {
    // The range is tested first because the list is indexed right after it. The cards are built
    // afresh, so a tap on a card drawn before the link dropped is ignored. Busy is not looked at:
    // updateLinGuider, for one, refuses a second run by its own flag.
    if (index < 0 || index >= kCardCount || !cards()[index].enabled) return;
    // The coroutines started here are not awaited, so the caller learns nothing of their outcome;
    // that is reported by notices.
    switch (Card(index)) {
    case reconnectSsh:
        reconnectSSH();
        return;
    case checkUsb:
        checkUSBDevices();
        return;
    case killLinGuiderCard:
        killLinGuider();
        return;
    case startLinGuiderCard:
        startLinGuider();
        return;
    case disableDesktop:
        setDesktop(true);
        return;
    case enableDesktop:
        setDesktop(false);
        return;
    case accessPointOn:
        turnOnAccessPoint();
        return;
    case accessPointOff:
        turnOffAccessPoint();
        return;
    case accessPointCredentials:
        handleApConfigButtonPress();
        return;
    case homeWifi:
        handleHomeWifiButtonPress();
        return;
    case goOnlineCard:
        goOnline();
        return;
    case updateSoftware:
        updateLinGuider();
        return;
    case updateFirmware:
        updateMountFirmware();
        return;
    case powerSchedule:
        return; // its chips and toggle act, not the card
    case restartSbc:
        restartRaspberryPi();
        return;
    case shutdownSbc:
        shutdownRaspberryPi();
        return;
    }
}

// The texts are taken by value and moved into the request, so they live as long as the dialog is
// awaited. The callers go on only when the answer is true, and must then test whether the panel
// still exists.
QCoro::Task<bool> ComputerPanelModel::confirm(QString title, QString message, QString action) {
    ConfirmRequest request{std::move(title), std::move(message), std::move(action)};
    co_return co_await DialogService::instance().confirm(std::move(request));
}

QCoro::Task<> ComputerPanelModel::reconnectSSH() {
    MaintenanceNotices::started(Operation::reconnectSsh);
    AliveGuard alive(this);
    std::optional<QString> failure;
    bool connected = false;
    try {
        connected = co_await _services.shell->reconnect();
    } catch (const std::exception& error) {
        failure = computerErrorText(error);
    }
    // A failure is reported even if the panel has closed in the meantime, since only local values
    // are used. The result of a completed attempt is raised only while the panel is still shown.
    if (failure) {
        MaintenanceNotices::failed(Operation::reconnectSsh, *failure);
        addDebugMessage(QStringLiteral("SSH reconnect error: ") + *failure);
        co_return;
    }
    if (!alive || !_shown) co_return;
    updateSBCTypeDisplay();
    MaintenanceNotices::raise(SshReconnectNotice{connected});
    addDebugMessage(connected ? QStringLiteral("SSH connected") : QStringLiteral("SSH not connected"));
}

QCoro::Task<> ComputerPanelModel::checkUSBDevices() {
    // Asks the shell and not _sshUp, because the field is only as recent as the last signal.
    if (!_services.shell->isConnected()) {
        MaintenanceNotices::refused(Operation::checkUsb, MaintenanceRefusal::sshDown);
        co_return;
    }
    MaintenanceNotices::started(Operation::checkUsb);
    AliveGuard alive(this);
    try {
        const QString command = DeviceCommands::usbDevicesCommand();
        const CommandDisplay display = CommandDisplay::asTyped();
        const QString output = co_await _services.shell->executeCommand(command, display, true);
        // Empty lines are dropped by the split and lines of blanks by the trim below. An output of
        // two devices with a line of spaces between them splits into three parts and counts as 2.
        const QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
        int count = 0;
        for (const QString& line : lines)
            if (!line.trimmed().isEmpty()) ++count;
        if (count != 0) addDebugMessage(QStringLiteral("USB devices: ") + output);
        MaintenanceNotices::raise(UsbDevicesNotice{count});
    } catch (const std::exception& error) {
        MaintenanceNotices::failed(Operation::checkUsb, computerErrorText(error));
    }
}

// Common entry of startLinGuider and killLinGuider. On true the busy flag is taken, and the caller
// has to clear it when it is done; on false the caller just ends. The flag is shared, so a start
// and a kill cannot overlap.
bool ComputerPanelModel::beginLinGuiderStep(const QString& action, const QString& errorPrefix) {
    // A viewer without the shell goes through the device's control gate, which says why it refuses.
    if (!_services.shell->shellAllowed()) {
        bool allowed = false;
        try {
            // An exception from the gate is logged and counts as a refusal, because allowed is
            // still false.
            allowed = _services.device->requireControl(action);
        } catch (const std::exception& error) {
            addDebugMessage(errorPrefix + computerErrorText(error));
        }
        if (!allowed) return false;
    }
    if (_linGuiderBusy) return false;
    _linGuiderBusy = true;
    notify();
    return true;
}

QCoro::Task<> ComputerPanelModel::startLinGuider() {
    if (!beginLinGuiderStep(QStringLiteral("Starting Lin Guider"), QStringLiteral("Error starting Lin Guider: ")))
        co_return;
    MaintenanceNotices::started(Operation::startLinGuider);
    AliveGuard alive(this);
    // The copies keep device and shell alive over the awaits below, even if the panel and its own
    // bundle are destroyed in the meantime.
    std::shared_ptr<MaintenanceDevice> device = _services.device;
    std::shared_ptr<MaintenanceShell> shellKept = _services.shell;
    std::optional<QString> failure;
    try {
        // The device link is reset before the service is started and taken up again only after the
        // service has answered that it is active.
        co_await device->resetForLinGuiderRestart();
        const CommandDisplay display = CommandDisplay::asTyped();
        const QString start = DeviceCommands::startLinGuiderCommand();
        co_await shellKept->executeCommand(start, display, true);
        const QString ask = DeviceCommands::linGuiderActiveCommand();
        const QString active = co_await shellKept->executeCommand(ask, display, true);
        // The command's output may end in a line break, so it is trimmed before the comparison.
        // Any other answer counts as a failure: the status is fetched for the log first, then the
        // exception leads to the same catch as an error from the shell, so there is one place that
        // reports.
        if (active.trimmed() != QLatin1String("active")) {
            const QString askStatus = DeviceCommands::linGuiderStatusCommand();
            const QString status = co_await shellKept->executeCommand(askStatus, display, true);
            addDebugMessage(QStringLiteral("Service status: ") + status);
            throw MaintenanceException(QStringLiteral("Lin Guider service failed to start"));
        }
        co_await device->reconnectAfterLinGuiderRestart();
        MaintenanceNotices::done(Operation::startLinGuider);
    } catch (const std::exception& error) {
        failure = computerErrorText(error);
    }
    if (failure) {
        addDebugMessage(QStringLiteral("Error starting Lin Guider: ") + *failure);
        MaintenanceNotices::failed(Operation::startLinGuider, *failure);
    }
    // The notices above need no panel, but the flag and notify do, so the test stands between
    // them.
    if (!alive || !_shown) co_return;
    _linGuiderBusy = false;
    notify();
}

QCoro::Task<> ComputerPanelModel::killLinGuider() {
    if (!beginLinGuiderStep(QStringLiteral("Stopping Lin Guider"), QStringLiteral("Error killing Lin Guider: ")))
        co_return;
    AliveGuard alive(this);
    std::shared_ptr<MaintenanceDevice> device = _services.device;
    std::shared_ptr<MaintenanceShell> shellKept = _services.shell;
    std::optional<QString> failure;
    try {
        // Comes before the notice, so if the reset throws, a failure is reported without a start.
        // Unlike startLinGuider, nothing reconnects at the end, since the service is meant to stay
        // stopped.
        co_await device->resetForLinGuiderRestart();
        MaintenanceNotices::started(Operation::killLinGuider);
        const CommandDisplay display = CommandDisplay::asTyped();
        const QString kill = DeviceCommands::killLinGuiderCommand();
        co_await shellKept->executeCommand(kill, display, true);
        const QString ask = DeviceCommands::linGuiderActiveCommand();
        const QString active = co_await shellKept->executeCommand(ask, display, true);
        // The same question as after a start, with the opposite meaning: here the answer active is
        // the failure, and any other text passes.
        if (active.trimmed() == QLatin1String("active"))
            throw MaintenanceException(QStringLiteral("Lin Guider is still running"));
        MaintenanceNotices::done(Operation::killLinGuider);
    } catch (const std::exception& error) {
        failure = computerErrorText(error);
    }
    if (failure) {
        addDebugMessage(QStringLiteral("Error killing Lin Guider: ") + *failure);
        MaintenanceNotices::failed(Operation::killLinGuider, *failure);
    }
    if (!alive || !_shown) co_return;
    _linGuiderBusy = false;
    notify();
}

// One flow for both cards: lean true disables the desktop, false brings it back. The refusals come
// before the dialog, so nobody is asked to confirm something that cannot run.
QCoro::Task<> ComputerPanelModel::setDesktop(bool lean) {
    const Operation operation = lean ? Operation::disableDesktop : Operation::enableDesktop;
    if (!_services.shell->isConnected()) {
        MaintenanceNotices::refused(operation, MaintenanceRefusal::sshDown);
        co_return;
    }
    if (!boardSupported()) {
        MaintenanceNotices::refused(operation, MaintenanceRefusal::boardUnsupported);
        co_return;
    }
    QString message;
    if (lean) {
        message = QStringLiteral("The SBC restarts without the desktop");
        // GPU memory is mentioned for the Raspberry Pi alone, which matches the card texts for the
        // Banana Pi.
        if (_boardType == BoardType::raspberryPi) message += QStringLiteral(", with the minimum GPU memory (16 MB)");
        message += QStringLiteral(
            " and with Bluetooth, console auto-login and other unused services off, leaving more RAM for Lin Guider. "
            "Lin Guider keeps running for the app on a virtual screen, which the first time needs internet to install. "
            "A monitor on the SBC only shows a console login.");
    } else {
        message = QStringLiteral(
            "The SBC restarts with the desktop, the Lin Guider window and everything Disable Desktop turned off.");
    }
    AliveGuard alive(this);
    const QString title = lean ? QStringLiteral("Disable desktop?") : QStringLiteral("Enable desktop?");
    const QString restart = QStringLiteral("Restart");
    const bool yes = co_await confirm(title, message, restart);
    // The dialog can stay open for any length of time, so the panel may be closed or gone even
    // when the answer is yes. Asking alive before _shown matters, as the field cannot be read once
    // the object is gone.
    if (!yes || !alive || !_shown) co_return;
    MaintenanceNotices::started(operation);
    std::optional<QString> failure;
    try {
        // The script has to be on the computer before run can start it with its verb.
        co_await _scripts.upload(MaintenanceScript::memory);
        const QString verb = lean ? QStringLiteral("lean") : QStringLiteral("desktop");
        const QStringList noArguments;
        const QString noPrefix;
        // The shorter calls of run leave these arguments at their defaults; here they are spelled
        // out to reach the last one, the install timeout, as the first change to lean may have to
        // install the virtual screen.
        co_await _scripts.run(MaintenanceScript::memory, verb, noArguments, noPrefix, true,
                              MaintenanceScripts::kInstallTimeoutMs);
    } catch (const std::exception& error) {
        failure = computerErrorText(error);
    }
    if (failure) {
        MaintenanceNotices::failed(operation, *failure);
        addDebugMessage(QStringLiteral("Desktop setting error: ") + *failure);
        co_return;
    }
    MaintenanceNotices::done(operation);
}

// Shared by both access point cards, which differ in verb, operation and log text. The parameters
// are taken by value, so they stay valid over the awaits although the callers return at once.
QCoro::Task<> ComputerPanelModel::runNetworkSwitch(QString verb, MaintenanceOperation operation, QString errorText) {
    if (!_services.shell->isConnected()) {
        MaintenanceNotices::refused(operation, MaintenanceRefusal::sshDown);
        co_return;
    }
    if (!boardSupported()) {
        MaintenanceNotices::refused(operation, MaintenanceRefusal::boardUnsupported);
        co_return;
    }
    MaintenanceNotices::started(operation);
    std::optional<QString> failure;
    try {
        // Installing comes first; if it throws, the switch is not run and the failure is reported
        // below.
        co_await _scripts.installNetwork();
        co_await _scripts.run(MaintenanceScript::network, verb);
    } catch (const std::exception& error) {
        failure = computerErrorText(error);
    }
    if (failure) {
        MaintenanceNotices::failed(operation, *failure);
        addDebugMessage(errorText + *failure);
        co_return;
    }
    MaintenanceNotices::done(operation);
}

// Not coroutines: the values are handed straight to the one that runs the switch.
QCoro::Task<> ComputerPanelModel::turnOnAccessPoint() {
    return runNetworkSwitch(QStringLiteral("ap"), Operation::accessPointOn,
                            QStringLiteral("Error enabling Access Point: "));
}

QCoro::Task<> ComputerPanelModel::turnOffAccessPoint() {
    // There is no verb for off: leaving the access point means asking the network script for the
    // home network.
    return runNetworkSwitch(QStringLiteral("home"), Operation::accessPointOff,
                            QStringLiteral("Error disabling Access Point: "));
}

// The update flows keep their flag and status text; installing updates from here is not offered,
// so each reads back what the computer has installed.
QCoro::Task<> ComputerPanelModel::updateLinGuider() {
    // The card stays enabled while an update runs, so a second tap gets here and is refused with a
    // notice.
    if (_softwareUpdateRunning) {
        MaintenanceNotices::refused(Operation::softwareUpdate, MaintenanceRefusal::alreadyRunning);
        co_return;
    }
    _softwareUpdateRunning = true;
    // The text is both the card's subtitle and, by being present, its busy mark.
    _softwareUpdateStatus = QStringLiteral("Reading the installed version...");
    notify();
    AliveGuard alive(this);
    std::optional<QString> version;
    std::optional<QString> failure;
    try {
        co_await _scripts.upload(MaintenanceScript::update);
        const QString verb = QStringLiteral("versions");
        const ScriptRunResult result = co_await _scripts.run(MaintenanceScript::update, verb);
        version = ScriptResults::value(result.text, QStringLiteral("linguider"));
    } catch (const std::exception& error) {
        failure = computerErrorText(error);
    }
    if (failure)
        MaintenanceNotices::failed(Operation::softwareUpdate, *failure);
    else
        MaintenanceNotices::raise(InstalledVersionNotice{Operation::softwareUpdate, version});
    // Only alive is tested, not _shown: a panel closed in the meantime must still have its flag
    // cleared, or after reopening the next tap would be refused as already running.
    if (!alive) co_return;
    _softwareUpdateRunning = false;
    _softwareUpdateStatus.reset();
    notify();
}

// Nothing in here suspends, so it has run to its end when the call returns. The co_return is still
// needed, as it makes this a coroutine and so provides the task to return.
QCoro::Task<> ComputerPanelModel::updateMountFirmware() {
    if (_firmwareUpdateRunning) {
        MaintenanceNotices::refused(Operation::firmwareUpdate, MaintenanceRefusal::alreadyRunning);
        co_return;
    }
    _firmwareUpdateRunning = true;
    _firmwareUpdateStep = QStringLiteral("Reading the mount's firmware version...");
    notify();
    // Reports the version last taken over by updateFromVantrelState; the mount is not asked again,
    // and the optional is passed on even when it is empty.
    MaintenanceNotices::raise(InstalledVersionNotice{Operation::firmwareUpdate, _mountFirmwareVersion});
    _firmwareUpdateRunning = false;
    _firmwareUpdateStep.reset();
    notify();
    co_return;
}

QCoro::Task<> ComputerPanelModel::restartRaspberryPi() {
    if (!_services.shell->isConnected()) {
        MaintenanceNotices::refused(Operation::restartSbc, MaintenanceRefusal::sshDown);
        co_return;
    }
    AliveGuard alive(this);
    const QString title = QStringLiteral("Restart SBC?");
    const QString text = QStringLiteral("Lin Guider and the connection to the app stop until the SBC is back.");
    const QString restart = QStringLiteral("Restart");
    const bool yes = co_await confirm(title, text, restart);
    // After this test the coroutine goes on to the end without looking at the panel again, since
    // what follows the reboot command uses local values and notices.
    if (!yes || !alive || !_shown) co_return;
    MaintenanceNotices::started(Operation::restartSbc);
    std::optional<QString> failure;
    try {
        const QString reboot = QStringLiteral("reboot");
        // A reboot ends the SSH link that carries the command, hence this call and not
        // executeCommand, which would wait for output.
        co_await _services.shell->runBeforeConnectionDrops(reboot);
    } catch (const std::exception& error) {
        failure = computerErrorText(error);
    }
    if (failure)
        MaintenanceNotices::failed(Operation::restartSbc, *failure);
    else
        MaintenanceNotices::done(Operation::restartSbc);
}

QCoro::Task<> ComputerPanelModel::shutdownRaspberryPi() {
    // Either link is enough for a shutdown, which is the same condition under which the card is
    // enabled.
    if (!_deviceLinkUp && !_sshUp) {
        MaintenanceNotices::refused(Operation::shutdownSbc, MaintenanceRefusal::sbcUnreachable);
        co_return;
    }
    AliveGuard alive(this);
    const QString title = QStringLiteral("Shut down SBC?");
    const QString text = QStringLiteral("Turning it back on needs someone at the telescope.");
    const QString shutDown = QStringLiteral("Shut down");
    const bool yes = co_await confirm(title, text, shutDown);
    if (!yes || !alive || !_shown) co_return;
    co_await shutdownConfirmed();
}

// Tells the device and the computer to stop, over whichever links are up. The links are tested
// again because they may have dropped while the dialog was open. From there on it works with local
// copies, so it does not depend on the panel staying open.
QCoro::Task<> ComputerPanelModel::shutdownConfirmed() {
    if (!_deviceLinkUp && !_sshUp) {
        MaintenanceNotices::refused(Operation::shutdownSbc, MaintenanceRefusal::sbcUnreachable);
        co_return;
    }
    MaintenanceNotices::started(Operation::shutdownSbc);
    std::shared_ptr<MaintenanceDevice> device = _services.device;
    std::shared_ptr<MaintenanceShell> shell = _services.shell;
    // Both states are read once, so the choice of path and the outcome at the end rest on the same
    // values, even if a link drops while the shutdown is under way.
    const bool linkUp = device->isConnected();
    const bool sshUp = shell->isConnected();
    bool deviceTold = false;
    if (linkUp) {
        try {
            QCoro::Task<bool> asking = device->powerOffPi();
            // The result is ignored: yes, no and running out of time lead on alike. The limit is
            // there because a device that is going down may not answer.
            co_await maintenance_wait::within(std::move(asking), 2000);
        } catch (const std::exception&) {
            // The answer does not matter: the device has been told.
        }
        deviceTold = true;
    }
    std::optional<QString> failure;
    // With the device told, SSH is a second way to stop the computer; without it, the mount has to
    // be notified over SSH before the shutdown command, because afterwards there is no link left
    // to do so. The limits then add up to 3000 + 3000 = 6000, against 2000 + 3000 = 5000 when the
    // device was told.
    if (sshUp) {
        try {
            if (!deviceTold) {
                QCoro::Task<> telling = shell->notifyMountPiOff();
                co_await maintenance_wait::withinVoid(std::move(telling), 3000);
            }
            QCoro::Task<QString> stopping = shell->runBeforeConnectionDrops(QStringLiteral("shutdown -h now"));
            // An empty result means the limit passed first. It is turned into an exception, so
            // that it reaches the failure text in the same way as an error from the shell.
            if (!co_await maintenance_wait::within(std::move(stopping), 3000))
                throw MaintenanceException(QStringLiteral("timeout"));
        } catch (const std::exception& error) {
            failure = computerErrorText(error);
        }
    }
    // Raised on all paths that get this far: without SSH the failure is empty, and the outcome is
    // judged from whether the device was told.
    MaintenanceNotices::raise(shutdownOutcome(sshUp, deviceTold, failure));
}
