/*
 * Builds small zip archives in memory and drives the app's self-update with them, from the
 * published manifest to the started installer script. The archive tests call the name check,
 * inspection and unpacking directly. The fixture tests publish a manifest and a zip on the fake
 * server, run the check, pass its offer to the install, and then look at the recorded installer
 * calls, the stored preferences and the files on disk. The fixture's recorder stands in for the
 * real installer, so no script runs and the test process does not exit.
 */
#include "account_fixture.h"

#include "platform/byte_codec.h"
#include "platform/preferences.h"
#include "accounts/korvo_app_update.h"
#include "accounts/update_archive.h"
#include "support/failing_folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using testing_support::Outcome;
using testing_support::startTask;

namespace {

// Bitwise CRC-32 as zip uses it, lowest bit first. The subtraction turns the low bit into a mask:
// 1 becomes 0xFFFFFFFF and applies the polynomial, 0 leaves just the shift. Starting from all ones
// and inverting at the end are both part of the format, so dropping either makes the sums wrong
// for a zip reader.
quint32 crc32(const QByteArray& data) {
    quint32 crc = 0xFFFFFFFF;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// The tests fill this by position in braces, up to the mode in fifth place, so reordering the
// fields would silently change what the cases build.
struct ZipFile {
    QByteArray name;
    QByteArray content;
    QByteArray localName = {};       // the local header's name when it differs
    QByteArray unicodePath = {};     // an Info-ZIP Unicode Path field in both headers
    quint32 unixMode = 0;            // external attributes of a Unix "made by" entry
};

// An empty path gives no bytes, so an entry without one has an extra length of 0. The length
// covers the version byte, the four CRC bytes and the path: the 12 characters of "../evil2.txt"
// give 17. The CRC is taken over the header's own name, which ties the field to that name.
QByteArray unicodePathField(const QByteArray& name, const QByteArray& path) {
    if (path.isEmpty()) return {};
    ByteWriter field(Endian::Little);
    field.u16(0x7075); field.u16(quint16(5 + path.size())); field.u8(1); field.u32(crc32(name)); field.bytes(path);
    return field.take();
}

// A zip of stored (uncompressed) entries, as small as the format allows. countOverride puts
// another entry count into the end record.
QByteArray zipOf(const QList<ZipFile>& files, std::optional<quint16> countOverride = std::nullopt) {
    // Local entries and the central directory grow side by side, because each directory record
    // needs the offset of its local header. The directory is appended once the last entry is
    // written.
    ByteWriter out(Endian::Little);
    ByteWriter directory(Endian::Little);
    for (const ZipFile& file : files) {
        const QByteArray localName = file.localName.isEmpty() ? file.name : file.localName;
        // The local and central fields are built separately, since each carries the CRC of the
        // name in its own header and the two names can differ.
        const QByteArray localExtra = unicodePathField(localName, file.unicodePath);
        const QByteArray extra = unicodePathField(file.name, file.unicodePath);
        // Must be read before the header is written. After a first entry "Korvo.exe" with content
        // "x", the second starts at 30 + 9 + 1 = 40.
        const quint32 offset = quint32(out.size());
        out.u32(0x04034b50); out.u16(20); out.u16(0); out.u16(0); out.u16(0); out.u16(0);
        out.u32(crc32(file.content)); out.u32(quint32(file.content.size())); out.u32(quint32(file.content.size()));
        out.u16(quint16(localName.size())); out.u16(quint16(localExtra.size())); out.bytes(localName);
        out.bytes(localExtra); out.bytes(file.content);
        // With a mode, the high byte 3 says the entry was made on Unix and the low byte 0x14 is
        // the same version 20 as otherwise. Without that mark a reader has no ground to take the
        // upper half of the external attributes as a Unix mode.
        directory.u32(0x02014b50); directory.u16(file.unixMode ? 0x0314 : 20); directory.u16(20); directory.u16(0);
        directory.u16(0); directory.u16(0); directory.u16(0); directory.u32(crc32(file.content));
        directory.u32(quint32(file.content.size())); directory.u32(quint32(file.content.size()));
        directory.u16(quint16(file.name.size())); directory.u16(quint16(extra.size())); directory.u16(0);
        directory.u16(0); directory.u16(0); directory.u32(file.unixMode << 16); directory.u32(offset);
        directory.bytes(file.name); directory.bytes(extra);
    }
    const quint32 directoryOffset = quint32(out.size());
    const QByteArray dir = directory.take();
    out.bytes(dir);
    // The override changes the count alone. The directory's size and offset below stay true, so a
    // reader can notice that the two disagree.
    const quint16 count = countOverride.value_or(quint16(files.size()));
    out.u32(0x06054b50); out.u16(0); out.u16(0); out.u16(count); out.u16(count);
    out.u32(quint32(dir.size())); out.u32(directoryOffset); out.u16(0);
    return out.take();
}

QString sha256Of(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// Takes the place of the platform's installer and keeps what it was asked to do. It reports
// support for any platform, so the Windows path can be tested on another host.
struct RecordingInstaller : AppUpdateInstaller {
    struct Started {
        QString program;
        QStringList arguments;
        QString workingDirectory;
        QString script;
    };
    bool supports(AppUpdatePlatform) const override { return true; }
    bool startDetached(QString program, QStringList arguments, QString workingDirectory) override {
        // Argument 6 is the path after -File. The script is read at the moment of the call,
        // because its folder may be deleted before a test looks at the text.
        QFile script(arguments.value(6));
        script.open(QIODevice::ReadOnly);
        started.append(Started{program, arguments, workingDirectory, QString::fromUtf8(script.readAll())});
        return true;
    }
    // The install derives its destination folder and the program to restart from this path, and
    // passes the process id on to the script. The expected argument list repeats these values.
    QString executablePath() const override { return QStringLiteral("/opt/Korvo/Korvo.exe"); }
    qint64 processId() const override { return 4242; }
    void exitApplication(int code) override { exits.append(code); }

    QList<Started> started;
    QList<int> exits;
};

class AppUpdate : public AccountFixture {
protected:
    void SetUp() override {
        AccountFixture::SetUp();
        auto recorder = std::make_unique<RecordingInstaller>();
        // The raw pointer is taken before the move hands the recorder over. It is for reading the
        // records and must not be deleted here.
        installer = recorder.get();
        KorvoAppUpdate::setInstallerForTests(std::move(recorder));
        archive = zipOf({{"Korvo.exe", "new build"}, {"data/", ""}, {"data/app.so", "module"}});
    }
    void TearDown() override {
        // A started install leaves its private folder to the script; nothing runs it here.
        for (const auto& started : installer->started)
            QDir(QFileInfo(started.arguments.value(6)).absolutePath()).removeRecursively();
        // Comes after the loop, which still reads the recorder through the raw pointer. Once the
        // installer is replaced, that pointer must not be used.
        KorvoAppUpdate::setInstallerForTests(nullptr);
        AccountFixture::TearDown();
    }
    // The size is free text, so a test can publish a number, nothing or a word that is no number.
    // The manifest uses CRLF line ends, which the parser has to strip from the values.
    void publish(const QByteArray& zip, const QString& sha, bool withLength = true, const QString& size = {}) {
        server.setDownload(QStringLiteral("korvo-windows.zip"), zip, withLength);
        server.setDownload(QStringLiteral("korvo-windows.version"),
                           QStringLiteral("version=2.0.0\r\nsha256=%1\r\nsize=%2\r\n").arg(sha, size).toUtf8());
    }
    std::optional<AppUpdateInfo> check() { return testing_support::runTask(KorvoAppUpdate::check()); }
    // A missing key reads as an empty string, so comparing with QString() means that nothing is
    // recorded.
    QString pref(const char* key) { return prefs.store().getString(QLatin1String(key)).valueOr(QString()); }

    std::shared_ptr<Outcome<bool>> install(const AppUpdateInfo& info, QList<double>* progress) {
        // The callback keeps the caller's list by pointer, so the list has to outlive the task.
        auto outcome = startTask(KorvoAppUpdate::downloadAndInstall(info, [progress](double p) { progress->append(p); }));
        // A successful install pauses on the test clock before it finishes, and an alarm exactly
        // 400 ms ahead shows that it has got there. Advancing earlier would not release an alarm
        // that is not yet set. A failed install is done without the pause, and the advance then
        // changes nothing for it. If the pause changes, both numbers here must change with it.
        testing_support::waitUntil([&] { return outcome->done || clock.msUntilNextAlarm() == 400; });
        clock.advance(400);
        testing_support::waitUntil([&] { return outcome->done; });
        return outcome;
    }

    RecordingInstaller* installer = nullptr;
    QByteArray archive;
};

} // namespace

TEST(AppUpdateManifest, ReadsFields) {
    // The line with a leading space does not count as sha256, the first real match wins over
    // "second", and the value loses its surrounding spaces but keeps its case.
    const QString text = QStringLiteral("version=1\r\n sha256=skipped\nsha256=  AbC  \nsha256=second\nsize=x\n");
    EXPECT_EQ(KorvoAppUpdate::manifestField(text, QStringLiteral("sha256")), QStringLiteral("AbC"));
    EXPECT_EQ(KorvoAppUpdate::manifestField(text, QStringLiteral("version")), QStringLiteral("1"));
    EXPECT_EQ(KorvoAppUpdate::manifestField(text, QStringLiteral("missing")), std::nullopt);
    const auto manifest = KorvoAppUpdate::parseManifest(text);
    ASSERT_TRUE(manifest);
    // An unreadable size leaves the manifest valid without a size, while an empty digest or a
    // missing version makes it invalid.
    EXPECT_FALSE(manifest->sizeBytes.has_value());
    EXPECT_FALSE(KorvoAppUpdate::parseManifest(QStringLiteral("version=1\nsha256=\n")));
    EXPECT_FALSE(KorvoAppUpdate::parseManifest(QStringLiteral("sha256=ab\n")));
}

TEST(AppUpdateArchive, HostileEntryNamesAreRefused) {
    // Backslashes count as separators and a drive letter counts as absolute, whatever the host.
    // "a\..\b" would end up inside the folder but is refused for its ".." part alone.
    for (const char* name : {"../evil.exe", "a/../../b", "/etc/passwd", "\\Windows\\x", "C:/x", "a\\..\\b", ""})
        EXPECT_FALSE(UpdateArchive::isSafeEntryName(QString::fromLatin1(name))) << name;
    // Two dots within a longer part, as in "a..b", are an ordinary name, and a trailing slash
    // marks a directory.
    for (const char* name : {"Korvo.exe", "data/app.so", "a..b/c", "dir/"})
        EXPECT_TRUE(UpdateArchive::isSafeEntryName(QString::fromLatin1(name))) << name;
}

// Each of these passed a check that read only the central directory with the end record's count,
// while the extractor saw a path outside the folder.
TEST(AppUpdateArchive, ArchivesWhoseOtherNamesLeaveTheFolderAreRefused) {
    struct Case {
        const char* what;
        QByteArray zip;
    };
    // The second case is used again by index further down, together with its file name evil3.txt,
    // so keep it in place. Mode 0120777 is a symbolic link with full permissions. The repeated
    // name differs in case only, which is one file on Windows. Chopping 30 bytes takes the 22-byte
    // end record and the last 8 bytes of the directory.
    const Case cases[] = {
        {"end record counting one entry of two", zipOf({{"Korvo.exe", "x"}, {"../evil1.txt", "y"}}, 1)},
        {"unsafe local header name", zipOf({{"Korvo.exe", "x"}, {"evil3.txt", "y", "../evil3.txt"}})},
        {"unsafe Unicode path field", zipOf({{"Korvo.exe", "x"}, {"evil2.txt", "y", {}, "../evil2.txt"}})},
        {"absolute Unicode path field", zipOf({{"Korvo.exe", "x", {}, "C:\\Windows\\evil.exe"}})},
        {"end record counting more than there are", zipOf({{"Korvo.exe", "x"}}, 2)},
        {"symbolic link", zipOf({{"link", "../../outside", {}, {}, 0120777}})},
        {"the same name twice", zipOf({{"Korvo.exe", "x"}, {"korvo.EXE", "y"}})},
        {"no entries", zipOf({})},
        {"no zip", QByteArray("not a zip at all")},
        {"cut short", zipOf({{"Korvo.exe", "x"}}).chopped(30)},
    };
    for (const Case& c : cases) {
        const UpdateArchive::Inspection inspection = UpdateArchive::inspect(c.zip);
        // A refusal has two signs that must agree: no list of names, and a text saying what is
        // wrong.
        EXPECT_FALSE(inspection.names.has_value()) << c.what;
        EXPECT_FALSE(inspection.problem.isEmpty()) << c.what;
    }
    const UpdateArchive::Inspection sound = UpdateArchive::inspect(zipOf({{"Korvo.exe", "x"}, {"data/app.so", "y"}}));
    EXPECT_EQ(sound.names, (QStringList{"Korvo.exe", "data/app.so"})) << sound.problem.toStdString();

    // Nothing of a refused archive reaches the folder.
    QTemporaryDir folder;
    QFile archive(folder.filePath(QStringLiteral("update.zip")));
    ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
    archive.write(cases[1].zip);
    archive.close();
    const QString unpackDir = folder.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(unpackDir));
    // unpack returns the problem as text, so an empty string would mean success.
    EXPECT_FALSE(UpdateArchive::unpack(archive.fileName(), unpackDir).isEmpty());
    EXPECT_TRUE(QDir(unpackDir).isEmpty());
    // From the "out" folder, "../evil3.txt" would land here, beside the archive.
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("evil3.txt"))));
}

