/*
 * Loads the list of online telescopes from the relay, words it as a header and rows, and carries
 * out access, suspend and resume changes. A change goes to the relay first, then into the list
 * held here, then over SSH into the telescope's access file, and a shell notice reports the
 * outcome. The model may be destroyed during any wait, so its coroutines check a QPointer before
 * they touch members again, while the SSH write and the notices go on without it.
 */
#include "shell/online_setups_model.h"

#include "accounts/dialog_service.h"
#include "accounts/korvo_relay.h"
#include "accounts/setup_access_editor.h"
#include "platform/async.h"
#include "platform/formats.h"
#include "platform/service_exception.h"
#include "shell/shell_notices.h"
#include "ssh/ssh_manager.h"

#include <QPointer>

namespace {

// Rethrows the stored exception so that the catch clauses can sort it by type; ServiceException
// comes first so that its own message is used rather than what(). The pointer must not be null,
// which holds for callers inside a catch block.
QString failureText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ServiceException& e) {
        return e.message;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Turns the end of the command into a value: none for success, the failure text otherwise. Nothing
// is thrown, because pushSetupAccessToPi starts this without awaiting it and learns the outcome
// only through the completion.
QCoro::Task<> runInto(QString command, Completion<std::optional<QString>> done) {
    try {
        const CommandDisplay display = CommandDisplay::as(QStringLiteral("write setup_access.conf"));
        co_await SSHManager::instance().executeCommand(command, display);
        done.complete(std::nullopt);
    } catch (...) {
        done.complete(failureText(std::current_exception()));
    }
}

} // namespace

void OnlineSetupsModel::load() {
    _loading = true;
    notifyListeners();
    // The new number makes every load still under way an older one, which may deliver its list but
    // no longer end the loading state.
    _load(++_generation);
}

QCoro::Task<> OnlineSetupsModel::_load(int generation) {
    QPointer<OnlineSetupsModel> self(this);
    std::optional<QList<OnlineSetup>> setups;
    std::optional<QString> error;
    try {
        setups = co_await KorvoRelay::listSetups();
    } catch (...) {
        error = failureText(std::current_exception());
    }
    if (!self) co_return;
    // A failed load leaves the previous list in place: rows() hides it behind the error, but
    // allowsLend() still answers from it.
    if (setups) _setups = *setups;
    // An overtaken load must not clear the loading flag or set the error, since both belong to the
    // newest one. With loads 1 and 2 running, the end of 1 updates the list and the page stays in
    // its loading state until 2 ends.
    if (generation != _generation) {
        notifyListeners();
        co_return;
    }
    _loading = false;
    _error = error;
    notifyListeners();
}

std::optional<QString> OnlineSetupsModel::headerText() const {
    if (_loading) return std::nullopt;
    if (_error) return QStringLiteral("Telescopes not loaded: ") + *_error;
    if (_setups.isEmpty()) return QStringLiteral("No online telescopes yet");
    const qsizetype count = _setups.size();
    return QString::number(count) + QStringLiteral(" telescope") + (count == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" - click one for access or suspend");
}

QString OnlineSetupsModel::accessText(const OnlineSetup& setup) {
    // The first number is the master seat, 1 when a permanent master is named and 0 when not; the
    // second is the viewer limit. A named master with four viewers gives "private 1/4".
    if (setup.isPrivate())
        return QStringLiteral("private %1/%2").arg(setup.master.isEmpty() ? 0 : 1).arg(setup.maxViewers);
    return setup.accessMode.isEmpty() ? QStringLiteral("public") : setup.accessMode;
}

QString OnlineSetupsModel::subtitleOf(const OnlineSetup& setup) {
    QStringList parts{accessText(setup), setup.online ? QStringLiteral("online") : QStringLiteral("offline"), setup.id};
    if (setup.suspended) parts << QStringLiteral("suspended");
    return parts.join(QStringLiteral(" · "));
}

QList<OnlineSetupsModel::Row> OnlineSetupsModel::rows() const {
    QList<Row> rows;
    if (_loading || _error) return rows;
    for (const OnlineSetup& setup : _setups) {
        Row row{setup.id, setup.name, subtitleOf(setup), Cloud::offline, setup.suspended};
        // Suspension outranks the connection: a suspended setup that is online still gets the
        // suspended cloud.
        row.cloud = setup.suspended ? Cloud::suspended : setup.online ? Cloud::online : Cloud::offline;
        rows << row;
    }
    return rows;
}

bool OnlineSetupsModel::allowsLend(const QString& setupId) const {
    for (const OnlineSetup& setup : _setups)
        if (setup.id == setupId) return setup.allowsLend();
    return true;
}

void OnlineSetupsModel::replaceSetupInList(const OnlineSetup& setup) {
    bool found = false;
    for (OnlineSetup& entry : _setups) {
        // The loop runs on after a match, so every entry with this id is replaced; an unknown id
        // is appended below.
        if (entry.id != setup.id) continue;
        entry = setup;
        found = true;
    }
    if (!found) _setups << setup;
    // The page can show rows again even after a failed load, because rows() stays empty while
    // either the flag or the error is set.
    _loading = false;
    _error.reset();
    notifyListeners();
}

