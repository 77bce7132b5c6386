// The self-update's inputs: the version manifest and the downloaded archive. An archive the
// check accepts names only safe entries; unpacking one (one input in sixteen, files being slow)
// writes nothing outside its folder.

#include "fuzz_support.h"

#include "accounts/korvo_app_update.h"
#include "accounts/update_archive.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const quint8 which = input.u8();
    const QByteArray bytes = input.rest();
    // Even selectors take the manifest, odd ones the archive. An empty input reads as 0, so it
    // parses an empty manifest.
    if (which % 2 == 0) {
        if (const auto manifest = KorvoAppUpdate::parseManifest(QString::fromUtf8(bytes)))
            fuzz::check(!manifest->version.isEmpty() && !manifest->sha256.isEmpty());
        return 0;
    }
    const UpdateArchive::Inspection inspection = UpdateArchive::inspect(bytes);
    if (inspection.names) {
        for (const QString& name : *inspection.names) fuzz::check(UpdateArchive::isSafeEntryName(name));
    }
    if (which % 16 == 1) {
        QTemporaryDir folder;
        const QString archive = QDir(folder.path()).filePath(QStringLiteral("update.zip"));
        const QString unpackDir = QDir(folder.path()).filePath(QStringLiteral("out"));
        QFile file(archive);
        if (file.open(QIODevice::WriteOnly) && QDir().mkpath(unpackDir)) {
            file.write(bytes);
            // Closing flushes the buffered bytes, so unpack finds the whole archive on disk.
            file.close();
            const QString failure = UpdateArchive::unpack(archive, unpackDir);
            // The agreement runs one way: an archive that inspect refused must not unpack without
            // a failure text, while one it accepted may still fail to unpack.
            fuzz::check(!failure.isEmpty() || inspection.names.has_value());
            // entryList sorts by name, which puts out before update.zip. Hidden and System bring
            // in dot files and broken links, so an entry such as ../x landing beside the out
            // folder makes the lists differ.
            const QStringList beside = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                                     QDir::NoDotAndDotDot);
            fuzz::check(beside == QStringList({QStringLiteral("out"), QStringLiteral("update.zip")}));
        }
    }
    return 0;
}
