#pragma once

#include "platform/service_exception.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

enum class AppUpdatePlatform { windows };

struct AppUpdateManifest {
    QString sha256;
    std::optional<qint64> sizeBytes;
    QString version;
};

// An offered update. The version is kept so the next start can tell whether it is running.
struct AppUpdateInfo {
    QString fileName = QStringLiteral("korvo-windows.zip");
    AppUpdatePlatform platform = AppUpdatePlatform::windows;
    QString sha256;
    std::optional<qint64> sizeBytes;
    QString version;
};

// A failed download or install; it has no code, only its message.
class AppUpdateException : public ServiceException {
public:
    explicit AppUpdateException(QString message) : ServiceException(QString(), std::move(message)) {}
};

// The platform-specific end of an install: the detached script and the exit. Programs are started
// directly with argument vectors, never through a shell. Tests replace it by a recorder.
class AppUpdateInstaller {
public:
    virtual ~AppUpdateInstaller() = default;
    virtual bool supports(AppUpdatePlatform platform) const = 0;
    // Starts a process that outlives this one, without pipes; false when it did not start.
    virtual bool startDetached(QString program, QStringList arguments, QString workingDirectory) = 0;
    virtual QString executablePath() const = 0;
    virtual qint64 processId() const = 0;
    virtual void exitApplication(int code) = 0;
};

// The Windows self-update from the account server's download area.
class KorvoAppUpdate {
public:
    KorvoAppUpdate() = delete;

    static constexpr char kInstalledKey[] = "korvo_windows_installed_sha256";
    // An install started but not yet seen running: promoted to the installed hash by the next
    // start that runs that version, dropped otherwise (so a failed install is offered again).
    static constexpr char kPendingShaKey[] = "korvo_windows_pending_sha256";
    static constexpr char kPendingVersionKey[] = "korvo_windows_pending_version";
    // The private folders of started installs, which the script leaves behind with the archive.
    static constexpr char kLeftoverFoldersKey[] = "korvo_windows_update_folders";

    static QCoro::Task<std::optional<AppUpdateInfo>> check();
    // On success the process ends; failures are AppUpdateException.
    static QCoro::Task<> downloadAndInstall(AppUpdateInfo info, std::function<void(double)> onProgress);

    // Called once at start with the running build's version.
    static void confirmPendingInstall(const QString& runningVersion = QStringLiteral(KORVO_VERSION));
    // Called once at start: removes the folders earlier installs left behind.
    static void removeUpdateLeftovers();

    // The version file's "key=value" lines: the first value of key, trimmed.
    static std::optional<QString> manifestField(const QString& text, const QString& key);
    // None without a version and a checksum.
    static std::optional<AppUpdateManifest> parseManifest(const QString& text);
    // The unpack script, exactly as the installer writes it.
    static QString applyScript();

    static AppUpdateInstaller& installer();
    static void setInstallerForTests(std::unique_ptr<AppUpdateInstaller> installer);

private:
    static QString _downloadArea();
    static QCoro::Task<std::optional<AppUpdateManifest>> _fetchManifest();
    static QCoro::Task<QString> _downloadFile(AppUpdateInfo info, QString folder,
                                              std::function<void(double)> onProgress);
    static QCoro::Task<> _downloadAndInstallWindows(AppUpdateInfo info, std::function<void(double)> onProgress);
};
