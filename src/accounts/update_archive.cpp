/*
 * Checks a zip held in memory and unpacks it into a folder. inspect first walks the raw headers,
 * then has libarchive list the same bytes and requires both to find the same number of entries.
 * unpack goes on to extract only after that; extract checks each entry again as it writes and
 * finally walks the folder on disk. Problems travel as text, where an empty string means none was
 * found. All calls into libarchive go through one table of function pointers that is filled on
 * first use.
 */
#include "accounts/update_archive.h"

#include "platform/byte_codec.h"
#include "platform/lazy_library.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// libarchive is loaded with the first archive the update reads, not with the application: the
// start-up never reads one, and the library and its own dependencies are a noticeable share of
// what the loader maps and binds before the first frame.
#ifndef KORVO_LIBARCHIVE_FILE
#ifdef Q_OS_WIN
#define KORVO_LIBARCHIVE_FILE "archive.dll"
#else
#define KORVO_LIBARCHIVE_FILE "libarchive.so.13"
#endif
#endif

// clang-format off
#define KORVO_LIBARCHIVE_FUNCTIONS(X)                                                                                  \
    X(archive_read_new) X(archive_read_free) X(archive_read_support_format_zip_seekable) X(archive_read_open_memory)   \
    X(archive_read_next_header) X(archive_read_data_block) X(archive_error_string) X(archive_write_disk_new)           \
    X(archive_write_disk_set_options) X(archive_write_header) X(archive_write_data_block)                              \
    X(archive_write_finish_entry) X(archive_write_close) X(archive_write_free) X(archive_entry_pathname_utf8)          \
    X(archive_entry_pathname) X(archive_entry_hardlink) X(archive_entry_symlink) X(archive_entry_filetype)             \
    KORVO_LIBARCHIVE_PATH_SETTER(X)
#ifdef Q_OS_WIN
#define KORVO_LIBARCHIVE_PATH_SETTER(X) X(archive_entry_copy_pathname_w)
#else
// The function list above names this macro before it is defined. That works because the
// preprocessor expands it where the list is used, further down.
#define KORVO_LIBARCHIVE_PATH_SETTER(X) X(archive_entry_copy_pathname)
#endif
// clang-format on

struct LibArchiveFunctions {
// The pointers start as null and are filled by loadLibArchive, each with the type libarchive's
// header declares.
#define KORVO_LIBARCHIVE_MEMBER(name) decltype(&::name) name = nullptr;
    KORVO_LIBARCHIVE_FUNCTIONS(KORVO_LIBARCHIVE_MEMBER)
#undef KORVO_LIBARCHIVE_MEMBER
    // Why the library is not there; empty once every function is found.
    QString missing;
};

LibArchiveFunctions loadLibArchive() {
    LibArchiveFunctions functions;
    LazyLibrary library(QStringLiteral(KORVO_LIBARCHIVE_FILE), QStringLiteral("the archive reader"));
#define KORVO_LIBARCHIVE_RESOLVE(name) library.resolve(functions.name, #name);
    KORVO_LIBARCHIVE_FUNCTIONS(KORVO_LIBARCHIVE_RESOLVE)
#undef KORVO_LIBARCHIVE_RESOLVE
    functions.missing = library.missing();
    return functions;
}

// Loaded once, on the first call from any thread (the unpacking runs on a worker).
const LibArchiveFunctions& libArchive() {
    // A failed load is kept too and not repeated. Unlike sodium(), this does not throw: missing
    // has to be looked at before a pointer is called, and extract relies on inspect having done
    // that.
    static const LibArchiveFunctions functions = loadLibArchive();
    return functions;
}

// Signatures as little-endian numbers: 0x04034b50 stands in the file as the bytes 50 4B 03 04.
constexpr quint32 kLocalHeader = 0x04034b50;
constexpr quint32 kCentralHeader = 0x02014b50;
constexpr quint32 kEndRecord = 0x06054b50;
constexpr quint16 kUnicodePathField = 0x7075;
// The end record without its comment. The comment's length is a 16-bit field, hence the 65535
// below, and together they bound how far back the search goes.
constexpr qsizetype kEndRecordSize = 22;
constexpr qsizetype kMaxComment = 65535;
constexpr qint64 kMaxCentralDirectory = 16 * 1024 * 1024;

