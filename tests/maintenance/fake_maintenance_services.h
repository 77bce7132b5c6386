/*
 * Scripted doubles for the maintenance shell, device and accounts interfaces, with a bundle that
 * plugs them into one MaintenanceServices. A test sets the public fields first, runs the code
 * under test on the services, then reads back the recorded lists and counters. The operations
 * finish without suspending, except that shell commands wait while a gate is set. Failures are
 * thrown from inside the coroutines, so they surface where the task is awaited.
 */
#pragma once

#include "accounts/account_exception.h"
#include "device/vantrel_state.h"
#include "maintenance/maintenance_services.h"
#include "platform/assets.h"
#include "ssh/ssh_exception.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>

#include <functional>
#include <memory>

// A shell that records each command with how it was shown, and answers from a script: the first
// matching rule's reply, else the empty text. It stands in for the shell's status line: a run's
// marked status step reads as `echo "exit=$?"` to the rules and in the recorded run, and the
// last "exit=" that begins a line or a NUL-separated record of the reply comes back under the
// run's mark.
class FakeMaintenanceShell : public MaintenanceShell {
public:
    // Appended before the gate and the rules are reached, so a command that is still waiting or
    // that ends in an exception is listed too.
    struct Run {
        QString command; // with the status step read as above, as is shown
        QString shown;
        bool showOutput = false;
        QString sent; // as sent, mark and all
    };
    using Rule = std::function<std::optional<QString>(const QString& command)>;

    bool connected = true;
    bool connecting = false;
    bool allowed = true;
    BoardType board = BoardType::raspberryPi;
    // Counts connect and reconnect together. Neither touches connected, so a true connectResult
    // alone doesn't bring the link up; the test does that with setConnected.
    int connectCalls = 0;
    bool connectResult = true;
    QList<Run> runs;
    QStringList sent;
    // Also takes the names of notifyMountPiOff and saveRelayKey, so one list shows the order of
    // these steps around a shutdown or reboot command.
    QStringList droppedCommands;
    QStringList downloads; // "remote -> local"
    std::optional<QString> downloadFailure;
    // Order matters because the search stops at the first answer: after reply("wifi", "a") and
    // then reply("wifi list", "b"), the command "wifi list" gets "a". Add the narrower needle
    // first.
    QList<Rule> rules;
    QString terminal;
    QList<TerminalScrollMetrics> scrolls;
    // When set, executeCommand waits for it before answering.
    std::optional<Completion<std::monostate>> gate;

    // The field changes before the signal goes out, so a slot that asks isConnected() already sees
    // the new value. Assigning connected directly changes the answer but tells no listener.
    void setConnected(bool value) {
        connected = value;
        Q_EMIT connectionState(value);
    }
    // Replies text to every command that contains needle.
    void reply(const QString& needle, const QString& text) {
        // The lambda keeps its own copies because it outlives this call. An empty text is still an
        // answer and ends the search; only nullopt passes the command on to the next rule.
        rules << [needle, text](const QString& command) -> std::optional<QString> {
            if (command.contains(needle)) return text;
            return std::nullopt;
        };
    }
    // The exception leaves through the rule call itself, so it also reaches callers of
    // runBeforeConnectionDrops. A matching reply added earlier wins and hides the failure.
    void failOn(const QString& needle, const QString& error) {
        rules << [needle, error](const QString& command) -> std::optional<QString> {
            if (command.contains(needle)) throw SSHException(error);
            return std::nullopt;
        };
    }
    // Covers executeCommand and executeCommandBytes only; text from sendCommand and
    // runBeforeConnectionDrops is kept in the other lists.
    QStringList commands() const {
        QStringList out;
        for (const Run& run : runs)
            out << run.command;
        return out;
    }