TEST_F(AppUpdate, OffersOnlyAnArchiveOtherThanTheInstalledOne) {
    // The digest is published in upper case and expected back in lower case, the form that is also
    // compared with the installed one.
    publish(archive, sha256Of(archive).toUpper(), true, QStringLiteral("123"));
    const auto offered = check();
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->sha256, sha256Of(archive));
    EXPECT_EQ(offered->sizeBytes, 123);
    EXPECT_EQ(server.requests().last().header("cache-control"), QByteArray("no-cache"));

    prefs.store().setString(QLatin1String(KorvoAppUpdate::kInstalledKey), sha256Of(archive));
    EXPECT_FALSE(check());
    useServer(QStringLiteral("http://127.0.0.1:1"));
    // The record is cleared so that the missing offer comes from the unreachable server and not
    // from a matching digest. A failed check gives no offer instead of an error.
    prefs.store().remove(QLatin1String(KorvoAppUpdate::kInstalledKey));
    EXPECT_FALSE(check());
}

TEST_F(AppUpdate, InstallsAVerifiedArchiveThroughTheInstaller) {
    publish(archive, sha256Of(archive));
    QList<double> progress;
    const auto outcome = install(*check(), &progress);
    ASSERT_TRUE(outcome->done);
    ASSERT_FALSE(outcome->error);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.cbegin(), progress.cend()));

    ASSERT_EQ(installer->started.size(), 1);
    const auto& script = installer->started[0];
    EXPECT_EQ(script.program, QStringLiteral("powershell.exe"));
    // Arguments 6 and 8 lie in a private folder whose name is not known beforehand, so they are
    // copied from the call here and checked by their endings and common parent below.
    const QStringList expected = {QStringLiteral("-NoProfile"), QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"),
                                  QStringLiteral("-WindowStyle"), QStringLiteral("Hidden"), QStringLiteral("-File"),
                                  script.arguments.value(6), QStringLiteral("4242"), script.arguments.value(8),
                                  QStringLiteral("/opt/Korvo"), QStringLiteral("/opt/Korvo/Korvo.exe")};
    EXPECT_EQ(script.arguments, expected);
    EXPECT_TRUE(script.arguments[6].endsWith(QLatin1String("/korvo_windows_apply_update.ps1")));
    EXPECT_EQ(script.script, KorvoAppUpdate::applyScript());
    EXPECT_TRUE(script.script.contains(
        QStringLiteral("\nCopy-Item -Path (Join-Path $Src \"*\") -Destination $Dst -Recurse -Force\n")));
    EXPECT_TRUE(script.script.contains(QStringLiteral("\n$ErrorActionPreference = \"SilentlyContinue\"\n")));
    EXPECT_TRUE(script.script.endsWith(QStringLiteral("Remove-Item -LiteralPath $PSCommandPath -Force\n")));
    EXPECT_EQ(installer->exits, QList<int>{0});

    // Unpacked in the process into the private folder's unpack directory.
    const QString unpackDir = script.arguments.value(8);
    EXPECT_TRUE(unpackDir.endsWith(QLatin1String("/korvo-windows-update")));
    EXPECT_EQ(QFileInfo(unpackDir).absolutePath(), QFileInfo(script.arguments[6]).absolutePath());
    for (const auto& [name, content] : {std::pair{"Korvo.exe", "new build"}, std::pair{"data/app.so", "module"}}) {
        QFile file(QDir(unpackDir).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(file.readAll(), QByteArray(content)) << name;
    }

    // Recorded as pending only: the next start decides.
    EXPECT_EQ(pref(KorvoAppUpdate::kInstalledKey), QString());
    EXPECT_EQ(pref(KorvoAppUpdate::kPendingShaKey), sha256Of(archive));
}

