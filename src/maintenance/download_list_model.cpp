/*
 * Follows the telescope's device link and the SSH shell, and decides from the two when photos can
 * be listed, deleted or downloaded. open() subscribes to both; whichever comes up last leads
 * through loadFilesIfReady() to refreshFileList(), which fills _files with the names the signed-in
 * user may see for the active imager. Deletion and download then work on a copy of those names.
 * The long flows are coroutines, so after a wait they test an AliveGuard before touching members
 * again, and their outcomes leave as MaintenanceNotices instead of return values.
 */
#include "maintenance/download_list_model.h"
#include "platform/formats.h"

#include "accounts/dialog_service.h"
#include "device/vantrel_state.h"
#include "maintenance/maintenance_scripts.h"
#include "platform/async.h"
#include "platform/debug_log.h"

#include <QRandomGenerator>
#include <QSet>

#include <utility>

namespace {

QString downloadFlag(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Throws with the last line the command printed before its status, else with fallback.
void checkDownloadRunStatus(const ScriptRunResult& status, const QString& fallback) {
    if (status.succeeded()) return;
    // Later nonblank lines overwrite earlier ones, so "tar: a.cr2\nno space left\n\n" gives "no
    // space left". Output of nothing but blanks leaves the reason empty and the caller's fallback
    // is thrown.
    QString reason;
    for (const QString& line : status.text.split(u'\n'))
        if (!line.trimmed().isEmpty()) reason = line.trimmed();
    throw MaintenanceException(reason.isEmpty() ? fallback : reason);
}

// The status of a NUL-separated listing: its last record carries the status line.
void checkListingStatus(const QByteArray& output, const RunStatusMark& mark) {
    // For "a.cr2", NUL, "b.nef", NUL, status, the last NUL sits at 11 and the status starts at 12.
    // Without a NUL, lastIndexOf gives -1, the start becomes 0 and the whole output is read as the
    // status, as for a command that printed no names.
    const qsizetype lastRecord = output.lastIndexOf('\0') + 1;
    checkDownloadRunStatus(ScriptResults::parse(QString::fromUtf8(output.mid(lastRecord)), mark),
                           QStringLiteral("the photo folder could not be listed"));
}

// The names as the device holds them, for a delete or a pack.
QList<QByteArray> nameBytes(const QList<FileInfo>& files) {
    QList<QByteArray> names;
    names.reserve(files.size());
    for (const FileInfo& file : files)
        names << file.bytes();
    return names;
}

} // namespace

DownloadListModel::DownloadListModel(MaintenanceServices services, QObject* parent)
    : ChangeNotifier(parent), _services(std::move(services)) {}

// Covers a model destroyed while its panel is still open; after an earlier close() this does
// nothing.
DownloadListModel::~DownloadListModel() {
    close();
}

bool DownloadListModel::isGuest() const {
    return isGuestUser(_services.accounts->username());
}

void DownloadListModel::open() {
    // A second open() would connect both signals again and overwrite the handles that close()
    // needs to disconnect the first pair.
    if (_shown) return;
    _shown = true;
    if (VantrelState* state = _services.device->state()) {
        _state = state;
        _stateConnection =
            state->onConcerns(VantrelConcern::connection, this, &DownloadListModel::updateFromVantrelState);
        // Opening connects below: only a link that comes back while the panel is open connects again.
        _linkSeenUp = _services.device->isConnected();
        updateFromVantrelState();
        // After a reopen the update above returns early when name, host and link are unchanged, so
        // the load is tried here too. If the update has already started it, _initialLoadStarted
        // stops this attempt.
        loadFilesIfReady();
    } else {
        addDebugMessage(QStringLiteral("Error initializing VantrelState: the device client is not initialized"));
    }
    _sshReady = _services.shell->isConnected();
    _sshConnection = connect(_services.shell.get(), &MaintenanceShell::connectionState, this, [this](bool connected) {
        if (!_shown) return;
        _sshReady = connected;
        notifyListeners();
        if (connected) loadFilesIfReady();
    });
    // Not awaited: the coroutine runs to its first wait and continues by itself. The handler above
    // is connected first, so that a connection attempt already under way is noticed when it ends.
    autoConnectSSH();
    notifyListeners();
}

void DownloadListModel::close() {
    if (!_shown) return;
    // Coroutines that are still waiting read this flag when they resume, and then leave the closed
    // panel's list alone.
    _shown = false;
    disconnect(_stateConnection);
    disconnect(_sshConnection);
    if (!_resumeLiveView) return;
    // Cleared before the checks below, so a flushed listing leads to one restart at most, even
    // when the checks then skip it.
    _resumeLiveView = false;
    VantrelState* state = _services.device->state();
    if (!state || !_services.device->controlsDevice() || !state->isDSLRInitialized() || state->dslrLiveViewActive())
        return;
    addDebugMessage(QStringLiteral("DownloadView: resuming DSLR live view"));
    _services.device->startDslrLiveView(); // not awaited: the panel is gone
}

QCoro::Task<> DownloadListModel::autoConnectSSH() {
    MaintenanceShell& shell = *_services.shell;
    // With the shell already up there is no connection to wait for, so the load is tried at once.
    if (shell.isConnected()) {
        _sshReady = true;
        loadFilesIfReady();
        co_return;
    }
    // The connectionState handler set in open() carries on from here when the running attempt
    // succeeds.
    if (shell.isConnecting()) {
        addDebugMessage(QStringLiteral("DownloadView: SSH already connecting"));
        co_return;
    }
    addDebugMessage(QStringLiteral("DownloadView: Auto-connecting SSH..."));
    AliveGuard alive(this);
    std::optional<QString> failure;
    bool connected = false;
    try {
        connected = co_await shell.connect();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // Both failure exits log and return without touching a member, which is why they can come
    // before the alive check.
    if (failure) {
        addDebugMessage(QStringLiteral("DownloadView: Auto-connect SSH failed: ") + *failure);
        co_return;
    }
    if (!connected) {
        addDebugMessage(QStringLiteral("DownloadView: Auto-connect SSH did not connect"));
        co_return;
    }
    // The model may have been closed or destroyed during the wait. alive has to be tested first,
    // because _shown is itself a member.
    if (!alive || !_shown) co_return;
    _sshReady = true;
    notifyListeners();
    loadFilesIfReady();
}

void DownloadListModel::loadFilesIfReady() {
    // Several paths call this for the same connection: the device update, the shell's signal and
    // autoConnectSSH(). The first one that finds both links up sets _initialLoadStarted and the
    // others stop here.
    if (!_shown || _initialLoadStarted || _refreshing) return;
    // _connected is a copy made by updateFromVantrelState() and can lag behind, so the device is
    // asked as well.
    const bool ready = _connected || (_state && _services.device->isConnected());
    if (!ready) return;
    if (_services.shell->isConnected()) {
        addDebugMessage(QStringLiteral("DownloadView: Initial file load triggered"));
        // Set before the refresh starts, since the refresh notifies listeners while it runs and a
        // repeated call must already find the flag.
        _initialLoadStarted = true;
        _sshReady = true;
        refreshFileList();
    } else {
        addDebugMessage(QStringLiteral("DownloadView: TCP connected, waiting for SSH..."));
    }
}

void DownloadListModel::updateFromVantrelState() {
    // _state is a QPointer and turns null by itself when the state object is destroyed.
    if (!_shown || !_state) return;
    const bool connected = _services.device->isConnected();
    const QString name = _state->getConnectionDisplayName();
    const QString rawHost = _services.device->host();
    const QString host = rawHost.isEmpty() ? QStringLiteral("Unknown") : rawHost;
    bool changed = false;
    // The telescope's computer back after a restart: the SSH link it ended is taken up again.
    if (connected && !std::exchange(_linkSeenUp, connected) && !_services.shell->isConnected()) autoConnectSSH();
    // The exchange above is skipped while the link is down, so this line is what records the drop.
    // Without it the next return of the link would look like one that had been up all along, and
    // SSH would not be reconnected.
    _linkSeenUp = connected;
    // The _last values start out empty, and an empty optional differs from any value. The first
    // call therefore copies all three and notifies, even when the device is down and connected is
    // false.
    if (_lastConnected != connected) _connected = *(_lastConnected = connected), changed = true;
    if (_lastServerName != name) _serverName = *(_lastServerName = name), changed = true;
    if (_lastHost != host) _host = *(_lastHost = host), changed = true;
    if (!changed) return;
    notifyListeners();
    if (_connected && _files.isEmpty() && !_refreshing && !_initialLoadStarted) {
        loadFilesIfReady();
    } else if (!_connected && !_files.isEmpty()) {
        // The list belonged to the lost link. Emptying it and resetting the flag together lets the
        // next connection load it afresh.
        setFiles({});
        _initialLoadStarted = false;
    }
}

void DownloadListModel::setFiles(QList<FileInfo> files) {
    _files = std::move(files);
    notifyListeners();
}

QString DownloadListModel::ownFilePrefix(const QString& username) {
    // Characters outside ASCII letters, digits, "_" and "-" are dropped, not replaced:
    // "Anna.B@home" becomes "AnnaBhome". A name with nothing left becomes "guest", and a longer
    // one is cut to 32 characters.
    QString prefix;
    for (const QChar c : username)
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-')
            prefix += c;
    if (prefix.isEmpty()) return QStringLiteral("guest");
    return prefix.left(32);
}

bool DownloadListModel::seesEveryPhoto() const {
    return _services.accounts->isAdmin();
}

ImagerRoute DownloadListModel::imagerRouteFor(ImagerType activeType, bool hasDslr, bool ccdInitialized) {
    // An explicitly active imager wins over what is merely initialized. When neither type is
    // active but both cameras are ready, the DSLR is chosen because it is tested first.
    if (activeType == ImagerType::dslr) return ImagerRoute::dslr;
    if (activeType == ImagerType::ccd) return ImagerRoute::ccd;
    if (hasDslr) return ImagerRoute::dslr;
    if (ccdInitialized) return ImagerRoute::ccd;
    return ImagerRoute::none;
}

ImagerRoute DownloadListModel::activeImagerRoute() const {
    if (!_state) return ImagerRoute::none;
    return imagerRouteFor(_state->activeImagerType(), _state->isDSLRInitialized(), _state->ccdInitialized());
}

bool DownloadListModel::matchesImagerRoute(ImagerRoute route, const QString& name) {
    // Compared in lower case, so "IMG_1.CR2" counts as a DSLR photo. Other endings, such as
    // ".jpg", match no route and stay out of the list.
    const QString lower = name.toLower();
    const auto endsWithAny = [&](std::initializer_list<const char*> endings) {
        for (const char* ending : endings)
            if (lower.endsWith(QLatin1String(ending))) return true;
        return false;
    };
    switch (route) {
    case ImagerRoute::dslr:
        return endsWithAny({".cr2", ".cr3", ".nef", ".arw", ".dng"});
    case ImagerRoute::ccd:
        return endsWithAny({".fits", ".ser"});
    case ImagerRoute::none:
        return false;
    }
    return false;
}

QString DownloadListModel::photoSelection() const {
    QStringList names;
    for (const FileInfo& file : _files)
        names << file.name;
    return DeviceCommands::quotedWords(names);
}

QCoro::Task<> DownloadListModel::refreshFileList() {
    addDebugMessage(QStringLiteral("DownloadView: _refreshFileList called - connected: ") + downloadFlag(_connected) +
                    QStringLiteral(", sshConnected: ") + downloadFlag(_sshReady) + QStringLiteral(", refreshing: ") +
                    downloadFlag(_refreshing));
    if (_refreshing) {
        addDebugMessage(QStringLiteral("DownloadView: Refresh skipped - already refreshing"));
        co_return;
    }
    // The coroutine holds its own shared pointers to the shell, and below to the device, so both
    // outlive a model destroyed during a wait.
    std::shared_ptr<MaintenanceShell> shell = _services.shell;
    if (!_sshReady && !shell->isConnected()) {
        addDebugMessage(QStringLiteral("DownloadView: Refresh skipped - SSH not connected or already refreshing"));
        co_return;
    }
    // Refused before the busy flags are set, so this exit has nothing to reset. Names listed for
    // an earlier user are cleared as well.
    if (isGuest()) {
        MaintenanceNotices::refused(MaintenanceOperation::listFiles, MaintenanceRefusal::guest);
        setFiles({});
        co_return;
    }
    _sshReady = true;
    // Set before the first co_await; a second call made while this one waits is turned away by the
    // check at the top.
    _refreshing = true;
    _loading = true;
    notifyListeners();
    AliveGuard alive(this);
    std::shared_ptr<MaintenanceDevice> device = _services.device;
    const DeviceCommands commands = _services.commands;
    std::optional<QString> failure;
    try {
        // Thrown inside the try so that a missing device state takes the same path as a failed
        // command: the flags are reset and a failure notice goes out.
        if (!_state) throw MaintenanceException(QStringLiteral("the device client is not initialized"));
        const ImagerRoute route = activeImagerRoute();
        if (route == ImagerRoute::none) {
            setFiles({});
            MaintenanceNotices::refused(MaintenanceOperation::listFiles, MaintenanceRefusal::noImager);
        } else {
            if (route == ImagerRoute::dslr && device->controlsDevice()) {
                // Noted before the flush is sent, so close() restarts live view even when the
                // flush throws.
                _resumeLiveView = true;
                std::optional<DslrRawFlush> flush;
                try {
                    flush = co_await device->flushDSLRRaw();
                } catch (const std::exception&) {
                    // An unanswered flush does not stop the listing.
                }
                if (flush && !flush->drained && flush->pending > 0)
                    addDebugMessage(QStringLiteral("DownloadView: RAW flush left %1 pending").arg(flush->pending));
            }
            // The same mark goes into the command and into the check of its output; a mark from
            // another run would not fit.
            const RunStatusMark mark = RunStatusMark::fresh();
            const QString command = commands.gatherAndListPhotosCommand(mark);
            const CommandDisplay display = CommandDisplay::asTyped().hidingStatus(mark.key());
            // Fetched as bytes because the records are separated by NUL, and the status is decoded
            // only from what follows the last one.
            const QByteArray output = co_await shell->executeCommandBytes(command, display);
            // Checked before the names are used, so a listing that failed halfway leaves _files as
            // it was.
            checkListingStatus(output, mark);
            if (alive && _shown) {
                const bool everyPhoto = seesEveryPhoto();
                // The underscore is part of the test: user "ann" looks for "ann_", which
                // "anna_1.cr2" does not start with.
                const QString own = ownFilePrefix(_services.accounts->username()) + u'_';
                QList<FileInfo> kept;
                for (const FileInfo& file : PhotoListing::parse(output)) {
                    if (!everyPhoto && !file.name.startsWith(own)) continue;
                    if (matchesImagerRoute(route, file.name)) kept << file;
                }
                // Set before setFiles(), whose notification then shows listeners the new list and
                // the flag together.
                _listRead = true;
                setFiles(std::move(kept));
            }
        }
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!alive) co_return;
    // The failed read is recorded even after the panel was closed, while the notice goes out only
    // if it is still open.
    if (failure) _listRead = false;
    if (failure && _shown) MaintenanceNotices::failed(MaintenanceOperation::listFiles, *failure);
    // Reset after a close() too; a flag left set would make later refreshes return at the top.
    _loading = false;
    _refreshing = false;
    notifyListeners();
}

// The checks run in a fixed order and the first that fails is the one reported, so a guest without
// a shell connection hears about SSH. Callers return at once on false.
bool DownloadListModel::readyForListedFiles(MaintenanceOperation operation) {
    if (!_sshReady && !_services.shell->isConnected()) {
        MaintenanceNotices::refused(operation, MaintenanceRefusal::sshNotReady);
        return false;
    }
    _sshReady = true;
    if (isGuest()) {
        MaintenanceNotices::refused(operation, MaintenanceRefusal::guest);
        return false;
    }
    if (_files.isEmpty()) {
        MaintenanceNotices::refused(operation, MaintenanceRefusal::noFiles);
        return false;
    }
    return true;
}

QCoro::Task<> DownloadListModel::deleteAllFiles() {
    std::shared_ptr<MaintenanceShell> shell = _services.shell;
    if (!readyForListedFiles(MaintenanceOperation::deleteFiles)) co_return;
    // Read once before the dialog, so the question and the final notice speak of the same scope.
    const bool admin = seesEveryPhoto();
    const DeviceCommands commands = _services.commands;
    const QString text =
        admin ? QStringLiteral("Are you sure you want to delete all %1 from %2? Settings in %3 are left alone. "
                               "This action cannot be undone.")
                    .arg(countOf(_files.size(), "photo", "photos"))
                    .arg(commands.photoFolder(), commands.captureFolder())
              : QStringLiteral("Are you sure you want to delete your %1 (%2_*)? Other people's files stay. This "
                               "action cannot be undone.")
                    .arg(countOf(_files.size(), "photo", "photos"))
                    .arg(ownFilePrefix(_services.accounts->username()));
    ConfirmRequest request{QStringLiteral("Delete All Files"), text, QStringLiteral("Delete"), true};
    AliveGuard alive(this);
    const bool yes = co_await DialogService::instance().confirm(std::move(request));
    // A panel closed while the question was open counts as a no.
    if (!yes || !alive || !_shown) co_return;

    // Copied here, so a list refreshed during the waits below changes neither what is deleted nor
    // what is looked for afterwards.
    const QList<QByteArray> names = nameBytes(_files);
    _loading = true;
    notifyListeners();
    std::optional<QString> failure;
    try {
        const RunStatusMark deleteMark = RunStatusMark::fresh();
        const QString remove = commands.deletePhotosCommand(names, deleteMark);
        // The terminal gets this short phrase in place of a command that carries all the names.
        const CommandDisplay deleteDisplay =
            CommandDisplay::as(QStringLiteral("delete %1 in %2").arg(countOf(names.size(), "photo", "photos"),
                                                                     commands.photoFolder()))
                .hidingStatus(deleteMark.key());
        co_await shell->executeCommand(remove, deleteDisplay, true);
        // Success is what the folder shows afterwards, not what rm answered.
        const RunStatusMark mark = RunStatusMark::fresh();
        const QString list = commands.listPhotosCommand(mark);
        const CommandDisplay listDisplay = CommandDisplay::as(QStringLiteral("list ") + commands.photoFolder());
        const QByteArray listing = co_await shell->executeCommandBytes(list, listDisplay);
        checkListingStatus(listing, mark);
        // Only names that were asked for count as left over. With 5 asked, 2 of them still listed
        // and 3 new captures, remaining is 2 and the message reads "2 of 5 files are still there".
        const QSet<QByteArray> asked(names.cbegin(), names.cend());
        int remaining = 0;
        for (const FileInfo& file : PhotoListing::parse(listing))
            if (asked.contains(file.bytes())) ++remaining;
        if (remaining > 0)
            throw MaintenanceException(
                QStringLiteral("%1 of %2 files are still there").arg(remaining).arg(names.size()));
        addDebugMessage(QStringLiteral("Photos deleted"));
        // Raised even if the panel has closed meanwhile, because the photos are gone either way.
        MaintenanceNotices::raise(PhotosDeletedNotice{admin});
        // refreshFileList() catches its own errors, so a listing that fails here is reported as
        // such and not as a failed deletion.
        if (alive && _shown) co_await refreshFileList();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure) {
        addDebugMessage(QStringLiteral("Exception caught in _deleteAllFiles: ") + *failure);
        MaintenanceNotices::failed(MaintenanceOperation::deleteFiles, *failure);
    }
    if (!alive) co_return;
    _loading = false;
    notifyListeners();
}

QString DownloadListModel::suggestedArchiveName(const QDateTime& localTime) {
    // In the pattern MM is the month and mm the minute. Two calls within the same minute give the
    // same name.
    return QStringLiteral("korvo_photos_%1.tar").arg(localTime.toString(QStringLiteral("yyyyMMdd_HHmm")));
}

// localPath is taken by value because the coroutine still needs it after the caller's string may
// be gone.
QCoro::Task<> DownloadListModel::downloadAllFiles(QString localPath) {
    std::shared_ptr<MaintenanceShell> shell = _services.shell;
    if (!readyForListedFiles(MaintenanceOperation::downloadFiles)) co_return;
    if (localPath.isEmpty() || _loading) co_return;

    const QList<QByteArray> names = nameBytes(_files);
    const DeviceCommands commands = _services.commands;
    // A name of its own per download, so two downloads never share an archive.
    const QString token = QString::number(QRandomGenerator::system()->generate64(), 16);
    const QString archive = DeviceCommands::downloadArchivePath(token).value_or(QString());
    AliveGuard alive(this);
    _loading = true;
    notifyListeners();
    std::optional<QString> failure;
    bool archiveMade = false;
    try {
        const RunStatusMark mark = RunStatusMark::fresh();
        const QString pack = commands.archivePhotosCommand(names, archive, mark);
        const CommandDisplay display = CommandDisplay::as(
            QStringLiteral("pack %1 into %2").arg(countOf(names.size(), "photo", "photos"), archive));
        const QString packed = co_await shell->executeCommand(pack, display, false);
        // Set before the status is checked, so what a failed pack left behind is removed too.
        archiveMade = true;
        checkDownloadRunStatus(ScriptResults::parse(packed, mark), QStringLiteral("the photos could not be packed"));
        // The status has to pass first, otherwise an incomplete archive would be copied and
        // announced as a success.
        co_await shell->downloadFile(archive, localPath);
        const QString photos = countOf(names.size(), "photo", "photos");
        addDebugMessage(QStringLiteral("DownloadView: %1 downloaded to %2").arg(photos, localPath));
        MaintenanceNotices::raise(PhotosDownloadedNotice{int(names.size()), localPath});
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // Removal waits until after the catch block because co_await is not allowed inside a handler.
    // It runs after success and failure alike, and even when the model is gone, since it uses
    // local copies only.
    if (archiveMade) {
        try {
            const QString remove = DeviceCommands::removeArchiveCommand(archive);
            const CommandDisplay display = CommandDisplay::as(QStringLiteral("remove ") + archive);
            co_await shell->executeCommand(remove, display, false);
        } catch (const std::exception& error) {
            addDebugMessage(QStringLiteral("DownloadView: archive not removed: ") + QString::fromUtf8(error.what()));
        }
    }
    // A failed removal is merely logged above, so this reports the pack or the copy and not the
    // clean-up.
    if (failure) {
        addDebugMessage(QStringLiteral("Exception caught in download: ") + *failure);
        MaintenanceNotices::failed(MaintenanceOperation::downloadFiles, *failure);
    }
    if (!alive) co_return;
    _loading = false;
    notifyListeners();
}