struct ArchiveFree {
    // unique_ptr does not call its deleter for a null handle, so this is not reached when no
    // reader was created.
    void operator()(archive* reader) const { libArchive().archive_read_free(reader); }
};
using Reader = std::unique_ptr<archive, ArchiveFree>;

struct WriterFree {
    void operator()(archive* writer) const { libArchive().archive_write_free(writer); }
};
using Writer = std::unique_ptr<archive, WriterFree>;

// Bytes that are not valid UTF-8 become replacement characters; the decoding itself reports no
// failure.
QString nameOf(QByteArrayView bytes) { return QString::fromUtf8(bytes); }

// The names an Info-ZIP Unicode Path field gives, among one header's extra fields: version (1),
// CRC of the plain name (4), then the name in UTF-8.
std::optional<QStringList> unicodePaths(QByteArrayView extra) {
    QStringList names;
    ByteReader fields(extra, Endian::Little);
    while (fields.remaining() > 0) {
        const quint16 tag = fields.u16();
        const quint16 size = fields.u16();
        const QByteArrayView data = fields.bytes(size);
        // One test covers all three reads: a cut-off tag or size, or a size reaching past the
        // extra data, refuses the whole header.
        if (!fields.ok()) return std::nullopt;
        if (tag != kUnicodePathField) continue;
        // Version and CRC take 5 bytes, so a field of 14 bytes holds a name of 9. The CRC is not
        // compared: each path found is checked, whether or not a reader would use it.
        if (data.size() < 5) return std::nullopt;
        names.append(nameOf(data.sliced(5)));
    }
    return names;
}

// The refusal of one named place, or empty when its names are all safe.
QString checkNames(const QString& place, const QString& name, QByteArrayView extra) {
    // Passing both texts to one arg call fills the places in a single pass, so a "%1" inside an
    // entry name is not replaced.
    if (!UpdateArchive::isSafeEntryName(name)) return QStringLiteral("unsafe %1 name \"%2\"").arg(place, name);
    const std::optional<QStringList> unicode = unicodePaths(extra);
    if (!unicode) return QStringLiteral("damaged extra field of the %1 \"%2\"").arg(place, name);
    for (const QString& path : *unicode) {
        if (!UpdateArchive::isSafeEntryName(path))
            return QStringLiteral("unsafe Unicode path \"%1\" in the %2 \"%3\"").arg(path, place, name);
    }
    return {};
}

