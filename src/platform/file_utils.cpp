/*
 * Saves picture bytes as a file in the application's folder, building the path step by step: base
 * folder, application folder, file. The steps are coroutines, and a folder or write failure is
 * logged and thrown through them to whoever awaits the save. The write itself runs on a worker
 * thread, and the media scan follows only after it succeeded. A failed scan does not fail the
 * save.
 */
#include "platform/file_utils.h"

#include "platform/atomic_file.h"
#include "platform/debug_log.h"
#include "platform/native_channels.h"
#include "platform/sleep.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <optional>
#include <stdexcept>

namespace {

QString& baseForTests() {
    static QString folder;
    return folder;
}

QString defaultBase() {
    // The home folder is used only when the platform names no pictures folder; an empty result
    // means neither exists, which getBaseDirectory turns into an error.
    for (const auto location : {QStandardPaths::PicturesLocation, QStandardPaths::HomeLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        if (!folder.isEmpty()) return folder;
    }
    return {};
}

} // namespace

void FileUtils::setBaseDirectoryForTests(const QString& folder) {
    baseForTests() = folder;
}

QCoro::Task<QString> FileUtils::getBaseDirectory() {
    const QString base = baseForTests().isEmpty() ? defaultBase() : baseForTests();
    // mkpath also succeeds for a folder that already exists, so this runs unchanged on every call.
    if (base.isEmpty() || !QDir().mkpath(base)) {
        const QString error =
            base.isEmpty() ? QStringLiteral("no picture folder") : QStringLiteral("cannot create ") + base;
        addDebugMessage(QStringLiteral("Error accessing directories: ") + error);
        throw std::runtime_error(("Cannot access storage directories: " + error).toStdString());
    }
    co_return base;
}

QCoro::Task<QString> FileUtils::getAppDirectory() {
    const QString base = co_await getBaseDirectory();
    const QString folder = QDir(base).filePath(QStringLiteral("Korvo"));
    if (!QDir().mkpath(folder)) {
        const QString error = QStringLiteral("cannot create ") + folder;
        addDebugMessage(QStringLiteral("Failed to create Korvo directory: ") + error);
        throw std::runtime_error(("Cannot create Korvo directory: " + error).toStdString());
    }
    co_return folder;
}

QCoro::Task<QString> FileUtils::saveImage(QString name, QByteArray bytes) {
    try {
        // The callers form the names; one that would leave the picture folder is refused whole.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
            name.contains(QLatin1String("..")))
            throw std::runtime_error(("Refused file name: " + name).toStdString());
        // Reached only with an accepted name, so a refused one creates no folder.
        const QString folder = co_await getAppDirectory();
        const QString path = QDir(folder).filePath(name);
        // Written whole or not at all: a full or failing disk leaves no empty or cut picture
        // behind, and a picture of that name stays as it was.
        QFuture<std::optional<FileWriteFailure>> writing =
            QtConcurrent::run([path, bytes] { return writeFileAtomically(path, bytes); });
        // Suspends this coroutine until the worker is done instead of blocking the calling thread.
        const std::optional<FileWriteFailure> failure = co_await writing;
        if (failure) {
            // The detail goes to the log only; the caller gets the shorter reason and the folder.
            // The catch below logs that message too, so a failed write leaves two log entries.
            addDebugMessage(QStringLiteral("Error writing image: ") + failure->detail);
            // The reason first: a status line that cuts the text cuts the folder.
            throw std::runtime_error(
                (failure->reason + QStringLiteral(" (") + QDir::toNativeSeparators(folder) + QLatin1Char(')'))
                    .toStdString());
        }
        // This check only reports: with a missing file or a different size the path is still
        // returned.
        const QFileInfo saved(path);
        if (!saved.exists()) {
            addDebugMessage(QStringLiteral("ERROR: File was not created: ") + path);
        } else if (saved.size() != bytes.size()) {
            addDebugMessage(QStringLiteral("WARNING: Saved file size (%1) differs from original size (%2)")
                                .arg(saved.size())
                                .arg(bytes.size()));
        }
        // Awaited, so the caller receives the path only after the scan request and its pause.
        co_await _scanFile(path);
        co_return path;
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error saving image silently: ") + QString::fromUtf8(error.what()));
        // Rethrown unchanged, so the caller can show the message that was just logged.
        throw;
    }
}

QCoro::Task<> FileUtils::_scanFile(QString path) {
    const MethodResult result = NativeChannels::instance().invokeMethod(
        QStringLiteral("com.example.korvo/media_scanner"), QStringLiteral("scanFile"),
        QVariantMap{{QStringLiteral("path"), path}});
    // Every outcome other than success ends in a log entry and a normal return, so a platform
    // without a scanner still saves pictures.
    if (result.isSuccess()) {
        co_await sleepFor(500);
    } else {
        const QString error = result.isNotImplemented()
                                  ? QStringLiteral("no media scanner on this platform")
                                  : result.errorCode() + QStringLiteral(": ") + result.errorMessage();
        addDebugMessage(QStringLiteral("Failed to scan file: ") + error);
    }
}
