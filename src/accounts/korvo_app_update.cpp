/*
 * Offers and installs the Windows self-update, leaving the replacement of the program's files to a
 * detached PowerShell script that outlives this process. check() compares the server's manifest
 * with the recorded hash; an install downloads into a temporary folder, verifies, unpacks, writes
 * the script, starts it and exits. What must survive the restart lives in Preferences: the pending
 * hash and version, settled by confirmPendingInstall(), and the folder list worked off by
 * removeUpdateLeftovers(). Starting the script and exiting go through a replaceable installer.
 */
#include "accounts/korvo_app_update.h"

#include "platform/atomic_file.h"
#include "platform/debug_log.h"
#include "platform/http_client.h"
#include "platform/preferences.h"
#include "platform/sleep.h"
#include "accounts/korvo_account.h"
#include "accounts/update_archive.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace {

constexpr int kManifestTimeoutMs = 15000;
// Used as an idle limit, not a limit on the whole transfer: a slow download may take longer than
// these 15 minutes as long as data keeps arriving.
constexpr int kDownloadTimeoutMs = 900000;
constexpr int kExitDelayMs = 400;

const QString kUnpackFailed = QStringLiteral("Could not unpack the Windows update");

// The installer used outside tests. On other systems than Windows supports() is false, so check()
// ends there before it sends a request.
class SystemInstaller : public AppUpdateInstaller {
public:
    bool supports(AppUpdatePlatform platform) const override {
#ifdef Q_OS_WIN
        return platform == AppUpdatePlatform::windows;
#else
        Q_UNUSED(platform);
        return false;
#endif
    }
    bool startDetached(QString program, QStringList arguments, QString workingDirectory) override {
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        process.setWorkingDirectory(workingDirectory);
        // The null devices leave the child no stream tied to this process, which exits while the
        // script is still running.
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        return process.startDetached();
    }
    QString executablePath() const override { return QCoreApplication::applicationFilePath(); }
    qint64 processId() const override { return QCoreApplication::applicationPid(); }
    void exitApplication(int code) override { QCoreApplication::exit(code); }
};

// Built on first use and handed out as a reference to the pointer itself, so that
// setInstallerForTests() can swap the object behind installer().
std::unique_ptr<AppUpdateInstaller>& installerSlot() {
    static std::unique_ptr<AppUpdateInstaller> installer = std::make_unique<SystemInstaller>();
    return installer;
}

void flushPreferences() { Preferences::instance().flush(); }

// Argument vectors, built outside the coroutines (GCC 12 miscompiles braced lists of literals there).
QStringList powershellArguments(const QString& script, qint64 pid, const QString& unpackDir, const QString& installDir,
                                const QString& executable) {
    // PowerShell passes everything after -File to the script, so its own options must come first.
    // The last four values bind by position to the param() block of applyScript(): process id,
    // source, destination, executable. Change both together.
    return {QStringLiteral("-NoProfile"), QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"),
            QStringLiteral("-WindowStyle"), QStringLiteral("Hidden"), QStringLiteral("-File"), script,
            QString::number(pid), unpackDir, installDir, executable};
}

} // namespace

AppUpdateInstaller& KorvoAppUpdate::installer() { return *installerSlot(); }
void KorvoAppUpdate::setInstallerForTests(std::unique_ptr<AppUpdateInstaller> installer) {
    // Null puts the system installer back. The former object is destroyed here, so no reference
    // taken from installer() may be in use across this call.
    installerSlot() = installer ? std::move(installer) : std::make_unique<SystemInstaller>();
}

QString KorvoAppUpdate::_downloadArea() { return KorvoAccount::serverBaseUrl() + QStringLiteral("/v1/download/"); }

std::optional<QString> KorvoAppUpdate::manifestField(const QString& text, const QString& key) {
    // The "=" belongs to the prefix, so the key "size" does not match a line "sizes=3". The line
    // must start with the key: "version= 1.4 " gives "1.4", while an indented " version=1.4" is
    // not found.
    const QString prefix = key + QLatin1Char('=');
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed();
    }
    return std::nullopt;
}

