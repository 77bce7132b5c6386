/*
 * Keeps typed settings in memory and mirrors them to a JSON file. readFile and decodeFile load it,
 * on a worker if startLoading came first, and apply takes the result over. A change marks the
 * store dirty and queues one startSave, which writes a snapshot on a pool of one thread; the
 * outcome returns to saved on the store's own thread, where a failure marks the store dirty again.
 * flush and the destructor wait for that pool and then write what is still dirty themselves.
 */
#include "platform/preferences.h"

#include "platform/atomic_file.h"
#include "platform/damaged_file.h"
#include "platform/debug_log.h"
#include "platform/settings_notice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <cmath>
#include <limits>

namespace {

constexpr auto kFileName = "preferences.json";
constexpr int kFormatVersion = 1;

// Null until instance() fills it; useFolderForTests empties it again.
std::unique_ptr<Preferences>& preferencesSlot() {
    // The log is created first so that it outlives the store, which may log while it is destroyed.
    static std::unique_ptr<Preferences> slot = [] {
        debugMessages();
        return std::unique_ptr<Preferences>();
    }();
    return slot;
}

// While this is empty, storeFilePath takes the platform's per-user data folder.
QString& testFolder() {
    static QString folder;
    return folder;
}

// A read of the per-user file started before the store was first used.
struct PendingRead {
    // The file the read was started for; instance() takes the result only if its own path is the
    // same.
    QString path;
    QFuture<Preferences::FileRead> read;
};

PendingRead& pendingRead() {
    static PendingRead pending;
    return pending;
}

QString storeFilePath() {
    QString folder = testFolder();
    if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(folder).filePath(QString::fromLatin1(kFileName));
}

// A hook that writeStoreFile calls between the two halves of a write; when it returns false the
// write is given up. Unset, it changes nothing.
std::function<bool()>& writeInterrupt() {
    static std::function<bool()> interrupt;
    return interrupt;
}

void log(const QString& text) { addDebugMessage(QStringLiteral("Preferences: ") + text); }

// JSON has no NaN or infinities; they are kept as texts so a stored double always reads back.
QJsonValue encodeDouble(double value) {
    if (std::isnan(value)) return QStringLiteral("nan");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    return value;
}

// None for anything but a number or one of the three texts. toString() is empty for a value that
// is no string, so a bool or an array ends there too.
std::optional<double> decodeDouble(const QJsonValue& value) {
    if (value.isDouble()) return value.toDouble();
    const QString text = value.toString();
    if (text == QLatin1String("nan")) return std::numeric_limits<double>::quiet_NaN();
    if (text == QLatin1String("inf")) return std::numeric_limits<double>::infinity();
    if (text == QLatin1String("-inf")) return -std::numeric_limits<double>::infinity();
    return std::nullopt;
}

// Each entry carries its type, so an int and a double that happen to be whole stay distinct.
// Ints are kept as decimal text: a JSON number would lose digits beyond 2^53.
QJsonObject encodeValue(const Preferences::Value& value) {
    // The int 5 becomes type "int" with the text "5", the double 5.0 type "double" with the number
    // 5.
    QJsonObject entry;
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            entry.insert(QStringLiteral("type"), preferenceTypeName(preferenceTypeFor<T>()));
            if constexpr (std::is_same_v<T, bool>) {
                entry.insert(QStringLiteral("value"), v);
            } else if constexpr (std::is_same_v<T, qint64>) {
                entry.insert(QStringLiteral("value"), QString::number(v));
            } else if constexpr (std::is_same_v<T, double>) {
                entry.insert(QStringLiteral("value"), encodeDouble(v));
            } else if constexpr (std::is_same_v<T, QString>) {
                entry.insert(QStringLiteral("value"), v);
            } else {
                entry.insert(QStringLiteral("value"), QJsonArray::fromStringList(v));
            }
        },
        value);
    return entry;
}

// None when the type is unknown or the value does not fit it, so that decodeFile can leave out
// this entry and keep the others. A missing field reads as undefined and matches no type.
std::optional<Preferences::Value> decodeValue(const QJsonValue& json) {
    const QJsonObject entry = json.toObject();
    const QString type = entry.value(QStringLiteral("type")).toString();
    const QJsonValue value = entry.value(QStringLiteral("value"));
    if (type == QLatin1String("bool") && value.isBool()) return Preferences::Value(value.toBool());
    if (type == QLatin1String("int") && value.isString()) {
        bool ok = false;
        // Text that is no number or needs more than 64 bits, such as 9223372036854775808, clears
        // ok.
        const qint64 number = value.toString().toLongLong(&ok);
        if (ok) return Preferences::Value(number);
        return std::nullopt;
    }
    if (type == QLatin1String("double")) {
        if (const auto number = decodeDouble(value)) return Preferences::Value(*number);
        return std::nullopt;
    }
    if (type == QLatin1String("string") && value.isString()) return Preferences::Value(value.toString());
    if (type == QLatin1String("stringList") && value.isArray()) {
        QStringList list;
        for (const QJsonValue& item : value.toArray()) {
            // One item that is no text refuses the whole list, so a list is never loaded with
            // items missing.
            if (!item.isString()) return std::nullopt;
            list.append(item.toString());
        }
        return Preferences::Value(list);
    }
    return std::nullopt;
}

