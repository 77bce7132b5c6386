/*
 * Takes the telescope online in two phases that share the panel's online fields. The first phase
 * checks the connection, signs the user in and reads the board's link status, then opens either a
 * relink question or a name field. The second phase gets a link from the account service, installs
 * it on the board and saves the relay key. The same card button drives both, with the current step
 * deciding what a press means. One busy flag keeps the phases from overlapping, and results touch
 * the panel only while it is alive and shown.
 */
#include "maintenance/computer_panel_model.h"

#include "accounts/account_exception.h"
#include "platform/async.h"
#include "platform/debug_log.h"

namespace {

QString quotedName(const QString& name) {
    return u'"' + name + u'"';
}

// Looks for code units below 32 and for 127, so a tab or line break inside a name is found even
// though trimming leaves it there.
bool holdsControlCharacter(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() < 32 || c.unicode() == 127) return true;
    return false;
}

// What the link install printed.
GoOnlineNotice goOnlineResult(const QString& name, const QString& result) {
    // A missing "online" key compares unequal to "yes", so silence from the script counts as
    // offline.
    const bool online = ScriptResults::value(result, QStringLiteral("online")) == QLatin1String("yes");
    return {name, online, ScriptResults::value(result, QStringLiteral("problem")).value_or(QString())};
}

// An account-server error shows its own message; the log line carries its code when asked.
void reportGoOnlineFailure(const std::exception& error, bool withCode) {
    // The pointer form of the cast gives null for other exception types, which then fall through
    // to the plain what() text below.
    if (const auto* account = dynamic_cast<const AccountException*>(&error)) {
        MaintenanceNotices::refused(MaintenanceOperation::goOnline, MaintenanceRefusal::accountServer,
                                    account->message);
        addDebugMessage(QStringLiteral("Go online error: ") +
                        (withCode ? account->code + u' ' + account->message : account->message));
        return;
    }
    const QString text = QString::fromUtf8(error.what());
    MaintenanceNotices::failed(MaintenanceOperation::goOnline, text);
    addDebugMessage(QStringLiteral("Go online error: ") + text);
}

} // namespace

void ComputerPanelModel::setNameField(const QString& text) {
    // The cut comes before the comparison, so typing a 41st character at the end yields the stored
    // text again and notifies nobody.
    const QString limited = text.left(kNameFieldLimit);
    if (_nameField == limited) return;
    _nameField = limited;
    notify();
}

std::optional<QString> ComputerPanelModel::goOnlineLinkedNote() const {
    if (!_existingSetup) return std::nullopt;
    const QString name = quotedName(_existingSetup->name);
    if (_copiedCard)
        return QStringLiteral("This SD card was copied from ") + name +
               QStringLiteral(". This Korvo gets its own name; ") + name + QStringLiteral(" stays as it is.");
    return QStringLiteral("A new telescope leaves ") + name + QStringLiteral(" offline.");
}

void ComputerPanelModel::resetGoOnlinePanel() {
    _onlineStep = GoOnlineStep::idle;
    _existingSetup.reset();
    _copiedCard = false;
    _nameError.reset();
    _nameField.clear();
    notify();
}

void ComputerPanelModel::handleGoOnlineBackPress() {
    if (!_services.shell->isConnected()) return;
    // Naming reached from the relink question steps back to that question and keeps the typed
    // name. A copied card was never offered the relink, so it leaves the flow entirely, as does
    // the relink step itself.
    if (_onlineStep == GoOnlineStep::naming && _existingSetup && !_copiedCard) {
        _onlineStep = GoOnlineStep::relinkConfirm;
        _nameError.reset();
        notify();
        return;
    }
    resetGoOnlinePanel();
}

void ComputerPanelModel::handleGoOnlineMakeNew() {
    _onlineStep = GoOnlineStep::naming;
    _nameError.reset();
    notify();
}

void ComputerPanelModel::handleGoOnlineButtonPress() {
    switch (_onlineStep) {
    case GoOnlineStep::relinkConfirm:
        // No name means relinking the existing setup. A QCoro task starts when called and runs on
        // after its handle is dropped, so this need not wait.
        completeGoOnline(std::nullopt);
        return;
    case GoOnlineStep::naming: {
        // Checks the trimmed text, so a name of spaces is refused and "  Dome " is sent as "Dome".
        const QString name = _nameField.trimmed();
        if (name.isEmpty() || name.size() > kNameFieldLimit || holdsControlCharacter(name)) {
            _nameError = QStringLiteral("Name: 1-40 characters");
            notify();
            return;
        }
        completeGoOnline(name);
        return;
    }
    case GoOnlineStep::idle:
        return;
    }
}

