#pragma once

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

// Saves pictures the application received or made into its picture folder ("Korvo" under the
// user's pictures folder) and tells the platform's media index about them. Failures throw
// std::runtime_error with an English message after logging it.
class FileUtils {
public:
    FileUtils() = delete;

    // The folder above "Korvo"; created when missing.
    static QCoro::Task<QString> getBaseDirectory();
    // The picture folder itself; created when missing.
    static QCoro::Task<QString> getAppDirectory();
    // Writes the bytes under the name (replacing a file of that name) and answers the path; a name
    // holding a slash, a backslash or ".." fails like any other save. The write runs on a worker,
    // into a temporary file renamed once it is whole, so a failed write leaves no file of the name
    // and a file of that name as it was; its error says the reason first and the folder after
    // ("the disk is full (<folder>)"). The media scanner is asked afterwards and its failure only
    // logged.
    static QCoro::Task<QString> saveImage(QString name, QByteArray bytes);

    // Tests: the folder above "Korvo" (empty: the user's pictures folder again).
    static void setBaseDirectoryForTests(const QString& folder);

private:
    static QCoro::Task<> _scanFile(QString path);
};
