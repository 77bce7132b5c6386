/*
 * Writes a QIODevice's bytes to a temporary file through the system's own calls, then renames it
 * into place. open() settles which file is replaced and creates the temporary one, writeData()
 * counts the bytes the system took, and commit() flushes, measures, closes and renames, in that
 * order. The first failure stays in _failure, and the later steps test it and skip themselves.
 * Once open() has returned, _temporary is non-empty just while there is a file to remove, so
 * discard() works from any state.
 */
#include "platform/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Only a name that already exists leads to another attempt; any other error ends the loop in
// open() at once.
constexpr int kNameAttempts = 16;

// The name stays in the target's own folder so that the final rename does not cross file systems.
// For "/data/a.json" it is like "/data/.a.json.k3x9q0bz.tmp". The bound 36 covers 26 letters and
// 10 digits and leaves out the array's closing zero.
QString temporaryNameFor(const QString& target) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix;
    for (int i = 0; i < 8; ++i)
        suffix += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(36)]);
    const QFileInfo info(target);
    return info.dir().filePath(QLatin1Char('.') + info.fileName() + QLatin1Char('.') + suffix + QStringLiteral(".tmp"));
}

#ifdef Q_OS_WIN
bool isDiskFull(int code) {
    return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL;
}
int lastErrorCode() {
    return int(GetLastError());
}
std::wstring nativePath(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}
#else
// An exhausted quota and a file over the size limit are reported as a full disk too.
bool isDiskFull(int code) {
    return code == ENOSPC || code == EDQUOT || code == EFBIG;
}
int lastErrorCode() {
    return errno;
}
// Callers use constData() of the returned temporary within the same expression; a pointer kept
// longer would dangle.
QByteArray nativePath(const QString& path) {
    return QFile::encodeName(path);
}