// Base64 output holds no single quote, so the config text cannot end the quoted shell argument
// whatever it contains. The umask makes a newly created file readable by its owner only, and the
// parentheses keep it from the rest of the shell session.
QString OnlineSetupsModel::accessFileCommand(const QString& accessConfig) {
    QString text = accessConfig;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QString base64 = base64Encode(text.toUtf8());
    return QStringLiteral("mkdir -p /home/pi/korvo && (umask 077; echo '") + base64 +
           QStringLiteral("' | base64 -d > /home/pi/korvo/setup_access.conf)");
}

QCoro::Task<> OnlineSetupsModel::pushSetupAccessToPi(OnlineSetup setup) {
    SSHManager& ssh = SSHManager::instance();
    if (!ssh.isConnected() || !ssh.shellAllowed()) co_return;
    const std::optional<QString> config = setup.setupAccessConfig();
    // Without a config text nothing is written, and the file on the telescope stays as it was.
    if (!config) {
        ShellNotices::instance().raise(PiAccessFileNotice{PiAccessFileNotice::Kind::lineBreak, {}});
        co_return;
    }
    Completion<std::optional<QString>> done;
    runInto(accessFileCommand(*config), done);
    // Two layers of optional: the outer one is none when the limit of 20000 ms passes first, the
    // inner one is none when the write succeeded and holds the failure text otherwise. A time-out
    // only ends the waiting; the command is not cancelled here.
    const std::optional<std::optional<QString>> outcome = co_await done.wait(kPiWriteLimitMs);
    if (!outcome)
        ShellNotices::instance().raise(PiAccessFileNotice{PiAccessFileNotice::Kind::noAnswer, {}});
    else if (*outcome)
        ShellNotices::instance().raise(PiAccessFileNotice{PiAccessFileNotice::Kind::failed, **outcome});
}

QCoro::Task<> OnlineSetupsModel::manage(OnlineSetup setup) {
    QPointer<OnlineSetupsModel> self(this);
    ChoiceRequest choice;
    choice.title = setup.name;
    choice.options << ChoiceOption{QStringLiteral("access"), QStringLiteral("Access mode"),
                                   QStringLiteral("Public or private — permanent master and viewer seats")};
    if (setup.suspended)
        choice.options << ChoiceOption{QStringLiteral("resume"), QStringLiteral("Resume telescope"),
                                       QStringLiteral("Buyers can use it online again")};
    else
        choice.options << ChoiceOption{QStringLiteral("suspend"), QStringLiteral("Suspend telescope"),
                                       QStringLiteral("Blocks buyers; korvo-link stays up so you can resume later")};
    const std::optional<QString> picked = co_await DialogService::instance().choose(choice);
    if (!picked || !self) co_return;
    try {
        if (*picked == QLatin1String("access")) {
            co_await editAccess(setup);
        } else {
            const bool resume = *picked == QLatin1String("resume");
            if (resume) co_await KorvoRelay::resumeSetup(setup.id);
            else co_await KorvoRelay::suspendSetup(setup.id);
            // Reached only once the relay has accepted the change, as a refusal throws past it, so
            // the list never shows a state the relay turned down.
            OnlineSetup record = setup;
            record.suspended = !resume;
            if (self) self->replaceSetupInList(record);
            co_await pushSetupAccessToPi(record);
            ShellNotices::instance().raise(
                SetupNotice{resume ? SetupNotice::Kind::resumed : SetupNotice::Kind::suspended, setup.name, {}});
        }
    } catch (...) {
        ShellNotices::instance().raise(
            SetupNotice{SetupNotice::Kind::failed, setup.name, failureText(std::current_exception())});
    }
    // Runs after success, failure and a cancelled access dialog alike, so the list ends up as the
    // relay has it.
    if (self) self->load();
}

QCoro::Task<> OnlineSetupsModel::editAccess(OnlineSetup setup) {
    QPointer<OnlineSetupsModel> self(this);
    auto editor = std::make_shared<SetupAccessEditor>(setup);
    const bool saved = co_await DialogService::instance().setupAccessDialog(editor);
    if (!saved || !self) co_return;
    const QString mode = editor->mode();
    const QString master = editor->masterToSend();
    const std::optional<int> seats = editor->seatsToSend();
    // Failures reach the caller, which reports them under the setup's name.
    const OnlineSetup returned = co_await KorvoRelay::setAccess(setup.id, mode, master, seats);
    // Starts from the setup as it was and takes over just the access fields of the answer, so the
    // name, the suspension and the rest are kept. If the answer names no mode, the one sent
    // stands.
    OnlineSetup record = setup;
    record.accessMode = returned.accessMode.isEmpty() ? mode : returned.accessMode;
    record.master = returned.master;
    record.maxViewers = returned.maxViewers;
    if (self) self->replaceSetupInList(record);
    co_await pushSetupAccessToPi(record);
    ShellNotices::instance().raise(
        SetupAccessNotice{setup.name, record.isPrivate(), returned.master, record.maxViewers});
}
