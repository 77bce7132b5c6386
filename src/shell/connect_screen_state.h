#pragma once

#include "platform/async.h"
#include "shell/connect_screen_services.h"
#include "shell/server_entry.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class Timer;

enum class ButtonIcon { personAdd, globe, systemUpdate, downloading };
enum class ButtonColour { white, yellow, red, green, orange, lightGreen };

// What a button shows: its label, icon and colour, and whether it takes presses.
struct ButtonLook {
    QString label;
    ButtonIcon icon = ButtonIcon::globe;
    ButtonColour colour = ButtonColour::white;
    bool enabled = true;
    bool operator==(const ButtonLook&) const = default;
};

// The connection screen's state and behaviour, without a window: the server list and its merge
// with the online telescopes, the choosers, the automatic connection, the retry, the main button
// and the update button. The view rebuilds on changed() and forwards presses here. Everything
// asynchronous re-checks afterwards that this object still exists.
class ConnectScreenState : public QObject {
    Q_OBJECT
public:
    static constexpr int kAutoConnectDelayMs = 800;
    static constexpr int kRetryDelayMs = 10000;
    static constexpr int kRefreshIntervalMs = 30000;
    static constexpr int kNavigateDelayMs = 500;
    static constexpr int kInitialSelection = 4;
    // The preference that keeps the selected entry's position across starts.
    static constexpr char kSelectedServerIndexKey[] = "selected_server_index";

    // Where the view takes over: pages and the snack bar.
    struct Hooks {
        // Pushes the calendar page; completes when it has been popped.
        std::function<QCoro::Task<>(double latitude, double longitude, double altitude)> pushCalendar;
        // Pushes the new-user page; completes with the signed-in username, or none when left.
        std::function<QCoro::Task<std::optional<QString>>()> openNewUserPage;
        std::function<void(const QString& message)> showUpdateError;
    };

    ConnectScreenState(double latitude, double longitude, double altitude,
                       std::shared_ptr<ConnectScreenServices> services, QObject* parent = nullptr);
    ~ConnectScreenState() override;

    void setHooks(Hooks hooks) { _hooks = std::move(hooks); }
    // The screen's start-up; nothing is awaited.
    void start();

    static QList<ServerEntryPtr> builtInPlaceholders();
    static QString guestUserOption() { return QStringLiteral("Guest User"); }
    static QString addNewUserOption() { return QStringLiteral("Add New User"); }

    double latitude() const { return _latitude; }
    double longitude() const { return _longitude; }
    double altitude() const { return _altitude; }

    // What the view shows.
    const QList<ServerEntryPtr>& servers() const { return _servers; }
    int selectedServerIndex() const { return _selectedServerIndex; }
    ServerEntryPtr selectedEntry() const;
    QString selectedServerName() const;
    QString selectedMotto() const;
    ServerMascot selectedMascot() const;
    const QStringList& usernameOptions() const { return _usernameOptions; }
    QString selectedUsernameOption() const;
    // Bound to a telescope the account server lists: only those are offered to choose. A placeholder
    // no telescope is bound to stands for nothing the user can reach.
    static bool isListed(const ServerEntry& entry) { return entry.relay.has_value(); }
    // Has an address and is online; a suspended one only for an administrator.
    bool isReachable(const ServerEntry& entry) const;
    // Connected, and this client holds control or the device names it the controller.
    bool masterActive() const;
    // The selected user option when it is a saved account; none logs in as a guest.
    std::optional<QString> loginUsername() const;
    ButtonLook statusButton() const;
    bool hasAppUpdate() const { return _appUpdate.has_value(); }
    ButtonLook updateButton() const;

    bool isConnecting() const { return _isConnecting; }
    bool isAutoConnecting() const { return _isAutoConnecting; }
    bool isConnected() const { return _isConnected; }
    bool isMaster() const { return _isMaster; }
    bool connectionFailed() const { return _connectionFailed; }
    QString connectionStatus() const { return _connectionStatus; }
    // "The telescope refused the sign-in of <account>: sign in again" after a refusal for good,
    // which is not retried; empty otherwise.
    QString signInProblem() const { return _signInProblem; }
    ServerEntryPtr connectedServer() const { return _connectedServer; }
    bool isUpdating() const { return _isUpdating; }
    bool isRefreshingOnline() const { return _refreshingOnline; }

    // The controls.
    void selectNextServer();
    void selectPreviousServer();
    void selectNextUsername();
    void selectPreviousUsername();
    QCoro::Task<> connectPressed();
    QCoro::Task<> updatePressed();

    // Fetches the online telescopes and merges them into the list; one fetch at a time, and a
    // failure keeps the list as it was. The refresh timer and the account store run it too.
    QCoro::Task<> refreshOnlineSetups();
    // How the merge matches a telescope to a placeholder: lower-case ASCII letters and digits only.
    static QString nameKey(const QString& name);
    // Completes when the user options have been loaded.
    Completion<std::monostate> profilesLoaded() const { return _profilesLoaded; }

Q_SIGNALS:
    // Any shown field changed: rebuild the view.
    void changed();

private:
    void _mergeOnlineSetups(const QList<OnlineSetupInfo>& setups);
    void _scheduleAutoConnectToSelected();
    QCoro::Task<bool> _attemptConnection();
    QCoro::Task<> _loadConnectionSettings();
    QCoro::Task<> _loadAllUserProfiles();
    void _rebuildUsernameOptions();
    void _onAccountChanged();
    void _onUsernamePicked();
    void _onServerChanged();
    void _moveServer(int step);
    void _moveUsername(int step);
    QCoro::Task<> _autoConnectTo(ServerEntryPtr target);
    void _retryLater();
    void _onRetryTimer();
    void _markConnectionFailed();
    void _claimConnection(const ServerEntryPtr& entry);
    QCoro::Task<bool> _connectToVantrel(int index);
    QCoro::Task<bool> _logInAgain();
    void _onClientStateChanged();
    QString _roleStatus() const;
    QCoro::Task<> _navigateToNextScreen(ServerEntryPtr entry);
    QCoro::Task<> _navigateToNewUserPage();
    QCoro::Task<> _checkAppUpdate();
    void _saveSelectedIndex(int index);

    const double _latitude;
    const double _longitude;
    const double _altitude;
    std::shared_ptr<ConnectScreenServices> _services;
    Hooks _hooks;

    QList<ServerEntryPtr> _servers;
    int _selectedServerIndex = kInitialSelection;
    // A saved position past the placeholders: an online telescope's, known once the list is merged.
    std::optional<qint64> _savedIndexAwaitingList;
    QStringList _usernameOptions;
    int _selectedUsernameIndex = 0;
    std::optional<QString> _usernameOptionsKey;
    Completion<std::monostate> _profilesLoaded;
    QString _connectionStatus = QStringLiteral("Disconnected");
    QString _signInProblem;
    bool _isConnecting = false;
    bool _isAutoConnecting = false;
    bool _isConnected = false;
    bool _isMaster = false;
    bool _lastMasterActive = false;
    bool _connectionFailed = false;
    ServerEntryPtr _connectedServer;
    Timer* _retryTimer;
    Timer* _autoConnectTimer;
    Timer* _refreshTimer;
    ServerEntryPtr _autoConnectCandidate;
    bool _refreshingOnline = false;
    std::optional<AppUpdateOffer> _appUpdate;
    bool _isUpdating = false;
    std::optional<QString> _updateStatus;
};