TEST_F(AppUpdate, TheSelfUpdateLeavesItsFolderAndArchiveBehind) {
    publish(archive, sha256Of(archive));
    QList<double> progress;
    ASSERT_FALSE(install(*check(), &progress)->error);
    ASSERT_EQ(installer->started.size(), 1);
    const QString folder = installer->started[0].workingDirectory;
    ASSERT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("korvo-windows.zip"))));
    // Only folders of the install's own form in the temporary folder are ever removed.
    QTemporaryDir elsewhere;
    // Adds a folder the install did not make to the stored list. It must survive the cleanup, yet
    // the whole list is dropped afterwards, so a refused entry is not tried again at later starts.
    prefs.store().setStringList(QLatin1String(KorvoAppUpdate::kLeftoverFoldersKey),
                                prefs.store().getStringList(QLatin1String(KorvoAppUpdate::kLeftoverFoldersKey)).valueOr({})
                                    << elsewhere.path());

    KorvoAppUpdate::removeUpdateLeftovers(); // the next start
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(elsewhere.path()));
    EXPECT_FALSE(prefs.store().getStringList(QLatin1String(KorvoAppUpdate::kLeftoverFoldersKey)).value);
}

TEST_F(AppUpdate, APendingInstallCountsOnlyWhenTheNewBuildRuns) {
    prefs.store().setString(QLatin1String(KorvoAppUpdate::kPendingShaKey), QStringLiteral("abc"));
    prefs.store().setString(QLatin1String(KorvoAppUpdate::kPendingVersionKey), QStringLiteral("2.0.0"));
    // The running version is not the pending one, so the pending digest is dropped without
    // becoming the installed one. That is why both keys are set again before the matching case.
    KorvoAppUpdate::confirmPendingInstall(QStringLiteral("1.9.0"));
    EXPECT_EQ(pref(KorvoAppUpdate::kInstalledKey), QString());
    EXPECT_EQ(pref(KorvoAppUpdate::kPendingShaKey), QString());

    prefs.store().setString(QLatin1String(KorvoAppUpdate::kPendingShaKey), QStringLiteral("abc"));
    prefs.store().setString(QLatin1String(KorvoAppUpdate::kPendingVersionKey), QStringLiteral("2.0.0"));
    KorvoAppUpdate::confirmPendingInstall(QStringLiteral("2.0.0"));
    EXPECT_EQ(pref(KorvoAppUpdate::kInstalledKey), QStringLiteral("abc"));
}

