#pragma once

#include "maintenance/maintenance_notices.h"
#include "maintenance/maintenance_scripts.h"
#include "maintenance/maintenance_services.h"
#include "platform/change_notifier.h"

#include <QColor>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

class VantrelState;

enum class ApConfigStep { idle, enteringSsid, enteringPassword };
enum class HomeWifiStep { idle, enteringSsid, enteringPassword };
enum class GoOnlineStep { idle, naming, relinkConfirm };

// "07:00": two-digit hour and minute.
QString formatHm(TimeOfDay time);

// One command card of the panel, as the view draws it.
struct ComputerCard {
    QString title;
    QString subtitle;
    bool enabled = false;
    // A small progress ring in place of the trailing icon.
    bool busy = false;
};

// The computer panel without its window: the telescope computer's status over SSH and the device
// link, and the flows of its sixteen cards. Every flow raises its notices (maintenance_notices.h)
// and writes the debug log; a result that arrives after close() changes nothing.
class ComputerPanelModel : public ChangeNotifier {
    Q_OBJECT
public:
    static constexpr int kCardCount = 16;
    static constexpr int kNameFieldLimit = 40;

    enum Card {
        reconnectSsh,
        checkUsb,
        killLinGuiderCard,
        startLinGuiderCard,
        disableDesktop,
        enableDesktop,
        accessPointOn,
        accessPointOff,
        accessPointCredentials,
        homeWifi,
        goOnlineCard,
        updateSoftware,
        updateFirmware,
        powerSchedule,
        restartSbc,
        shutdownSbc,
    };

    explicit ComputerPanelModel(MaintenanceServices services, QObject* parent = nullptr);
    ~ComputerPanelModel() override;

    // Opening: follows the device state and the SSH connection, and connects SSH when idle.
    void open();
    void close();

    // The status box.
    const QString& connectionName() const { return _connectionName; }
    const QString& host() const { return _host; }
    BoardType boardType() const { return _boardType; }
    QString boardTypeText() const;
    bool deviceLinkUp() const { return _deviceLinkUp; }
    bool sshUp() const { return _sshUp; }
    bool linGuiderBusy() const { return _linGuiderBusy; }
    const std::optional<QString>& mountFirmwareVersion() const { return _mountFirmwareVersion; }

    QList<ComputerCard> cards() const;
    // Blue at the top to orange-red at the bottom.
    static QColor commandColor(int index);
    // A tap on a card: runs its action when it is enabled.
    void tapCard(int index);

    // The flows of the cards. Each catches and reports its own failures.
    QCoro::Task<> reconnectSSH();
    QCoro::Task<> checkUSBDevices();
    QCoro::Task<> killLinGuider();
    QCoro::Task<> startLinGuider();
    QCoro::Task<> setDesktop(bool lean);
    QCoro::Task<> turnOnAccessPoint();
    QCoro::Task<> turnOffAccessPoint();
    QCoro::Task<> updateLinGuider();
    QCoro::Task<> updateMountFirmware();
    QCoro::Task<> restartRaspberryPi();
    QCoro::Task<> shutdownRaspberryPi();
    // The shutdown once the user has agreed (the power panel asks in its own layout).
    QCoro::Task<> shutdownConfirmed();

    // Access-point card.
    ApConfigStep apStep() const { return _apStep; }
    const QString& apSsid() const { return _apSsid; }
    const QString& apPassword() const { return _apPassword; }
    const QString& apField() const { return _apField; }
    void setApField(const QString& text);
    bool apPasswordHidden() const { return _apPasswordHidden; }
    void toggleApPasswordHidden();
    void handleApConfigButtonPress();
    void handleApConfigBackPress();
    QCoro::Task<> changeAccessPointCredentials(QString ssid, QString password);