    bool isConnected() const override { return connected; }
    bool isConnecting() const override { return connecting; }
    BoardType boardType() const override { return board; }
    bool shellAllowed() const override { return allowed; }
    QCoro::Task<bool> connect() override {
        ++connectCalls;
        co_return connectResult;
    }
    QCoro::Task<bool> reconnect() override {
        ++connectCalls;
        co_return connectResult;
    }
    QCoro::Task<QString> executeCommand(QString command, CommandDisplay display, bool showOutput) override {
        // Thrown ahead of any recording, so a command refused for lack of a connection leaves
        // neither a Run nor terminal text.
        if (!connected) throw SSHException(QStringLiteral("SSHManager: Not connected to SSH server"));
        // Matches exactly 32 lowercase hex digits between "exit-" and "=". The first match is kept
        // as the mark to put back into the reply, while the replacements below strip every one.
        static const QRegularExpression markedStatus(QStringLiteral("exit-([0-9a-f]{32})="));
        const QRegularExpressionMatch mark = markedStatus.match(command);
        QString plain = command;
        plain.replace(markedStatus, QStringLiteral("exit="));
        QString shown = display.shownFor(command);
        shown.replace(markedStatus, QStringLiteral("exit="));
        runs << Run{plain, shown, showOutput, command};
        // The terminal keeps the mark if the shown text has one, unlike Run::shown. Replies are
        // not added here, so a test that needs output in the terminal sets it itself.
        terminal += QStringLiteral("> ") + display.shownFor(command) + u'\n';
        // Waiting here, after the recording and before the rules, lets a test see the command in
        // flight and still add the rule that will answer it.
        if (gate) co_await gate->wait(-1);
        for (const Rule& rule : rules) {
            std::optional<QString> answer = rule(plain);
            if (!answer) continue;
            // Without a mark in the command the reply goes back untouched, even if it contains
            // "exit=".
            if (mark.hasMatch()) {
                // The pattern has no multiline option, so ^ matches only the start of the reply;
                // the lookbehind adds the positions after a newline or NUL. Being zero-width, it
                // leaves capturedStart on the "e" of "exit=".
                static const QRegularExpression statusLine(QStringLiteral("(?:^|(?<=[\\n\\x00]))exit="));
                QRegularExpressionMatchIterator found = statusLine.globalMatch(*answer);
                qsizetype last = -1;
                while (found.hasNext()) last = found.next().capturedStart();
                // Replaces the 5 characters of "exit=" with the whole mark and leaves the code
                // after it. For "exit=1\nok\nexit=0" the matches are at 0 and 10; only the one at
                // 10 changes, so the earlier "exit=1" stays as ordinary output.
                if (last >= 0) answer->replace(last, 5, mark.captured(0));
            }
            co_return *answer;
        }
        co_return QString();
    }
    // Shares the rules, records and gate of executeCommand. The reply is UTF-8 encoded text, so a
    // rule can't script bytes that aren't valid UTF-8.
    QCoro::Task<QByteArray> executeCommandBytes(QString command, CommandDisplay display) override {
        const QString text = co_await executeCommand(std::move(command), std::move(display), false);
        co_return text.toUtf8();
    }
    // Rules see the command behind "drops: ", so the needle "drops: reboot" matches only here
    // while "reboot" matches both ways of running it. The connected flag isn't consulted and no
    // Run is added.
    QCoro::Task<QString> runBeforeConnectionDrops(QString command) override {
        droppedCommands << command;
        for (const Rule& rule : rules)
            if (std::optional<QString> answer = rule(QStringLiteral("drops: ") + command)) co_return *answer;
        co_return QString();
    }
    QCoro::Task<> downloadFile(QString remotePath, QString localPath) override {
        // Listed before the failure is thrown, so a failed download still shows up. No file is
        // created at localPath.
        downloads << remotePath + QStringLiteral(" -> ") + localPath;
        if (downloadFailure) throw SSHException(*downloadFailure);
        co_return;
    }
    QCoro::Task<> notifyMountPiOff() override {
        droppedCommands << QStringLiteral("notifyMountPiOff");
        co_return;
    }
    QCoro::Task<> saveRelayKey() override {
        droppedCommands << QStringLiteral("saveRelayKey");
        co_return;
    }
    void sendCommand(const QString& text) override { sent << text; }
    QString terminalText() const override { return terminal; }
    void onTerminalScrolled(TerminalScrollMetrics metrics) override { scrolls << metrics; }
    void attachTerminalView(TerminalScrollView*) override {}
    void detachTerminalView(TerminalScrollView*) override {}
};

// Answers from its fields and logs operations by name in calls, in order. Schedule traffic is kept
// apart, in scheduleQueries and sentSchedules, and powering off leaves connected as it was.
class FakeMaintenanceDevice : public MaintenanceDevice {
public:
    // Not owned: the test keeps the state alive for as long as the fake may be asked for it.
    VantrelState* deviceState = nullptr;
    bool connected = true;
    QString address = QStringLiteral("192.168.4.1");
    bool onRelay = false;
    bool controls = true;
    bool controlAnswer = true;
    bool canWrite = true;
    std::optional<PiPowerSchedule> scheduleReply;
    // Read only when echoSetSchedule is false.
    std::optional<PiPowerSchedule> setReply; // none: no reply
    bool echoSetSchedule = true;             // the reply is what was sent
    QList<PiPowerSchedule> sentSchedules;
    QStringList calls;
    int scheduleQueries = 0;
    std::optional<DslrRawFlush> flush;

