// The application's writers on a full disk: each keeps the file it had whole, leaves no temporary
// file beside it, says that the disk is full, and a restart reads the old contents back.

#include "camera_pane/service_messages.h"
#include "platform/file_utils.h"
#include "platform/preferences.h"
#include "ssh/ssh_known_hosts.h"
#include "support/failing_folders.h"
#include "support/status_line_recorder.h"
#include "support/task_runner.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <functional>

namespace {

using testing_support::runTask;

// Text of the given size, one letter per generation, so that a cut or mixed file shows.
QByteArray payload(qsizetype size, char letter) {
    return QByteArray(size, letter);
}

// Hidden and system files are listed too, so a temporary file with a leading dot is seen. Sorting
// by name makes two listings comparable.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// A file that cannot be opened reads as empty, which never equals a payload here, as both sizes
// are above zero.
QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Writer {
    const char* name;
    // The folder that is listed before and after the failed write.
    QString folder;
    // Writes the payload in place of what the writer keeps: the failure as it is said, none when written.
    std::function<std::optional<QString>(const QByteArray&)> write;
    // Whether a fresh start reads the payload back.
    std::function<bool(const QByteArray&)> holds;
    // The exact text that write must answer when the disk is full.
    QString failure;
};

// Below Qt's 16 KB write buffer, where a buffered writer's failure only shows at its flush, and
// above it, cut part-way.
struct Size {
    const char* name;
    qsizetype bytes;
    // The room left for the second write, as passed to fill.
    qint64 free;
};
constexpr Size kSizes[] = {{"small", 3000, 0}, {"large", 100 * 1024, 16 * 1024}};

TEST(FullDiskWrites, EachWriterKeepsItsFileLeavesNoTemporaryFileAndSaysTheDiskIsFull) {
    // Without a small disk the test hands itself over to a run that has one and ends here; the
    // checks below belong to that run.
    SmallDisk* disk = SmallDisk::current();
    if (!disk) {
        SmallDisk::runThisTestOnASmallDisk();
        return;
    }
    const QDir root(disk->folder());
    const QString settingsFolder = root.filePath(QStringLiteral("settings"));
    const QString hostsPath = root.filePath(QStringLiteral("hosts/ssh_known_hosts.json"));
    const QString pictures = root.filePath(QStringLiteral("Pictures"));
    const QString photoFolder = QDir(pictures).filePath(QStringLiteral("Korvo"));
    const QString photo = QStringLiteral("QV_CCD_20250314_213005.jpg");
    ASSERT_TRUE(QDir().mkpath(settingsFolder) && QDir().mkpath(QFileInfo(hostsPath).path()) &&
                QDir().mkpath(photoFolder));
    // Preferences and FileUtils keep their folder for the whole process, so both are pointed at
    // the small disk before a writer runs and set back at the end.
    Preferences::useFolderForTests(settingsFolder);
    FileUtils::setBaseDirectoryForTests(pictures);
    const QString host = QStringLiteral("192.0.2.7");
    // The payload serves as the key text, so the size of the known hosts file follows the size
    // under test.
    const auto hostKey = [](const QByteArray& bytes) { return SshHostKey{"ssh-ed25519", QString::fromLatin1(bytes)}; };

    const Writer writers[] = {
        {"settings", settingsFolder,
         [](const QByteArray& bytes) -> std::optional<QString> {
             // A failed save is reported only as a status text, so the recorder has to be in place
             // before the flush. No text means the save went through.
             StatusLineRecorder status;
             ServiceMessages messages;
             Preferences::instance().setString(QStringLiteral("observer_notes"), QString::fromLatin1(bytes));
             Preferences::instance().flush();
             if (status.texts().isEmpty()) return std::nullopt;
             return status.texts().constLast();
         },
         [&](const QByteArray& bytes) {
             // Choosing the same folder again stands for the restart, so that the value is read
             // from the disk.
             Preferences::useFolderForTests(settingsFolder);
             return Preferences::instance().getString(QStringLiteral("observer_notes")).value ==
                    QString::fromLatin1(bytes);
         },
         QStringLiteral("Settings not saved: the disk is full")},
        {"known hosts", QFileInfo(hostsPath).path(),
         [&](const QByteArray& bytes) -> std::optional<QString> {
             SshKnownHosts hosts(hostsPath);
             if (hosts.remember(host, hostKey(bytes))) return std::nullopt;
             return hosts.saveFailure();
         },
         [&](const QByteArray& bytes) {
             // A new object has only the file to go by, and the verdict is Known only if the key
             // stored there is the expected one.
             return SshKnownHosts(hostsPath).check(host, hostKey(bytes)) == SshKnownHosts::Verdict::Known;
         },
         QStringLiteral("the disk is full")},
        {"photo copy", photoFolder,
         [&](const QByteArray& bytes) -> std::optional<QString> {
             // saveImage reports failure by throwing out of its task, so the message is taken from
             // the exception.
             try {
                 runTask(FileUtils::saveImage(photo, bytes));
             } catch (const std::exception& error) {
                 return QString::fromUtf8(error.what());
             }
             return std::nullopt;
         },
         [&](const QByteArray& bytes) { return contentsOf(QDir(photoFolder).filePath(photo)) == bytes; },
         QStringLiteral("the disk is full (%1)").arg(QDir::toNativeSeparators(photoFolder))},
    };

    // Runs on across writers and sizes: 3 writers, 2 sizes and 2 writes each use the 12 letters a
    // to l, so old and new contents always differ.
    char letter = 'a';
    for (const Writer& writer : writers) {
        for (const Size& size : kSizes) {
            SCOPED_TRACE(std::string(writer.name) + ", " + size.name +
                         (disk->isTmpfs() ? " on tmpfs" : " past a limit"));
            // Room is made first, because the old contents must be written in full before their
            // survival can be tested.
            disk->release();
            const QByteArray old = payload(size.bytes, letter++);
            ASSERT_EQ(writer.write(old), std::nullopt);
            // Taken after the first write, so the list includes the writer's own file and the
            // later comparison notices a lost file as well as an added one.
            const QStringList files = filesIn(writer.folder);

            disk->fill(size.free);
            const std::optional<QString> failure = writer.write(payload(size.bytes, letter++));
            EXPECT_EQ(failure.value_or(QStringLiteral("(written)")).toStdString(), writer.failure.toStdString());
            EXPECT_EQ(filesIn(writer.folder), files) << "no temporary file is left";
            // The disk is still full at this point, so reading the old contents back must not
            // depend on free space.
            EXPECT_TRUE(writer.holds(old)) << "a restart reads the old contents whole";
            disk->release();
        }
    }
    // Puts both folders back to their defaults, so that later tests in this process do not use the
    // small disk.
    Preferences::useFolderForTests(QString());
    FileUtils::setBaseDirectoryForTests({});
}

} // namespace