// The zip's own structure, read as the format lays it out: the end record at the very end, the
// central directory it points at, and the local header each central entry points at.
QString checkStructure(QByteArrayView zip, qsizetype* entryCount) {
    const qsizetype size = zip.size();
    // The end record is the one whose comment reaches exactly to the end of the file; a second
    // signature inside the comment cannot stand in for it.
    qsizetype end = -1;
    // Starts where a record without a comment would lie and moves towards the front. In a file of
    // 1000 bytes that is 978; with a comment of 10 bytes the record is found at 968, as 968 + 22 +
    // 10 = 1000. A file under 22 bytes skips the loop and has no end record.
    for (qsizetype at = size - kEndRecordSize; at >= 0 && at >= size - kEndRecordSize - kMaxComment; --at) {
        ByteReader probe(zip.sliced(at), Endian::Little);
        if (probe.u32() != kEndRecord) continue;
        // The signature took 4 bytes, so skipping 16 leads to offset 20, where the comment length
        // is.
        probe.skip(16);
        if (probe.ok() && at + kEndRecordSize + probe.u16() == size) {
            end = at;
            break;
        }
    }
    if (end < 0) return QStringLiteral("no end record");
    ByteReader record(zip.sliced(end), Endian::Little);
    record.skip(4);
    const quint16 disk = record.u16();
    const quint16 directoryDisk = record.u16();
    const quint16 onDisk = record.u16();
    const quint16 total = record.u16();
    const quint32 dirSize = record.u32();
    const quint32 dirOffset = record.u32();
    if (!record.ok()) return QStringLiteral("short end record");
    // Zip64 and split archives are not what the update channel ships.
    if (total == 0xFFFF || dirSize == 0xFFFFFFFF || dirOffset == 0xFFFFFFFF) return QStringLiteral("zip64 archive");
    if (disk != 0 || directoryDisk != 0 || onDisk != total) return QStringLiteral("split archive");
    // The sum is made in 64 bits: offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 in 32 bits
    // and pass. The directory has to end at or before the end record, which also keeps the slice
    // below inside the array.
    if (dirSize > kMaxCentralDirectory || qint64(dirOffset) + dirSize > end)
        return QStringLiteral("central directory outside the archive");

    ByteReader entries(zip.sliced(dirOffset, dirSize), Endian::Little);
    qsizetype count = 0;
    while (entries.ok() && entries.remaining() > 0) {
        if (entries.u32() != kCentralHeader) return QStringLiteral("damaged central directory");
        // From offset 4 to 28, where the three lengths are. The later skip of 8 goes from 34 to
        // 42, the offset of the local header; the name starts at 46.
        entries.skip(24);
        const quint16 nameLength = entries.u16();
        const quint16 extraLength = entries.u16();
        const quint16 commentLength = entries.u16();
        entries.skip(8);
        const quint32 localOffset = entries.u32();
        const QByteArrayView name = entries.bytes(nameLength);
        const QByteArrayView extra = entries.bytes(extraLength);
        entries.skip(commentLength);
        // Asked before any of the values read above is used, as a header cut short would leave
        // them meaningless.
        if (!entries.ok()) return QStringLiteral("damaged central directory");
        ++count;
        if (const QString problem = checkNames(QStringLiteral("central entry"), nameOf(name), extra); !problem.isEmpty())
            return problem;

        if (localOffset >= dirOffset) return QStringLiteral("local header outside the archive");
        // The view ends where the central directory begins, so a local header whose lengths reach
        // into the directory counts as damaged.
        ByteReader local(zip.sliced(localOffset, dirOffset - localOffset), Endian::Little);
        if (local.u32() != kLocalHeader) return QStringLiteral("missing local header of \"%1\"").arg(nameOf(name));
        // From offset 4 to 26, where the name length of a local header is.
        local.skip(22);
        const quint16 localNameLength = local.u16();
        const quint16 localExtraLength = local.u16();
        const QByteArrayView localName = local.bytes(localNameLength);
        const QByteArrayView localExtra = local.bytes(localExtraLength);
        if (!local.ok()) return QStringLiteral("damaged local header of \"%1\"").arg(nameOf(name));
        // The local header has its own copy of the name and extra fields, which can differ from
        // the central one, so it goes through the same checks.
        if (const QString problem = checkNames(QStringLiteral("local header"), nameOf(localName), localExtra);
            !problem.isEmpty())
            return problem;
    }
    if (!entries.ok()) return QStringLiteral("damaged central directory");
    // An empty directory with a total of 0 passes here and is refused by inspect. The caller's
    // count is written only once everything agrees.
    if (count != total) return QStringLiteral("the end record counts %1 entries, the directory holds %2").arg(total).arg(count);
    *entryCount = count;
    return {};
}

// The reader that both lists and extracts: libarchive's zip reader over the central directory.
Reader openReader(QByteArrayView zip) {
    // Has to come first: without the library the function pointers are not usable.
    if (!libArchive().missing.isEmpty()) return nullptr;
    Reader reader(libArchive().archive_read_new());
    // libarchive reads from this memory without copying it, so the bytes must outlive the reader.
    // Anything but ARCHIVE_OK is refused, warnings included.
    if (!reader || libArchive().archive_read_support_format_zip_seekable(reader.get()) != ARCHIVE_OK ||
        libArchive().archive_read_open_memory(reader.get(), zip.data(), size_t(zip.size())) != ARCHIVE_OK)
        return nullptr;
    return reader;
}

QString readerError(archive* reader) {
    const char* text = libArchive().archive_error_string(reader);
    // Also used for the writer, as both are archive handles. libarchive gives null when it has
    // recorded no error text.
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unreadable archive");
}

QString entryName(archive_entry* entry) {
    // The UTF-8 form is null when the name cannot be converted; the local form is the fallback.
    // With neither, the empty result is refused by isSafeEntryName.
    if (const char* utf8 = libArchive().archive_entry_pathname_utf8(entry)) return QString::fromUtf8(utf8);
    if (const char* local = libArchive().archive_entry_pathname(entry)) return QString::fromLocal8Bit(local);
    return {};
}