// Runs on the writer thread: touches no QObject and no shared state but the test hook.
std::optional<FileWriteFailure> writeStoreFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    AtomicFile file(path);
    if (!file.open()) return file.failure();
    // Two parts, so that the test hook can stop the write midway: 101 bytes go as 50 and 51.
    const qsizetype half = bytes.size() / 2;
    if (file.write(bytes.constData(), half) != half) return file.failure();
    if (const auto& interrupt = writeInterrupt(); interrupt && !interrupt()) {
        file.cancel();
        return FileWriteFailure{QStringLiteral("write interrupted"), QStringLiteral("write interrupted"), false};
    }
    if (file.write(bytes.constData() + half, bytes.size() - half) != bytes.size() - half) return file.failure();
    if (!file.commit()) return file.failure();
    return std::nullopt;
}

// Keeps a damaged file for inspection instead of letting the next save replace it; one that cannot
// be moved is never written over.
void setAside(const QString& path, Preferences::FileRead& read) {
    const QString target = freeDamagedFileName(path);
    if (!QFile::rename(path, target)) {
        read.log << QStringLiteral("could not set the damaged file aside");
        // startSave and writePending return early on this flag, so the file stays untouched and
        // changes live in memory only.
        read.readOnly = true;
        read.notice = QStringLiteral("Your settings could not be read, and changes to them are not saved while %1 "
                                     "stays as it is")
                          .arg(QDir::toNativeSeparators(path));
        return;
    }
    read.log << QStringLiteral("kept the damaged file as ") + QFileInfo(target).fileName();
    read.notice = QStringLiteral("Your settings could not be read and were reset; the damaged file is kept as %1")
                      .arg(QDir::toNativeSeparators(target));
}

// The characters a value holds, texts of a list together.
qsizetype storedChars(const Preferences::Value& value) {
    if (const auto* text = std::get_if<QString>(&value)) return text->size();
    if (const auto* list = std::get_if<QStringList>(&value)) {
        qsizetype chars = 0;
        // A list of "ab" and "cde" counts as 5; the separators and quotes of the JSON are not
        // counted.
        for (const QString& item : *list) chars += item.size();
        return chars;
    }
    return 0;
}

} // namespace

// These names are part of the file format: encodeValue writes them and decodeValue compares
// against them, so a renamed one would make stored entries unreadable.
QString preferenceTypeName(PreferenceType type) {
    switch (type) {
    case PreferenceType::None: return QStringLiteral("none");
    case PreferenceType::Bool: return QStringLiteral("bool");
    case PreferenceType::Int: return QStringLiteral("int");
    case PreferenceType::Double: return QStringLiteral("double");
    case PreferenceType::String: return QStringLiteral("string");
    case PreferenceType::StringList: return QStringLiteral("stringList");
    }
    return {};
}

// The found type goes into the text before the expected one, against the order of the parameters:
// a text asked for as a bool gives "holds a string, not a bool". All three go in with one arg()
// call, so a key that contains "%2" is not itself filled in.
PreferenceTypeError::PreferenceTypeError(const QString& key, PreferenceType expected, PreferenceType found)
    : std::runtime_error(QStringLiteral("preference \"%1\" holds a %2, not a %3")
                             .arg(key, preferenceTypeName(found), preferenceTypeName(expected))
                             .toStdString()),
      key(key), expected(expected), found(found) {}

Preferences& Preferences::instance() {
    auto& slot = preferencesSlot();
    if (!slot) {
        const QString path = storeFilePath();
        PendingRead& pending = pendingRead();
        if (pending.read.isValid() && pending.path == path) {
            // Waits only for what is left of a read started early.
            FileRead read = pending.read.result();
            // The result was copied out above; clearing the slot lets go of the future's own copy
            // of all values.
            pending = {};
            slot.reset(new Preferences(path, std::move(read)));
        } else {
            slot = std::make_unique<Preferences>(path);
        }
        // A save queued in the last turn may find no event loop to run it, so quitting writes what
        // is left.
        if (auto* app = QCoreApplication::instance()) {
            QObject::connect(app, &QCoreApplication::aboutToQuit, slot.get(), &Preferences::flush);
        }
    }
    return *slot;
}

