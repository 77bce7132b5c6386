#pragma once

#include "platform/timer.h"
#include "ssh/ssh_client.h"
#include "ssh/ssh_command_display.h"
#include "ssh/ssh_commands.h"
#include "ssh/ssh_exception.h"
#include "ssh/terminal_buffer.h"

#include <QObject>
#include <QPointer>
#include <QSslSocket>
#include <QString>
#include <QStringDecoder>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// What the terminal view reports on every scroll update.
struct TerminalScrollMetrics {
    double maxScrollExtent = 0;
    double position = 0;
};

// The terminal view's scroll position, as the manager moves it. The view attaches itself and
// detaches before it goes away.
class TerminalScrollView {
public:
    virtual ~TerminalScrollView() = default;
    virtual bool isAtEnd() const = 0;
    virtual void jumpToEnd() = 0;
};

// The process-wide SSH maintenance connection to the telescope's computer (user "pi"): on the
// local network by trying the two board images' default passwords, online through the relay or
// the online server's SSH host with a private key fetched from the telescope earlier. It runs
// commands, types into one interactive shell, uploads files and keeps the one terminal text that
// every view shows. Every host key is checked against the application's known hosts before any
// password or key is offered. Everything here runs on the event loop.
class SSHManager : public QObject {
    Q_OBJECT
public:
    // Settings.
    static constexpr char kSelectedServerIndexKey[] = "selected_server_index";
    static constexpr char kHostKey[] = "global_ssh_host";
    static constexpr char kUsernameKey[] = "global_ssh_username";
    static constexpr char kPasswordKey[] = "global_ssh_password";
    static constexpr char kPortKey[] = "global_ssh_port";
    static constexpr char kOnlineKeyKey[] = "korvo_online_ssh_key";
    static constexpr char kRaspberryPiPasswordKey[] = "ssh_default_password_raspberry_pi";
    static constexpr char kBananaPiPasswordKey[] = "ssh_default_password_banana_pi";
    static constexpr char kOnlineHostKey[] = "korvo_online_ssh_host";
    static constexpr char kDefaultOnlineHost[] = "ssh.korvo.app";
    static constexpr char kInitialHost[] = "192.168.1.7";
    static constexpr char kUsername[] = "pi";
    static constexpr int kOutputIntervalMs = 100;

    // The device client's "stays a viewer on the broadcast port" flag, and the account's
    // administrator role.
    using FlagSource = std::function<bool()>;
    // Opens the relay tunnel to a port of an online setup; fails with the relay's exception.
    using RelayOpener =
        std::function<QCoro::Task<std::unique_ptr<QSslSocket>>(QString setupId, int port, int timeoutMs)>;
    using TextHandler = std::function<void(const QString& chunk)>;

    static SSHManager& instance();
    // Tests: the next instance() is a fresh manager; the old one is closed but kept alive for
    // coroutines that still hold it.
    static void resetForTests();
    // At exit: disconnects, so the session's worker ends while the application object exists.
    static void shutdown();

    ~SSHManager() override;

    // Seams, read at every use: by default the process-wide device client and account store.
    void setViewerModeSource(FlagSource isViewerMode) { _isViewerMode = std::move(isViewerMode); }
    void setAdminSource(FlagSource isAdmin) { _isAdmin = std::move(isAdmin); }
    void setRelayOpener(RelayOpener opener) { _openRelay = std::move(opener); }
    void setClientFactoryForTests(SshClientFactory factory) { _clientFactory = std::move(factory); }

    // State.
    QString host() const { return _host; }
    QString username() const { return _username; }
    BoardType boardType() const { return _boardType; }
    bool isConnected() const { return _connected; }
    bool isConnecting() const { return _connecting; }
    bool shellAllowed() const;

    // Connection. connect never fails: false when not connected in the end.
    QCoro::Task<bool> connect();
    void disconnect();
    QCoro::Task<bool> reconnect();

    // Commands. executeCommand fails with SSHException; display says how the command is shown.
    QCoro::Task<QString> executeCommand(QString command, CommandDisplay display, TextHandler onOutput,
                                        bool showOutput = true);
    // The same for output read as the bytes it is (file names in no particular encoding): the
    // command's standard output followed by its standard error, neither shown.
    QCoro::Task<QByteArray> executeCommandBytes(QString command, CommandDisplay display);
    // Without an output handler; made here, not as a default argument in the caller's co_await.
    QCoro::Task<QString> executeCommand(QString command, CommandDisplay display) {
        return executeCommand(std::move(command), std::move(display), TextHandler());
    }
    void sendCommand(const QString& text);
    QCoro::Task<> transferFile(QString localPath, QString remotePath);
    // The other way: remotePath copied to localPath, which appears only when the copy is whole.
    QCoro::Task<> downloadFile(QString remotePath, QString localPath);
    QCoro::Task<QString> runBeforeConnectionDrops(QString command);
    QCoro::Task<> notifyMountPiOff();