// One entry as the reader gives it: a safe name of a file or folder, and no link of any kind.
QString checkEntry(archive_entry* entry, const QString& name) {
    if (!UpdateArchive::isSafeEntryName(name)) return QStringLiteral("unsafe entry name \"%1\"").arg(name);
    // Links are looked for before the type, because a hard link entry can carry the type of a
    // regular file.
    if (libArchive().archive_entry_hardlink(entry) || libArchive().archive_entry_symlink(entry))
        return QStringLiteral("link entry \"%1\"").arg(name);
    const auto type = libArchive().archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR) return QStringLiteral("entry \"%1\" is no file or folder").arg(name);
    return {};
}

// Windows names files without regard to case and with either separator.
QString duplicateKey(const QString& name) {
    // "App/Data/" and "app\data" both become "app/data", so a folder and a file of the same name
    // also collide. The rule applies on every platform.
    QString key = name.toLower();
    key.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (key.endsWith(QLatin1Char('/'))) key.chop(1);
    return key;
}

void setTargetPath(archive_entry* entry, const QString& path) {
#ifdef Q_OS_WIN
    // The cast holds because wchar_t is 16 bits wide on Windows, like QString's units.
    libArchive().archive_entry_copy_pathname_w(entry, reinterpret_cast<const wchar_t*>(path.utf16()));
#else
    // The encoded name is a temporary that lives until the end of this statement; the copying
    // setter does not keep the pointer.
    libArchive().archive_entry_copy_pathname(entry, QFile::encodeName(path).constData());
#endif
}

// After unpacking: everything there lies inside the folder, is a plain file or folder, and no
// file has a second name.
QString verifyUnpacked(const QString& folder) {
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty()) return QStringLiteral("the unpack folder is gone");
    // Hidden and System bring in dot files, broken links and special files that a plain listing
    // leaves out. The iterator lists links to folders without entering them, as FollowSymlinks is
    // not given.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // Comes before the type test because isFile and isDir answer for a link's target, not the
        // link.
        if (info.isSymLink() || info.isJunction()) return QStringLiteral("a link was unpacked: ") + info.filePath();
        if (!info.isFile() && !info.isDir()) return QStringLiteral("no file or folder: ") + info.filePath();
        // The added slash matters: without it "/tmp/new2/x" would count as inside "/tmp/new".
        if (!info.canonicalFilePath().startsWith(root + QLatin1Char('/')))
            return QStringLiteral("unpacked outside the folder: ") + info.filePath();
#ifdef Q_OS_UNIX
        struct stat status {};
        // A file with one name has a link count of 1. Folders are left out, since on many file
        // systems their count also includes their subfolders.
        if (info.isFile() && (::lstat(QFile::encodeName(info.filePath()).constData(), &status) != 0 || status.st_nlink != 1))
            return QStringLiteral("a hard link was unpacked: ") + info.filePath();
#endif
    }
    return {};
}