std::optional<AppUpdateManifest> KorvoAppUpdate::parseManifest(const QString& text) {
    AppUpdateManifest manifest;
    manifest.version = manifestField(text, QStringLiteral("version")).value_or(QString());
    manifest.sha256 = manifestField(text, QStringLiteral("sha256")).value_or(QString());
    // A key that is present with an empty value counts as missing too.
    if (manifest.version.isEmpty() || manifest.sha256.isEmpty()) return std::nullopt;
    bool ok = false;
    const qint64 size = manifestField(text, QStringLiteral("size")).value_or(QString()).toLongLong(&ok);
    if (ok) manifest.sizeBytes = size;
    return manifest;
}

QCoro::Task<std::optional<AppUpdateManifest>> KorvoAppUpdate::_fetchManifest() {
    HttpOptions options;
    options.timeoutMs = kManifestTimeoutMs;
    options.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-cache")));
    const QUrl url(_downloadArea() + QStringLiteral("korvo-windows.version"));
    const HttpResult result = co_await HttpClient::instance().getBytes(url, options);
    // A failed request, another status and an incomplete manifest all end as none, so check()
    // cannot tell them from having no update.
    if (result.error != HttpError::None || result.status != 200) co_return std::nullopt;
    co_return parseManifest(QString::fromUtf8(result.body));
}