    // Home Wi-Fi card.
    HomeWifiStep homeStep() const { return _homeStep; }
    const QString& homeField() const { return _homeField; }
    void setHomeField(const QString& text);
    bool homePasswordHidden() const { return _homePasswordHidden; }
    void toggleHomePasswordHidden();
    const QStringList& nearbySsids() const { return _nearbySsids; }
    void handleHomeWifiButtonPress();
    void handleHomeWifiBackPress();
    void resetHomeWifiPanel();
    QCoro::Task<> joinHomeWifi(QString ssid, QString password);
    // At most six network names, strongest first, each once, without the boards' own networks.
    static QStringList nearbyHomeWifiSsids(const QList<ScannedAccessPoint>& accessPoints);
    void collapseSetupPanels(bool keepAp, bool keepHome, bool keepOnline);

    // Going-online card.
    GoOnlineStep onlineStep() const { return _onlineStep; }
    const std::optional<OnlineSetup>& existingSetup() const { return _existingSetup; }
    const std::optional<QString>& nameError() const { return _nameError; }
    const QString& nameField() const { return _nameField; }
    // Keeps at most 40 characters.
    void setNameField(const QString& text);
    bool onlineBusy() const { return _onlineBusy; }
    std::optional<QString> goOnlineLinkedNote() const;
    QCoro::Task<> goOnline();
    void handleGoOnlineButtonPress();
    void handleGoOnlineBackPress();
    void handleGoOnlineMakeNew();
    QCoro::Task<> completeGoOnline(std::optional<QString> name);
    void resetGoOnlinePanel();

    // Power schedule card.
    TimeOfDay offTime() const { return _offTime; }
    TimeOfDay onTime() const { return _onTime; }
    bool scheduleEnabled() const { return _scheduleEnabled; }
    bool scheduleSaving() const { return _scheduleSaving; }
    bool scheduleLoaded() const { return _scheduleLoaded; }
    QCoro::Task<> loadPiSchedule();
    QCoro::Task<> savePiSchedule(std::optional<bool> enabled = std::nullopt);
    // A time the picker gave for the off chip (off true) or the on chip.
    void pickedScheduleTime(bool off, TimeOfDay time);
    void toggleSchedule();

    // Asks through the dialog service; yes only from the action button.
    static QCoro::Task<bool> confirm(QString title, QString message, QString action);

    MaintenanceScripts& scripts() { return _scripts; }
    MaintenanceShell& shell() const { return *_services.shell; }

private:
    void notify() { notifyListeners(); }
    bool boardSupported() const;
    // The gate of a Lin Guider start or kill; true once Lin Guider busy is on.
    bool beginLinGuiderStep(const QString& action, const QString& errorPrefix);
    void updateFromVantrelState();
    void updateSBCTypeDisplay();
    QCoro::Task<> autoConnectSSH();
    QCoro::Task<> runNetworkSwitch(QString verb, MaintenanceOperation operation, QString errorText);

    MaintenanceServices _services;
    MaintenanceScripts _scripts;
    bool _shown = false;
    QPointer<VantrelState> _state;
    QMetaObject::Connection _stateConnection;
    QMetaObject::Connection _sshConnection;

    QString _connectionName = QStringLiteral("Loading...");
    QString _host = QStringLiteral("Loading...");
    BoardType _boardType = BoardType::unknown;
    bool _deviceLinkUp = false;
    bool _sshUp = false;
    bool _linGuiderBusy = false;
    bool _softwareUpdateRunning = false;
    std::optional<QString> _softwareUpdateStatus;
    bool _firmwareUpdateRunning = false;
    std::optional<QString> _firmwareUpdateStep;
    std::optional<QString> _mountFirmwareVersion;

    TimeOfDay _offTime{7, 0};
    TimeOfDay _onTime{17, 0};
    bool _scheduleEnabled = false;
    bool _scheduleSaving = false;
    bool _scheduleLoaded = false;

    ApConfigStep _apStep = ApConfigStep::idle;
    QString _apSsid;
    QString _apPassword;
    QString _apField;
    bool _apPasswordHidden = true;

    HomeWifiStep _homeStep = HomeWifiStep::idle;
    QString _homeSsid;
    QString _homeField;
    QStringList _nearbySsids;
    bool _homePasswordHidden = true;

    GoOnlineStep _onlineStep = GoOnlineStep::idle;
    std::optional<OnlineSetup> _existingSetup;
    bool _copiedCard = false;
    std::optional<QString> _nameError;
    QString _nameField;
    bool _onlineBusy = false;
};