QCoro::Task<> ComputerPanelModel::goOnline() {
    if (_onlineBusy) co_return;
    // Once a step is open, the card acts as that step's button and skips the entry checks below.
    if (_onlineStep != GoOnlineStep::idle) {
        handleGoOnlineButtonPress();
        co_return;
    }
    if (!_services.shell->isConnected()) {
        MaintenanceNotices::refused(MaintenanceOperation::goOnline, MaintenanceRefusal::sshDown);
        co_return;
    }
    if (!boardSupported()) {
        MaintenanceNotices::refused(MaintenanceOperation::goOnline, MaintenanceRefusal::boardUnsupported);
        co_return;
    }
    if (_services.device->isOnRelay()) {
        MaintenanceNotices::refused(MaintenanceOperation::goOnline, MaintenanceRefusal::alreadyOnline);
        co_return;
    }
    AliveGuard alive(this);
    // A local share keeps the account service alive across the awaits, even if the model is
    // destroyed meanwhile.
    std::shared_ptr<MaintenanceAccounts> accounts = _services.accounts;
    bool started = false;
    try {
        co_await accounts->load();
        if (!accounts->isSignedIn()) {
            const bool signedIn = co_await accounts->signIn();
            if (!signedIn || !accounts->isSignedIn()) co_return;
        }
        // Test alive first: _shown is a member and must not be read once the model is gone.
        if (!alive || !_shown) co_return;
        if (!accounts->isAdmin()) {
            MaintenanceNotices::refused(MaintenanceOperation::goOnline, MaintenanceRefusal::notAdmin);
            co_return;
        }
        // Checked again because the flag is still off during loading and sign-in, so a second tap
        // can get past the first check and arrive here too.
        if (_onlineBusy) co_return;
        _onlineBusy = true;
        // Records that this run set the busy flag; only such a run may clear it at the end.
        started = true;
        notify();
        co_await _scripts.upload(MaintenanceScript::link);
        const QString offTunnel = QStringLiteral("off-tunnel");
        co_await _scripts.run(MaintenanceScript::link, offTunnel);
        const QString askStatus = QStringLiteral("status");
        const ScriptRunResult status = co_await _scripts.run(MaintenanceScript::link, askStatus);
        const QString setupId = ScriptResults::value(status.text, QStringLiteral("setup")).value_or(QString());
        const bool copied = ScriptResults::value(status.text, QStringLiteral("copied")) == QLatin1String("yes");
        const bool deviceOnline = ScriptResults::value(status.text, QStringLiteral("online")) == QLatin1String("yes");
        std::optional<OnlineSetup> found;
        // With no setup id, or an id absent from the account's list, found stays empty and the
        // flow goes on to naming.
        if (!setupId.isEmpty()) {
            const QList<OnlineSetup> setups = co_await accounts->listSetups();
            for (const OnlineSetup& setup : setups)
                if (setup.id == setupId) found = setup;
        }
        if (alive && _shown) {
            // A setup that the account reports online while this board says it is not must be in
            // use by another board, so the card counts as a copy even without "copied=yes".
            const bool copy = found && (copied || (found->online && !deviceOnline));
            QString proposed = copy ? QString() : found ? found->name : _connectionName;
            // Drops a name that is too long or still a placeholder: "Loading..." ends in dots, so
            // the field opens empty.
            if (proposed.size() > kNameFieldLimit || proposed.endsWith(QLatin1String("..."))) proposed.clear();
            collapseSetupPanels(false, false, true);
            _existingSetup = found;
            _copiedCard = copy;
            _nameField = proposed;
            _nameError.reset();
            _onlineStep = found && !copy ? GoOnlineStep::relinkConfirm : GoOnlineStep::naming;
        }
    } catch (const std::exception& error) {
        reportGoOnlineFailure(error, false);
    }
    if (!alive) co_return;
    // Runs for a closed panel as well, otherwise the card would stay blocked when it is opened
    // again.
    if (started) _onlineBusy = false;
    notify();
}

QCoro::Task<> ComputerPanelModel::completeGoOnline(std::optional<QString> name) {
    if (_onlineBusy) co_return;
    _onlineBusy = true;
    notify();
    MaintenanceNotices::started(MaintenanceOperation::goOnline);
    AliveGuard alive(this);
    std::shared_ptr<MaintenanceAccounts> accounts = _services.accounts;
    std::shared_ptr<MaintenanceShell> shell = _services.shell;
    // Copied before the first await, since a panel reset during the wait clears the member.
    const std::optional<OnlineSetup> existing = _existingSetup;
    try {
        SetupLink link;
        QString shownName;
        if (name) {
            link = co_await accounts->createSetup(*name);
            shownName = *name;
        } else {
            // Caught below like any other failure, so it is reported and the busy flag still gets
            // cleared.
            if (!existing) throw MaintenanceException(QStringLiteral("no telescope to link again"));
            link = co_await accounts->newToken(existing->id);
            shownName = existing->name;
        }
        const QString server = accounts->serverBaseUrl();
        const ScriptRunResult result = co_await _scripts.installLink(link, server);
        addDebugMessage(QStringLiteral("korvo-link installed as setup ") + link.id);
        co_await shell->saveRelayKey();
        // Only success resets the panel; after a failure the step and the typed name remain for
        // another try.
        if (alive && _shown) {
            resetGoOnlinePanel();
            MaintenanceNotices::raise(goOnlineResult(shownName, result.text));
        }
    } catch (const std::exception& error) {
        reportGoOnlineFailure(error, true);
    }
    if (!alive) co_return;
    _onlineBusy = false;
    notify();
}