    // The online key.
    QCoro::Task<> saveRelayKey();
    QCoro::Task<> saveOnlineKey(QString keyText, std::optional<QString> setupId);
    // The secure-store key of the online key: one per setup, or the online server's own.
    static QString onlineKeyName(const std::optional<QString>& setupId);

    // Settings.
    QCoro::Task<> loadSSHSettings();
    QCoro::Task<> saveSSHSettings(QString host);
    static QString onlineServerHost();

    // Terminal.
    const QString& currentTerminalOutput() const { return _terminal.text(); }
    void onTerminalScrolled(TerminalScrollMetrics metrics);
    void attachTerminalView(TerminalScrollView* view) { _scrollView = view; }
    void detachTerminalView(TerminalScrollView* view);

Q_SIGNALS:
    // The connected flag, on every change.
    void connectionState(bool connected);
    // The whole terminal text, at most every 100 ms.
    void terminalOutput(const QString& text);

private:
    struct ClientCloser {
        void operator()(SshClient* client) const;
    };
    using ClientPtr = std::unique_ptr<SshClient, ClientCloser>;

    SSHManager();

    bool _isOnline() const;
    std::optional<QString> _relaySetup() const;
    int _connectTimeout() const { return _isOnline() ? 20000 : 10000; }
    int _authTimeout() const { return _isOnline() ? 15000 : 5000; }
    QCoro::Task<> _ensureInitialized();
    QCoro::Task<> _storePassword(QString password);

    QCoro::Task<bool> detectSBCTypeAndConnect();
    QCoro::Task<bool> _tryConnectionWithCredentials(SshCredentials credentials, int port);
    // Opens the socket, checks the host key and authenticates; fails with SSHException or the
    // relay's exception.
    QCoro::Task<ClientPtr> _startClient(QString username, SshCredentials credentials, int port, int socketTimeoutMs,
                                        int authTimeoutMs, QString socketTimeoutText, QString authTimeoutText);
    // What opening the socket and starting the client gave: the client's outcome, or the failure
    // of the relay or of the client.
    struct StartStep {
        SshStartOutcome outcome;
        std::exception_ptr error;
    };
    static QCoro::Task<StartStep> _openAndStart(QPointer<SshClient> client, SshEndpoint endpoint,
                                                std::optional<QString> setup, RelayOpener openRelay,
                                                int socketTimeoutMs, std::shared_ptr<bool> abandoned);
    QCoro::Task<bool> _waitForConnectResult();
    // What a command printed, as text (UTF-8, malformed bytes replaced) and as bytes.
    struct ExecOutput {
        QString text;
        QByteArray bytes;
    };
    QCoro::Task<ExecOutput> _execute(QString command, CommandDisplay display, TextHandler onOutput, bool showOutput,
                                     int timeoutMs);
    QCoro::Task<> _detectBoard();
    QCoro::Task<> _openShell();
    QCoro::Task<> _sendToShell(QString text);
    QCoro::Task<QString> _defaultPassword(bool bananaPi);
    void _adopt(ClientPtr client);
    void _forgetClient();
    void _handleDisconnect(const QString& reason);
    // Once a viewer may no longer use the shell: disconnects, and answers true.
    bool _dropIfShellNotAllowed();
    void _updateConnectionState();
    int _port() const;

    void _writeLine(const QString& line);
    void _writeShellOutput(const QString& text);
    void _startNewLine() { _terminal.startNewLine(); }
    void _updateTerminalOutput();
    void _emitTerminalOutput();
    void _scrollTerminalToEnd();

    QString _host = QString::fromLatin1(kInitialHost);
    QString _username = QString::fromLatin1(kUsername);
    QString _password;
    // The password last read from or given to the secure store.
    std::optional<QString> _storedPassword;
    BoardType _boardType = BoardType::unknown;
    std::optional<QString> _identities; // the online private key text
    bool _connected = false;
    bool _connecting = false;
    bool _settingsLoaded = false;
    ClientPtr _client;
    TerminalBuffer _terminal;
    Timer* _outputTimer = nullptr;
    TerminalScrollView* _scrollView = nullptr;
    bool _autoScroll = true;
    std::optional<QStringDecoder> _shellDecoder;

    FlagSource _isViewerMode;
    FlagSource _isAdmin;
    RelayOpener _openRelay;
    SshClientFactory _clientFactory;
};