QString extract(QByteArrayView zip, const QString& folder) {
    // The canonical path has no links left in it, which matters because the writer below is told
    // to refuse paths that lead through links.
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty()) return QStringLiteral("no unpack folder");
    Reader reader = openReader(zip);
    Writer writer(libArchive().archive_write_disk_new());
    if (!reader || !writer) return QStringLiteral("unreadable archive");
    // The entry's own name was refused above when absolute; the path written is the folder's
    // absolute path joined with it, which is why the "no absolute paths" flag cannot be set here.
    libArchive().archive_write_disk_set_options(
        writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_NO_OVERWRITE);
    archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    // Any status but ARCHIVE_OK ends the loop, and the test after it accepts only the end of the
    // archive, so a warning on a header stops the unpacking too. Returning midway leaves the
    // entries written so far in the folder.
    while ((status = libArchive().archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        const QString name = entryName(entry);
        if (const QString problem = checkEntry(entry, name); !problem.isEmpty()) return problem;
        // Replaces the entry's own path, so the name has to be read and checked before this. With
        // root "/tmp/u", the entry "bin/app" is written to "/tmp/u/bin/app".
        setTargetPath(entry, root + QLatin1Char('/') + name);
        if (libArchive().archive_write_header(writer.get(), entry) != ARCHIVE_OK) return readerError(writer.get());
        // Folders are complete with their header; only regular files have data to copy.
        if (libArchive().archive_entry_filetype(entry) == AE_IFREG) {
            const void* block = nullptr;
            size_t length = 0;
            la_int64_t offset = 0;
            int read = ARCHIVE_OK;
            while ((read = libArchive().archive_read_data_block(reader.get(), &block, &length, &offset)) ==
                   ARCHIVE_OK) {
                // The offset goes along with each block because libarchive may leave out runs of
                // zeros, and the next block then does not follow directly on the last.
                if (libArchive().archive_write_data_block(writer.get(), block, length, offset) != ARCHIVE_OK)
                    return readerError(writer.get());
            }
            // The loop also stops on a read error or warning; only ARCHIVE_EOF means the file's
            // data came through whole.
            if (read != ARCHIVE_EOF) return readerError(reader.get());
        }
        if (libArchive().archive_write_finish_entry(writer.get()) != ARCHIVE_OK) return readerError(writer.get());
    }
    if (status != ARCHIVE_EOF) return readerError(reader.get());
    // Closed by hand because WriterFree ignores the result, and a failure at this point would go
    // unnoticed.
    if (libArchive().archive_write_close(writer.get()) != ARCHIVE_OK) return readerError(writer.get());
    return verifyUnpacked(folder);
}

} // namespace

bool UpdateArchive::isSafeEntryName(const QString& name) {
    // A null character is refused because C functions end a path there and would see a shorter
    // name than the one checked.
    if (name.isEmpty() || name.contains(QChar(0))) return false;
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\'))) return false;
    // Refuses drive forms such as "C:\x" and "C:x", on every platform.
    if (name.size() >= 2 && name[1] == QLatin1Char(':')) return false;
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    // Splits at both separators, so "a/../b" and "a\..\b" are refused, while "a..b" passes because
    // only a whole part counts.
    for (const QString& part : name.split(separators))
        if (part == QLatin1String("..")) return false;
    return true;
}

UpdateArchive::Inspection UpdateArchive::inspect(QByteArrayView zip) {
    qsizetype count = 0;
    // Runs before libarchive is touched, so bytes that are no well-formed zip are refused without
    // loading the library.
    if (const QString problem = checkStructure(zip, &count); !problem.isEmpty()) return {std::nullopt, problem};
    if (count == 0) return {std::nullopt, QStringLiteral("empty archive")};
    if (!libArchive().missing.isEmpty()) return {std::nullopt, libArchive().missing};

    Reader reader = openReader(zip);
    if (!reader) return {std::nullopt, QStringLiteral("unreadable archive")};
    QStringList names;
    QSet<QString> seen;
    archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    while ((status = libArchive().archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        const QString name = entryName(entry);
        if (const QString problem = checkEntry(entry, name); !problem.isEmpty()) return {std::nullopt, problem};
        const QString key = duplicateKey(name);
        // A second entry of the same name would aim at a file already written, which the writer's
        // no-overwrite option refuses halfway through; here it is found before anything is
        // written.
        if (seen.contains(key)) return {std::nullopt, QStringLiteral("entry \"%1\" appears twice").arg(name)};
        seen.insert(key);
        names.append(name);
    }
    if (status != ARCHIVE_EOF) return {std::nullopt, readerError(reader.get())};
    // Both sides read the same bytes, so a difference means libarchive sees other entries than the
    // ones whose headers were checked above.
    if (names.size() != count)
        return {std::nullopt,
                QStringLiteral("the directory holds %1 entries, the reader found %2").arg(count).arg(names.size())};
    return {names, {}};
}

QString UpdateArchive::unpack(const QString& archivePath, const QString& folder) {
    QFile file(archivePath);
    if (!file.open(QIODevice::ReadOnly)) return file.errorString();
    // The archive is held in memory as a whole, so the bytes inspected are the bytes unpacked even
    // if the file changes in between.
    const QByteArray zip = file.readAll();
    file.close();
    const Inspection inspection = inspect(zip);
    if (!inspection.names) return inspection.problem;
    return extract(zip, folder);
}