TEST_F(AppUpdate, AWrongDigestUnpacksAndWritesNothing) {
    // The digest is well formed but belongs to other bytes, so the download itself succeeds and
    // the comparison fails.
    publish(archive, sha256Of("something else"));
    QList<double> progress;
    const auto outcome = install(*check(), &progress);
    ASSERT_TRUE(outcome->errorAs<AppUpdateException>());
    EXPECT_TRUE(installer->started.isEmpty());
    EXPECT_TRUE(installer->exits.isEmpty());
    // Nothing may stay recorded under these keys, or a later start would act on an install that
    // did not happen.
    EXPECT_TRUE(prefs.store().keys().filter(QStringLiteral("korvo_windows")).isEmpty());
}

TEST_F(AppUpdate, AHostileArchiveIsRefusedBeforeUnpacking) {
    const QByteArray hostile = zipOf({{"Korvo.exe", "x"}, {"../../Startup/evil.exe", "y"}});
    // The digest matches the archive, so the refusal has to come from looking at the entries.
    publish(hostile, sha256Of(hostile));
    QList<double> progress;
    const auto outcome = install(*check(), &progress);
    ASSERT_TRUE(outcome->errorAs<AppUpdateException>());
    EXPECT_EQ(outcome->errorAs<AppUpdateException>()->displayText(),
              QStringLiteral("Exception: Could not unpack the Windows update"));
    EXPECT_TRUE(installer->started.isEmpty());
}