QCoro::Task<std::optional<AppUpdateInfo>> KorvoAppUpdate::check() {
    if (!installer().supports(AppUpdatePlatform::windows)) co_return std::nullopt;
    try {
        const std::optional<AppUpdateManifest> manifest = co_await _fetchManifest();
        if (!manifest) co_return std::nullopt;
        const QString installed = Preferences::instance().getString(QLatin1String(kInstalledKey)).valueOr(QString());
        // The hash decides, not the version: a rebuilt archive with an unchanged version is still
        // offered, and so is any archive while no installed hash is recorded. Hex digits may
        // differ in case between the two sources.
        if (!installed.isEmpty() && installed.compare(manifest->sha256, Qt::CaseInsensitive) == 0) co_return std::nullopt;
        AppUpdateInfo info;
        info.sha256 = manifest->sha256.toLower();
        info.sizeBytes = manifest->sizeBytes;
        info.version = manifest->version;
        co_return info;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

void KorvoAppUpdate::confirmPendingInstall(const QString& runningVersion) {
    Preferences& prefs = Preferences::instance();
    const QString pending = prefs.getString(QLatin1String(kPendingShaKey)).valueOr(QString());
    const QString version = prefs.getString(QLatin1String(kPendingVersionKey)).valueOr(QString());
    if (pending.isEmpty()) return;
    // With 1.4 pending, a start of 1.4 records the hash as installed and check() stops offering
    // it; a start of 1.3 means the files were not replaced, so the hash is dropped and the offer
    // returns. The pending keys go in both cases.
    if (version == runningVersion) prefs.setString(QLatin1String(kInstalledKey), pending);
    prefs.remove(QLatin1String(kPendingShaKey));
    prefs.remove(QLatin1String(kPendingVersionKey));
}

namespace {

// Must match the start of the folder template in _downloadAndInstallWindows(); otherwise
// isUpdateFolder() would refuse those folders and they would never be removed.
const QString kFolderPrefix = QStringLiteral("korvo-update-");

// Only a folder of the form the install makes, directly in the temporary folder, is ever removed.
bool isUpdateFolder(const QString& path) {
    // The paths come from Preferences and whatever passes is deleted recursively, so both name and
    // parent are tested. "korvo-update-a1" directly in the temporary folder passes; the same name
    // one level deeper does not.
    const QFileInfo info(path);
    return info.fileName().startsWith(kFolderPrefix) &&
           QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(QDir(QDir::tempPath()).absolutePath());
}

} // namespace

void KorvoAppUpdate::removeUpdateLeftovers() {
    Preferences& prefs = Preferences::instance();
    const QString key = QLatin1String(kLeftoverFoldersKey);
    const QStringList folders = prefs.getStringList(key).valueOr(QStringList());
    if (folders.isEmpty()) return;
    QStringList kept;
    for (const QString& folder : folders) {
        // A refused entry is not deleted and also leaves the list, because it is not added to
        // kept.
        if (!isUpdateFolder(folder)) continue;
        QDir dir(folder);
        // A file still held open (the script ending) stays for the next start.
        if (dir.exists() && !dir.removeRecursively()) kept << folder;
    }
    if (kept.isEmpty()) {
        prefs.remove(key);
    } else {
        prefs.setStringList(key, kept);
    }
}

// Stores the archive and returns the lower-case hex SHA-256 of the bytes as they arrived;
// comparing it is up to the caller. The parameters are taken by value because the coroutine may
// outlive the caller's arguments while it is suspended.
QCoro::Task<QString> KorvoAppUpdate::_downloadFile(AppUpdateInfo info, QString folder,
                                                   std::function<void(double)> onProgress) {
    const QString path = QDir(folder).filePath(info.fileName);
    // Every chunk's write is checked, and the archive takes its name only once whole on the disk.
    AtomicFile file(path);
    if (!file.open()) throw AppUpdateException(QStringLiteral("Could not store the update: ") + file.errorString());
    QCryptographicHash digest(QCryptographicHash::Sha256);
    HttpDownloadOptions options;
    options.idleTimeoutMs = kDownloadTimeoutMs;
    // This lambda and the next refer to locals of the coroutine, which stay alive because the
    // download is awaited before they go out of scope.
    options.onChunk = [&digest](QByteArrayView chunk) { digest.addData(chunk); };
    options.progress = [&](qint64 received, qint64 length) {
        // A negative length means the server gave none, and the manifest's size steps in: 30 bytes
        // received with length -1 and size 120 report 0.25. If that is missing too, total is 0 and
        // nothing is reported until the end. The clamp covers a manifest size smaller than the
        // real one.
        const qint64 total = length >= 0 ? length : info.sizeBytes.value_or(0);
        if (total >= 1 && onProgress) onProgress(std::clamp(double(received) / double(total), 0.0, 1.0));
    };
    const QUrl url(_downloadArea() + info.fileName);
    const HttpResult result = co_await HttpClient::instance().download(url, &file, options);
    if (result.error != HttpError::None) throw AppUpdateException(result.errorText);
    // Tested before commit(), so the body of an error page never gets the archive's name.
    if (result.status != 200) throw AppUpdateException(QStringLiteral("Download failed (%1)").arg(result.status));
    if (!file.commit()) throw AppUpdateException(QStringLiteral("Could not store the update: ") + file.errorString());
    // Brings the progress to its end even when no total was known. The checksum has not been
    // compared yet at this point.
    if (onProgress) onProgress(1.0);
    co_return QString::fromLatin1(digest.result().toHex());
}

// The script waits up to 60 seconds for the old process, stops whatever still runs from the same
// executable path, copies the unpacked files over the installation and starts the program. Errors
// do not stop it, so the start is attempted even after a failed copy, and confirmPendingInstall()
// then judges by the running version. Files missing from the archive stay in the installation,
// since Copy-Item deletes nothing.
QString KorvoAppUpdate::applyScript() {
    const QStringList lines = {
        QStringLiteral("param("),
        QStringLiteral("  [int]$PidToWait,"),
        QStringLiteral("  [string]$Src,"),
        QStringLiteral("  [string]$Dst,"),
        QStringLiteral("  [string]$Exe"),
        QStringLiteral(")"),
        QStringLiteral("$ErrorActionPreference = \"SilentlyContinue\""),
        QStringLiteral("try { Wait-Process -Id $PidToWait -Timeout 60 } catch {}"),
        QStringLiteral("Start-Sleep -Seconds 1"),
        QStringLiteral("Get-Process | Where-Object { $_.Path -and ($_.Path -ieq $Exe) } | Stop-Process -Force"),
        QStringLiteral("Start-Sleep -Milliseconds 800"),
        QStringLiteral("Copy-Item -Path (Join-Path $Src \"*\") -Destination $Dst -Recurse -Force"),
        QStringLiteral("Start-Process -FilePath $Exe"),
        QStringLiteral("Remove-Item -LiteralPath $Src -Recurse -Force"),
        QStringLiteral("Remove-Item -LiteralPath $PSCommandPath -Force"),
    };
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QCoro::Task<> KorvoAppUpdate::downloadAndInstall(AppUpdateInfo info, std::function<void(double)> onProgress) {
    co_await _downloadAndInstallWindows(std::move(info), std::move(onProgress));
}

// Runs the install in a fixed order: download, checksum, unpacking, script, pending record, start,
// exit. Until setAutoRemove(false), every exception also deletes the temporary folder through the
// destructor of QTemporaryDir.
QCoro::Task<> KorvoAppUpdate::_downloadAndInstallWindows(AppUpdateInfo info, std::function<void(double)> onProgress) {
    // A private folder of our own (owner-only): nobody else can plant or swap the archive, the
    // unpacked files or the script between the check and their use.
    QTemporaryDir folder(QDir(QDir::tempPath()).filePath(QStringLiteral("korvo-update-XXXXXX")));
    if (!folder.isValid()) throw AppUpdateException(QStringLiteral("Could not prepare the update folder"));
    const QString folderPath = folder.path();
    const QString archive = co_await _downloadFile(info, folderPath, onProgress);
    const QString archivePath = QDir(folder.path()).filePath(info.fileName);
    // The digest is lower-case hex, so the expected hash is lowered as well. An empty expected
    // hash cannot match and ends the install here.
    if (archive != info.sha256.toLower())
        throw AppUpdateException(QStringLiteral("The downloaded update does not match its checksum"));

    const QString unpackDir = QDir(folder.path()).filePath(QStringLiteral("korvo-windows-update"));
    if (!QDir().mkpath(unpackDir)) throw AppUpdateException(kUnpackFailed);
    // Checked and unpacked by one reader on a worker: the archive may be large.
    auto unpacking = [archivePath, unpackDir] { return UpdateArchive::unpack(archivePath, unpackDir); };
    QFuture<QString> unpacked = QtConcurrent::run(unpacking);
    const QString failure = co_await unpacked;
    if (!failure.isEmpty()) {
        addDebugMessage(QStringLiteral("KorvoAppUpdate: update archive refused: ") + failure);
        throw AppUpdateException(kUnpackFailed);
    }
    AppUpdateInstaller& setup = installer();

    const QString executable = setup.executablePath();
    // The script copies into the folder of the running executable, so the update lands wherever
    // this copy of the program is installed.
    const QString installDir = QFileInfo(executable).absolutePath();
    const QString scriptPath = QDir(folder.path()).filePath(QStringLiteral("korvo_windows_apply_update.ps1"));
    if (const std::optional<FileWriteFailure> failure = writeFileAtomically(scriptPath, applyScript().toUtf8())) {
        addDebugMessage(QStringLiteral("KorvoAppUpdate: ") + failure->detail);
        throw AppUpdateException(QStringLiteral("Could not write the update script: ") + failure->reason);
    }

    Preferences& prefs = Preferences::instance();
    if (!info.sha256.isEmpty()) {
        // Saved and flushed before the script starts, because the script ends this process and the
        // next start reads these keys.
        prefs.setString(QLatin1String(kPendingShaKey), info.sha256);
        prefs.setString(QLatin1String(kPendingVersionKey), info.version);
        flushPreferences();
    }
    const QStringList arguments =
        powershellArguments(scriptPath, setup.processId(), unpackDir, installDir, executable);
    if (!setup.startDetached(QStringLiteral("powershell.exe"), arguments, folder.path())) {
        // Nothing will be installed, so the record must go. If the pending version equalled the
        // running one, the next start would otherwise take the hash as installed.
        prefs.remove(QLatin1String(kPendingShaKey));
        prefs.remove(QLatin1String(kPendingVersionKey));
        throw AppUpdateException(QStringLiteral("Could not start the Windows update"));
    }
    // The script removes the unpacked files and itself once it has copied them; the folder and
    // the archive go at the next start.
    folder.setAutoRemove(false);
    // Appends to the stored list, which may still hold folders that an earlier start could not
    // remove.
    QStringList leftovers = prefs.getStringList(QLatin1String(kLeftoverFoldersKey)).valueOr(QStringList());
    leftovers << folder.path();
    prefs.setStringList(QLatin1String(kLeftoverFoldersKey), leftovers);
    flushPreferences();
    co_await sleepFor(kExitDelayMs);
    // With the system installer this asks the event loop to end and returns, so the coroutine
    // still finishes normally. The script is waiting for the process id to disappear.
    setup.exitApplication(0);
}
