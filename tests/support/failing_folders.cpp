#include "support/failing_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <csignal>
#include <unistd.h>

namespace {

// The "nobody" of most systems.
constexpr uid_t kUnprivilegedUser = 65534;

constexpr QFile::Permissions kOpenFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                           QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
constexpr QFile::Permissions kReadOnlyFolder =
    QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// Whether this process can create a file in folder now.
bool canWriteInto(const QString& folder) {
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("probe-XXXXXX")));
    return probe.open();
}

} // namespace

ReadOnlyFolder::ReadOnlyFolder(QString folder) : _folder(std::move(folder)) {
    if (geteuid() == 0) {
        // The unprivileged user must reach the folder: the temporary folders above it are the
        // owner's alone. Only folders below the system's temporary folder are opened.
        const QString temp = QDir(QDir::tempPath()).canonicalPath();
        for (QDir dir(QFileInfo(_folder).canonicalFilePath()); dir.path().startsWith(temp + QLatin1Char('/'));) {
            QFile::setPermissions(dir.path(), kOpenFolder);
            if (!dir.cdUp()) break;
        }
    }
    QFile::setPermissions(_folder, kReadOnlyFolder);
    // glibc applies the change to every thread of the process.
    if (geteuid() == 0 && seteuid(kUnprivilegedUser) == 0) _droppedRoot = true;
    _holds = !canWriteInto(_folder);
}

ReadOnlyFolder::~ReadOnlyFolder() {
    if (_droppedRoot) (void)seteuid(0);
    QFile::setPermissions(_folder, kOpenFolder);
}

FullDisk::FullDisk(rlim_t bytes) {
    if (getrlimit(RLIMIT_FSIZE, &_previous) != 0) return;
    _previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    if (_previousHandler == SIG_ERR) _previousHandler = SIG_DFL;
    rlimit limit = _previous;
    limit.rlim_cur = bytes;
    _holds = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FullDisk::~FullDisk() {
    if (_holds) setrlimit(RLIMIT_FSIZE, &_previous);
    std::signal(SIGXFSZ, _previousHandler);
}