TEST_F(AppUpdate, DownloadFailuresAndProgressWithoutALength) {
    // Neither the reply nor the manifest gives a usable size, so no fraction can be worked out and
    // the single report is the final 1.0.
    publish(archive, sha256Of(archive), false, QStringLiteral("many"));
    QList<double> progress;
    auto outcome = install(*check(), &progress);
    ASSERT_FALSE(outcome->error);
    EXPECT_EQ(progress, QList<double>{1.0});

    // The replacement has the same length, so offsets and sizes still hold and just the stored CRC
    // is wrong. The digest is taken after the damage and therefore matches.
    const QByteArray damaged = zipOf({{"Korvo.exe", "new build"}}).replace("new build", "old build");
    publish(damaged, sha256Of(damaged));
    progress.clear();
    outcome = install(*check(), &progress);
    ASSERT_TRUE(outcome->errorAs<AppUpdateException>());
    EXPECT_EQ(outcome->errorAs<AppUpdateException>()->message, QStringLiteral("Could not unpack the Windows update"));
    // The one start is from the first install above; neither failure may add another.
    EXPECT_EQ(installer->started.size(), 1);

    // Just the zip's path answers 404. The manifest is still served, so the check makes its offer
    // and the failure falls in the download.
    server.scriptReply(QStringLiteral("GET"), QStringLiteral("/v1/download/korvo-windows.zip"), FakeReply{404, "gone", {}, {}, false});
    outcome = install(*check(), &progress);
    ASSERT_TRUE(outcome->errorAs<AppUpdateException>());
    EXPECT_EQ(outcome->errorAs<AppUpdateException>()->message, QStringLiteral("Download failed (404)"));
    EXPECT_EQ(installer->started.size(), 1);
}