// Does nothing once the store exists or a read was started. The worker runs only readFile, which
// needs no store.
void Preferences::startLoading() {
    PendingRead& pending = pendingRead();
    if (preferencesSlot() || pending.read.isValid()) return;
    pending.path = storeFilePath();
    pending.read = QtConcurrent::run([path = pending.path] { return readFile(path); });
}

QCoro::Task<> Preferences::ready() {
    // A copy of the future, so instance() may clear the pending read while this waits. With no
    // read started there is nothing to wait for.
    QFuture<FileRead> read = pendingRead().read;
    if (read.isValid() && !read.isFinished()) co_await read;
}

void Preferences::useFolderForTests(const QString& folder) {
    // A read still running would otherwise go on in the old folder after the switch.
    if (pendingRead().read.isValid()) pendingRead().read.waitForFinished();
    pendingRead() = {};
    // The store's destructor writes unsaved changes to the file it was opened with, not to the new
    // folder.
    preferencesSlot().reset();
    testFolder() = folder;
}

void Preferences::setWriteInterruptForTests(std::function<bool()> interrupt) { writeInterrupt() = std::move(interrupt); }

Preferences::Preferences(const QString& filePath, QObject* parent) : QObject(parent), _filePath(filePath) {
    // One thread keeps the saves in the order they were started; two at once could leave the older
    // values in the file.
    _writer.setMaxThreadCount(1);
    apply(readFile(_filePath));
}

Preferences::Preferences(const QString& filePath, FileRead read) : _filePath(filePath) {
    _writer.setMaxThreadCount(1);
    apply(std::move(read));
}

// The status line may be gone by now (the store can outlive it at exit): a failure is only logged.
Preferences::~Preferences() {
    // The pool's tasks hold this, so they must end before the members go; writePending waits for
    // them first.
    writePending(false);
}

PreferenceType Preferences::typeOfValue(const Value& value) {
    return std::visit([](const auto& v) { return preferenceTypeFor<std::decay_t<decltype(v)>>(); }, value);
}

PreferenceType Preferences::typeOf(const QString& key) const {
    const auto it = _values.constFind(key);
    return it == _values.cend() ? PreferenceType::None : typeOfValue(*it);
}

void Preferences::set(const QString& key, Value value) {
    auto it = _values.find(key);
    if (it != _values.end()) {
        // Values of different types are never equal, so the double 1.0 replaces the int 1 and is
        // saved. An equal value causes neither a save nor a signal; NaN equals nothing, so setting
        // it again counts as a change.
        if (*it == value) return;
        *it = std::move(value);
    } else {
        _values.insert(key, std::move(value));
    }
    // The new value is in place and its save queued before listeners hear of it, so a listener
    // reads the new value.
    scheduleSave();
    emit changed(key);
}

void Preferences::remove(const QString& key) {
    if (!_values.remove(key)) return;
    scheduleSave();
    emit changed(key);
}

void Preferences::apply(FileRead read) {
    for (const QString& line : std::as_const(read.log)) log(line);
    _values = std::move(read.values);
    _readOnly = read.readOnly;
    _damageNotice = std::move(read.notice);
    // What was left out stands in its copy: the file is written without it, so it is neither read
    // nor copied again at the next start.
    if (read.saveAtOnce) scheduleSave();
}

// A missing file gives an empty result without a notice, as at a first start. A file that cannot
// be opened or parsed is set aside whole; one with some bad entries is copied and the good ones
// are kept.
Preferences::FileRead Preferences::readFile(const QString& path) {
    // May run on a worker, so log lines and the notice are gathered here and apply takes them
    // over.
    FileRead read;
    QFile file(path);
    if (!file.exists()) return read;
    if (!file.open(QIODevice::ReadOnly)) {
        read.log << QStringLiteral("could not read the stored preferences: ") + file.errorString();
        file.close();
        setAside(path, read);
        return read;
    }
    const FileContents contents = decodeFile(file.readAll());
    // Closed before the file is moved or copied: Windows can refuse to rename an open file.
    file.close();
    if (!contents.damage.isEmpty()) {
        read.log << QStringLiteral("the stored preferences are damaged (%1); starting empty").arg(contents.damage);
        setAside(path, read);
        return read;
    }
    read.values = contents.values;
    for (const QString& key : contents.skipped)
        read.log << QStringLiteral("skipped the unreadable entry \"%1\"").arg(key);
    for (const auto& [key, chars] : contents.refused)
        read.log << QStringLiteral("refused the entry \"%1\": %2 characters, more than the %3 a value holds")
                        .arg(key)
                        .arg(chars)
                        .arg(kMaxValueChars);
    // Entries of a wrong form and entries that are too long count together: 2 skipped and 1
    // refused are told as 3 settings.
    const qsizetype leftOut = contents.skipped.size() + contents.refused.size();
    if (leftOut == 0) return read;
    // The next save drops what was not taken; the original stays readable beside it, kept once
    // however often the same file is read.
    const QString what = leftOut == 1 ? QStringLiteral("One setting could not be read and was left out")
                                      : QStringLiteral("%1 settings could not be read and were left out").arg(leftOut);
    if (const std::optional<QString> copy = keepDamagedCopy(path)) {
        const QString copyPath = QFileInfo(path).dir().filePath(*copy);
        read.notice =
            what + QStringLiteral("; a copy of the file is kept as %1").arg(QDir::toNativeSeparators(copyPath));
        // Only with the copy in place is the file rewritten without waiting for a change;
        // otherwise the original stays until the next save.
        read.saveAtOnce = true;
    } else {
        read.log << QStringLiteral("could not keep a copy of the stored preferences");
        read.notice = what + QStringLiteral("; no copy of the file could be kept");
    }
    return read;
}

