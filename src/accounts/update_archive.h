#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

// The self-update's zip archive: checked and unpacked in the process, with the one reader that
// both lists and extracts it (libarchive), so the check sees exactly what is unpacked.
//
// A zip names each entry in several places: the end record counts the entries, the central
// directory and each entry's local header give its name, and either may carry an Info-ZIP Unicode
// Path field with yet another name. Extractors differ in which of them they believe, so every one
// is checked: any name that is absolute, has a drive letter or a ".." component refuses the whole
// archive, as do counts that disagree, duplicate names and entries that are neither files nor
// folders. After unpacking, every file must lie inside the folder and no link may exist there.
class UpdateArchive {
public:
    UpdateArchive() = delete;

    struct Inspection {
        // The entry names as the extractor reads them; none when the archive is refused.
        std::optional<QStringList> names;
        // Why it was refused, for the debug log.
        QString problem;
    };

    // Absolute paths, drive letters and ".." components may not leave the unpack folder.
    static bool isSafeEntryName(const QString& name);

    // Checks an archive held in memory; touches no file.
    static Inspection inspect(QByteArrayView zip);

    // Checks the archive at archivePath and unpacks it into folder, which must exist and be empty.
    // Blocking: run it on a worker. Empty on success, else why it failed.
    static QString unpack(const QString& archivePath, const QString& folder);
};