// An archive below Qt's 16 KB write buffer on a full disk: the download says the disk is full,
// nothing is unpacked or started, and the private folder goes with all it held.
TEST_F(AppUpdate, AnArchiveOnAFullDiskIsSaidNotStoredAndLeavesNothing) {
    SmallDisk* disk = SmallDisk::current();
    // Without a small disk the test hands itself over and returns; the part below needs the disk.
    if (!disk) {
        SmallDisk::runThisTestOnASmallDisk();
        return;
    }
    // A larger archive would already fail while being written. This one fits in the buffer, so the
    // error shows up only when the buffer is flushed.
    ASSERT_LT(archive.size(), 16 * 1024);
    publish(archive, sha256Of(archive));
    const std::optional<AppUpdateInfo> offered = check();
    ASSERT_TRUE(offered);
    // The check is finished before the temporary folder moves to the small disk, so the full disk
    // affects the install alone. The old value is put back before the first assertion that could
    // leave the test early, since the variable belongs to the whole process.
    const QByteArray temporaryFolder = qgetenv("TMPDIR");
    qputenv("TMPDIR", disk->folder().toLocal8Bit());
    disk->fill(0);
    QList<double> progress;
    const auto outcome = install(*offered, &progress);
    disk->release();
    qputenv("TMPDIR", temporaryFolder);
    ASSERT_TRUE(outcome->errorAs<AppUpdateException>());
    EXPECT_EQ(outcome->errorAs<AppUpdateException>()->message.toStdString(),
              "the download could not be stored: the disk is full");
    EXPECT_TRUE(installer->started.isEmpty());
    EXPECT_TRUE(QDir(disk->folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}