    VantrelState* state() const override { return deviceState; }
    bool isConnected() const override { return connected; }
    QString host() const override { return address; }
    bool isOnRelay() const override { return onRelay; }
    bool controlsDevice() const override { return controls; }
    bool requireControl(const QString& action) override {
        calls << QStringLiteral("requireControl ") + action;
        return controlAnswer;
    }
    QCoro::Task<> resetForLinGuiderRestart() override {
        calls << QStringLiteral("resetForLinGuiderRestart");
        co_return;
    }
    QCoro::Task<> reconnectAfterLinGuiderRestart() override {
        calls << QStringLiteral("reconnectAfterLinGuiderRestart");
        co_return;
    }
    QCoro::Task<bool> powerOffPi() override {
        calls << QStringLiteral("powerOffPi");
        co_return true;
    }
    bool canWritePiSchedule() const override { return canWrite; }
    QCoro::Task<std::optional<PiPowerSchedule>> queryPiSchedule() override {
        ++scheduleQueries;
        std::optional<PiPowerSchedule> reply = scheduleReply; // a copy: co_return moves from lvalues
        co_return reply;
    }
    QCoro::Task<std::optional<PiPowerSchedule>> setPiSchedule(bool enabled, int offHour, int offMinute, int onHour,
                                                              int onMinute) override {
        // The casts are needed because braces reject narrowing from int. They also wrap, so an
        // hour of 256 would be recorded as 0.
        const PiPowerSchedule sent{enabled, quint8(offHour), quint8(offMinute), quint8(onHour), quint8(onMinute)};
        sentSchedules << sent;
        if (echoSetSchedule) co_return sent;
        std::optional<PiPowerSchedule> reply = setReply;
        co_return reply;
    }
    QCoro::Task<std::optional<DslrRawFlush>> flushDSLRRaw() override {
        calls << QStringLiteral("flushDSLRRaw");
        std::optional<DslrRawFlush> reply = flush;
        co_return reply;
    }
    QCoro::Task<bool> startDslrLiveView() override {
        calls << QStringLiteral("startDslrLiveView");
        co_return true;
    }
};

class FakeMaintenanceAccounts : public MaintenanceAccounts {
public:
    bool signedIn = true;
    QString user = QStringLiteral("alice");
    bool admin = true;
    bool signInAnswer = false;
    int signInDialogs = 0;
    QList<OnlineSetup> setups;
    QStringList calls;
    // Stays in force for createSetup and newToken until it is cleared, as a copy is thrown. Both
    // log the call first, and listSetups ignores it.
    std::optional<AccountException> failure;
    QString server = QStringLiteral("https://accounts.example.org");

    QCoro::Task<> load() override { co_return; }
    bool isSignedIn() const override { return signedIn; }
    QString username() const override { return user; }
    bool isAdmin() const override { return admin; }
    QCoro::Task<bool> signIn() override {
        ++signInDialogs;
        // A refused dialog also clears signedIn, even if it was true before.
        signedIn = signInAnswer;
        co_return signInAnswer;
    }
    QCoro::Task<QList<OnlineSetup>> listSetups() override {
        calls << QStringLiteral("listSetups");
        QList<OnlineSetup> listed = setups;
        co_return listed;
    }
    QCoro::Task<SetupLink> createSetup(QString name) override {
        calls << QStringLiteral("createSetup ") + name;
        if (failure) throw *failure;
        // The new setup isn't added to setups, so a later listSetups shows it only if the test
        // puts it there. The token differs from newToken's, which tells the two paths apart.
        co_return SetupLink{QStringLiteral("new-setup"), QStringLiteral("secret-token-new")};
    }
    QCoro::Task<SetupLink> newToken(QString setupId) override {
        calls << QStringLiteral("newToken ") + setupId;
        if (failure) throw *failure;
        co_return SetupLink{setupId, QStringLiteral("secret-token-again")};
    }
    QString serverBaseUrl() const override { return server; }
};

// An online setup as the account server lists it, by id and name.
inline OnlineSetup onlineSetup(const QString& id, const QString& name, bool online = false) {
    OnlineSetup setup;
    setup.id = id;
    setup.name = name;
    setup.online = online;
    return setup;
}

// The test and the services share the three fakes through shared_ptr, so fields changed after
// services() was called still take effect.
struct FakeMaintenance {
    std::shared_ptr<FakeMaintenanceShell> shell = std::make_shared<FakeMaintenanceShell>();
    std::shared_ptr<FakeMaintenanceDevice> device = std::make_shared<FakeMaintenanceDevice>();
    std::shared_ptr<FakeMaintenanceAccounts> accounts = std::make_shared<FakeMaintenanceAccounts>();
    QList<ScannedAccessPoint> scan;
    int exits = 0;

    MaintenanceServices services(DeviceCommands commands = DeviceCommands()) {
        MaintenanceServices s;
        s.shell = shell;
        s.device = device;
        s.accounts = accounts;
        s.commands = std::move(commands);
        // This and the exit callback hold this, so the struct must stay in place and outlive the
        // services. The scan list is read at each call, not when the services are built.
        s.scannedAccessPoints = [this] { return scan; };
        s.exitApplication = [this] { ++exits; };
        // Assets come from the real reader, so code under test works with the scripts as they are
        // bundled.
        s.readAsset = [](const QString& path) { return AssetReader::readText(path); };
        return s;
    }
};