// The rename's entry reaches the disk with its folder; a folder that cannot be synced (some file
// systems refuse it) changes nothing of what was written.
void syncFolderOf(const QString& path) {
    const int folder =
        ::open(nativePath(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    (void)::fsync(folder);
    ::close(folder);
}
#endif

} // namespace

AtomicFile::AtomicFile(QString target, QObject* parent) : QIODevice(parent), _target(std::move(target)) {}

AtomicFile::~AtomicFile() {
    discard();
}

// Later failures are mostly consequences of the first, so only the first is recorded. A code of 0
// means the system gave no reason. The detail names the temporary file while there is one,
// otherwise the target.
void AtomicFile::fail(const QString& step, int code) {
    if (_failure) return;
    const QString system = code == 0 ? QStringLiteral("unknown error") : qt_error_string(code);
    FileWriteFailure failure;
    failure.diskFull = isDiskFull(code);
    failure.reason = failure.diskFull ? QStringLiteral("the disk is full") : system;
    failure.detail = QStringLiteral("cannot %1 %2: %3")
                         .arg(step, QDir::toNativeSeparators(_temporary.isEmpty() ? _target : _temporary), system);
    setErrorString(failure.reason);
    _failure = std::move(failure);
}

bool AtomicFile::open(OpenMode mode) {
    // Truncate and Unbuffered are accepted beside WriteOnly; reading or appending is refused.
    // Calling this on a device that is already open also records a failure, so the write under way
    // can no longer be committed.
    if (isOpen() || !(mode & WriteOnly) || (mode & ~(WriteOnly | Truncate | Unbuffered))) {
        _failure = FileWriteFailure{QStringLiteral("wrong open mode"), QStringLiteral("cannot open ") + _target, false};
        setErrorString(_failure->reason);
        return false;
    }
    _failure.reset();
    _written = 0;
    // A link is kept: the file it leads to is the one replaced.
    const QFileInfo info(_target);
    // A link that leads nowhere has an empty canonical path; _target itself is used then.
    _replaced = info.isSymLink() && !info.canonicalFilePath().isEmpty() ? info.canonicalFilePath() : _target;
    int code = 0;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        _temporary = temporaryNameFor(_replaced);
#ifdef Q_OS_WIN
        HANDLE handle = CreateFileW(nativePath(_temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            _handle = handle;
            break;
        }
        code = lastErrorCode();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) break;
#else
        // The permissions a replaced file had are kept; a new one takes the usual ones.
        struct stat existing {};
        const bool replaces = ::stat(nativePath(_replaced).constData(), &existing) == 0;
        // O_EXCL makes the call fail on an existing name, so another writer's temporary file is
        // never opened. The process's umask narrows 0666.
        _fd = ::open(nativePath(_temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (_fd >= 0) {
            // fchmod is not subject to the umask, so the old mode is copied exactly; the mask
            // drops the file-type bits from st_mode.
            if (replaces) (void)::fchmod(_fd, existing.st_mode & 07777);
            break;
        }
        code = lastErrorCode();
        if (code != EEXIST) break;
#endif
    }
#ifdef Q_OS_WIN
    const bool opened = _handle != nullptr;
#else
    const bool opened = _fd >= 0;
#endif
    if (!opened) {
        // Cleared before fail(), so that the message names the target and discard() does not
        // delete a file this object did not create.
        _temporary.clear();
        fail(QStringLiteral("create a file beside"), code);
        return false;
    }
    // Unbuffered makes QIODevice pass each write straight to writeData(), so an error shows at the
    // write that caused it.
    return QIODevice::open(WriteOnly | Unbuffered);
}

qint64 AtomicFile::readData(char*, qint64) {
    return -1;
}

// The system may take fewer bytes than offered, so the loop goes on until the block is through. A
// failure returns -1 even if part of the block was written, and every later write is refused.
qint64 AtomicFile::writeData(const char* data, qint64 size) {
    if (_failure) return -1;
    qint64 done = 0;
    while (done < size) {
#ifdef Q_OS_WIN
        DWORD wrote = 0;
        // WriteFile takes a 32-bit length, so a block of 3 GiB goes out as three chunks of 1 GiB.
        const DWORD chunk = DWORD(std::min<qint64>(size - done, 1 << 30));
        if (!WriteFile(HANDLE(_handle), data + done, chunk, &wrote, nullptr) || wrote == 0) {
            fail(QStringLiteral("write"), lastErrorCode());
            return -1;
        }
        done += wrote;
#else
        const ssize_t wrote = ::write(_fd, data + done, size_t(size - done));
        // A signal interrupted the call before it took anything; the same bytes are offered again.
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            // A write that takes nothing without an error is a full disk too.
            fail(QStringLiteral("write"), wrote < 0 ? lastErrorCode() : ENOSPC);
            return -1;
        }
        done += wrote;
#endif
    }
    _written += done;
    return done;
}

bool AtomicFile::commit() {
    // Reached when open() failed, whose failure is kept, or when the device was never opened or is
    // already finished, which is recorded as a failed commit.
    if (!isOpen()) {
        if (!_failure) fail(QStringLiteral("commit"), 0);
        discard();
        return false;
    }
    // The base class's close() is named on purpose: the override is cancel() and would delete the
    // temporary file.
    QIODevice::close();
#ifdef Q_OS_WIN
    LARGE_INTEGER size{};
    if (!_failure && !FlushFileBuffers(HANDLE(_handle))) fail(QStringLiteral("flush"), lastErrorCode());
    if (!_failure && !GetFileSizeEx(HANDLE(_handle), &size)) fail(QStringLiteral("measure"), lastErrorCode());
    if (!_failure && size.QuadPart != _written) fail(QStringLiteral("complete"), ERROR_HANDLE_DISK_FULL);
    // Closed even after a failure, and before the move, because the handle was opened without
    // sharing.
    const bool closed = CloseHandle(HANDLE(_handle));
    _handle = nullptr;
    if (!_failure && !closed) fail(QStringLiteral("close"), lastErrorCode());
    if (!_failure && !MoveFileExW(nativePath(_temporary).c_str(), nativePath(_replaced).c_str(),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail(QStringLiteral("replace ") + QDir::toNativeSeparators(_target) + QStringLiteral(" by"), lastErrorCode());
#else
    struct stat written {};
    // The data must be on disk before the rename; otherwise a crash could leave the target's name
    // on a file with missing contents.
    if (!_failure && ::fsync(_fd) != 0) fail(QStringLiteral("flush"), lastErrorCode());
    if (!_failure && ::fstat(_fd, &written) != 0) fail(QStringLiteral("measure"), lastErrorCode());
    // The file holds fewer bytes than were taken: the disk lost the rest.
    if (!_failure && written.st_size != _written) fail(QStringLiteral("complete"), ENOSPC);
    // The descriptor is given up whatever close() returns, so that discard() does not close it a
    // second time.
    const int closed = ::close(_fd);
    _fd = -1;
    if (!_failure && closed != 0) fail(QStringLiteral("close"), lastErrorCode());
    if (!_failure && ::rename(nativePath(_temporary).constData(), nativePath(_replaced).constData()) != 0)
        fail(QStringLiteral("replace ") + _target + QStringLiteral(" by"), lastErrorCode());
    if (!_failure) syncFolderOf(_replaced);
#endif
    if (_failure) {
        discard();
        return false;
    }
    // After the rename nothing exists under the temporary name, and clearing it keeps the
    // destructor from trying to remove it.
    _temporary.clear();
    return true;
}

// An earlier failure is kept rather than overwritten by "cancelled". After a successful commit()
// _temporary is empty, so this records nothing and removes nothing.
void AtomicFile::cancel() {
    if (!_failure && !_temporary.isEmpty()) {
        _failure = FileWriteFailure{QStringLiteral("cancelled"), QStringLiteral("cancelled writing ") + _target, false};
        setErrorString(_failure->reason);
    }
    discard();
}

// The file is closed before it is deleted, since Windows would refuse to delete it while this
// handle is open. Repeated calls do nothing more.
void AtomicFile::discard() {
    if (isOpen()) QIODevice::close();
#ifdef Q_OS_WIN
    if (_handle) CloseHandle(HANDLE(_handle));
    _handle = nullptr;
    if (!_temporary.isEmpty()) DeleteFileW(nativePath(_temporary).c_str());
#else
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
    if (!_temporary.isEmpty()) ::unlink(nativePath(_temporary).constData());
#endif
    _temporary.clear();
}

std::optional<FileWriteFailure> writeFileAtomically(const QString& path, QByteArrayView bytes) {
    AtomicFile file(path);
    // The chain stops at the first step that fails, and cancel() below leaves that step's failure
    // in place to be returned. Empty input skips the write and still replaces the target with an
    // empty file.
    if (file.open() && (bytes.isEmpty() || file.write(bytes.data(), bytes.size()) == bytes.size()) && file.commit())
        return std::nullopt;
    file.cancel();
    return file.failure();
}