Preferences::FileContents Preferences::decodeFile(const QByteArray& bytes) {
    FileContents contents;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // After a parse error the document is null and its object empty, so this lookup gives
    // undefined and needs no check of its own.
    const QJsonValue root = document.object().value(QStringLiteral("values"));
    if (error.error != QJsonParseError::NoError || !root.isObject()) {
        // An empty file fails to parse and so counts as damaged, while valid JSON without a
        // "values" object is told as "no values".
        contents.damage = error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("no values");
        return contents;
    }
    const QJsonObject values = root.toObject();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (auto value = decodeValue(it.value())) {
            // Checked on loading, so an oversized value never enters the store; one of exactly
            // kMaxValueChars still passes.
            if (const qsizetype chars = storedChars(*value); chars > kMaxValueChars)
                contents.refused.append({it.key(), chars});
            else
                contents.values.insert(it.key(), std::move(*value));
        } else {
            contents.skipped.append(it.key());
        }
    }
    return contents;
}

QByteArray Preferences::encodeFile(const QHash<QString, Value>& values) {
    QJsonObject entries;
    // QJsonObject keeps its keys sorted, so the same values give the same bytes whatever the order
    // of the hash.
    for (auto it = values.cbegin(); it != values.cend(); ++it) entries.insert(it.key(), encodeValue(it.value()));
    QJsonObject root;
    root.insert(QStringLiteral("version"), kFormatVersion);
    root.insert(QStringLiteral("values"), entries);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

void Preferences::scheduleSave() {
    _dirty = true;
    // Ten changes in one turn of the event loop queue one startSave, which then writes the values
    // as the last change left them.
    if (_saveScheduled) return;
    _saveScheduled = true;
    QMetaObject::invokeMethod(this, &Preferences::startSave, Qt::QueuedConnection);
}

void Preferences::startSave() {
    // Reset before anything else, so that a change from here on queues a save of its own.
    _saveScheduled = false;
    // flush may have written the changes since this call was queued; then nothing is left to do.
    if (!_dirty || _readOnly) return;
    // Cleared before the write starts: a change made while it runs marks the store again, and
    // clearing later would lose that mark.
    _dirty = false;
    // The hash is shared, not copied, until the store changes again.
    (void)QtConcurrent::run(&_writer, [this, path = _filePath, values = _values] {
        // Encoding runs on the writer thread too, from the captured values; the store itself is
        // used only to post the outcome back.
        std::optional<FileWriteFailure> failure = writeStoreFile(path, encodeFile(values));
        QMetaObject::invokeMethod(
            this, [this, failure = std::move(failure)] { saved(failure, true); }, Qt::QueuedConnection);
    });
}

void Preferences::flush() {
    writePending(true);
}

void Preferences::writePending(bool tell) {
    // A save still running holds older values and could otherwise replace the file after the write
    // below.
    _writer.waitForDone();
    if (!_dirty || _readOnly) return;
    _dirty = false;
    // Written on the calling thread, so the file is done, or the failure logged, when this
    // returns.
    saved(writeStoreFile(_filePath, encodeFile(_values)), tell);
}

void Preferences::saved(const std::optional<FileWriteFailure>& failure, bool tell) {
    if (!failure) {
        // Forgets the reason last shown: the same failure twice in a row gives one notice, but
        // with a successful save in between it gives two.
        _saveFailureShown.reset();
        return;
    }
    log(QStringLiteral("could not save: ") + failure->detail);
    // Kept to be written again at the next change or on quitting.
    _dirty = true;
    // Said once while the saves keep failing for the same reason.
    if (!tell || _saveFailureShown == failure->reason) return;
    _saveFailureShown = failure->reason;
    SettingsNotices::raise(SettingsNotSavedNotice{failure->reason});
}
