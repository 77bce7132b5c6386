#pragma once

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <utility>
#include <type_traits>
#include <variant>

struct FileWriteFailure;

enum class PreferenceType { None, Bool, Int, Double, String, StringList };

QString preferenceTypeName(PreferenceType type);

// Raised by PreferenceRead::checked() for readers that treat a stored value of another type as an
// error of the whole read (they catch it and log it).
class PreferenceTypeError : public std::runtime_error {
public:
    PreferenceTypeError(const QString& key, PreferenceType expected, PreferenceType found);
    QString key;
    PreferenceType expected;
    PreferenceType found;
};

// The outcome of one typed read. An absent key gives no value and no error; a key holding another
// type gives no value and wrongType, so the caller can tell "never written" from "written as
// something else" and choose between a default and an error.
template <typename T>
constexpr PreferenceType preferenceTypeFor() {
    if constexpr (std::is_same_v<T, bool>) return PreferenceType::Bool;
    else if constexpr (std::is_same_v<T, qint64>) return PreferenceType::Int;
    else if constexpr (std::is_same_v<T, double>) return PreferenceType::Double;
    else if constexpr (std::is_same_v<T, QString>) return PreferenceType::String;
    else return PreferenceType::StringList;
}

template <typename T>
struct PreferenceRead {
    std::optional<T> value;
    bool wrongType = false;
    // The type actually stored under the key (None when absent).
    PreferenceType found = PreferenceType::None;

    bool has_value() const { return value.has_value(); }
    T valueOr(T fallback) const { return value ? *value : std::move(fallback); }
    const T& operator*() const { return *value; }

    // The value when present, none when absent; throws PreferenceTypeError on another type.
    std::optional<T> checked(const QString& key) const {
        if (wrongType) throw PreferenceTypeError(key, preferenceTypeFor<T>(), found);
        return value;
    }
};

// The typed key-value preference store: bool, int, double, text and text-list values under keys
// named as the rest of the program names them. It lives in one JSON file in the per-user
// application-data folder, loaded once: at first use, or on a worker from startLoading() on.
// Every change is kept in memory at once and written in the background on a later event-loop turn
// (changes in one turn coalesce into one write); the file is replaced atomically, so a crash
// mid-write leaves the previous file whole. A file that cannot be read is kept aside, and what
// was lost is said once (takeDamageNotice).
class Preferences : public QObject {
    Q_OBJECT
public:
    using Value = std::variant<bool, qint64, double, QString, QStringList>;

    // The most characters one stored value holds (a text list's texts together). A setting is a
    // few hundred characters, a telescope's queued scripts some kilobytes; a value past this is a
    // damaged or runaway one, refused when the file is read so it is neither kept in memory nor
    // written back on every change.
    static constexpr qsizetype kMaxValueChars = 1024 * 1024;

    static Preferences& instance();

    // Starts reading the per-user file on a worker, so that its first use finds it read; the
    // first instance() then waits only for what is left of that read. Does nothing once the store
    // exists or a read was started.
    static void startLoading();
    // Completes once a read started by startLoading() has finished, at once when none is running:
    // a caller on the event loop awaits this before its first instance() rather than wait there.
    static QCoro::Task<> ready();

    // Tests: the next instance() is a fresh store kept in folder (an empty folder gives back the
    // per-user default). The previous instance is flushed and destroyed.
    static void useFolderForTests(const QString& folder);

    explicit Preferences(const QString& filePath, QObject* parent = nullptr);
    ~Preferences() override;

    QString filePath() const { return _filePath; }

    // What the user should be told about the stored file as it was read (reset because it was
    // damaged, with where the damaged copy is kept), once: the first call takes it.
    std::optional<QString> takeDamageNotice() { return std::exchange(_damageNotice, std::nullopt); }

    PreferenceRead<bool> getBool(const QString& key) const { return read<bool>(key); }
    PreferenceRead<qint64> getInt(const QString& key) const { return read<qint64>(key); }
    PreferenceRead<double> getDouble(const QString& key) const { return read<double>(key); }
    PreferenceRead<QString> getString(const QString& key) const { return read<QString>(key); }
    PreferenceRead<QStringList> getStringList(const QString& key) const { return read<QStringList>(key); }

    void setBool(const QString& key, bool value) { set(key, Value(value)); }
    void setInt(const QString& key, qint64 value) { set(key, Value(value)); }
    void setDouble(const QString& key, double value) { set(key, Value(value)); }
    void setString(const QString& key, const QString& value) { set(key, Value(value)); }
    void setStringList(const QString& key, const QStringList& value) { set(key, Value(value)); }

    PreferenceType typeOf(const QString& key) const;
    bool contains(const QString& key) const { return _values.contains(key); }
    QStringList keys() const { return _values.keys(); }
    void remove(const QString& key);

    // Writes pending changes and waits for the write; for quitting and for tests only.
    void flush();

    // One stored file read from its bytes: the readable entries, the keys of the unreadable ones,
    // the keys and sizes of the values past kMaxValueChars, or why the file as a whole is damaged
    // (then no entries).
    struct FileContents {
        QHash<QString, Value> values;
        QStringList skipped;
        QList<std::pair<QString, qsizetype>> refused;
        QString damage;
    };
    static FileContents decodeFile(const QByteArray& bytes);

    // What reading the stored file found, with the lines to log and the notice for the user. Made
    // on any thread: the read touches no QObject and logs nothing itself.
    struct FileRead {
        QHash<QString, Value> values;
        QStringList log;
        std::optional<QString> notice;
        bool readOnly = false;
        // Entries were left out and a copy of the file kept: the store writes itself without them.
        bool saveAtOnce = false;
    };
    // Reads the file at path, keeping a damaged one aside (or a copy, when only some entries
    // were lost).
    static FileRead readFile(const QString& path);
    // The bytes of a stored file holding values.
    static QByteArray encodeFile(const QHash<QString, Value>& values);

    // Tests: called by the writer after half of the file's bytes are written; returning false
    // abandons that write, as a failed disk would.
    static void setWriteInterruptForTests(std::function<bool()> interrupt);

signals:
    void changed(const QString& key);

private:
    template <typename T>
    PreferenceRead<T> read(const QString& key) const {
        PreferenceRead<T> result;
        const auto it = _values.constFind(key);
        if (it == _values.cend()) return result;
        if (const T* v = std::get_if<T>(&*it)) {
            result.value = *v;
        } else {
            result.wrongType = true;
        }
        result.found = typeOfValue(*it);
        return result;
    }
    static PreferenceType typeOfValue(const Value& value);

    Preferences(const QString& filePath, FileRead read);

    void set(const QString& key, Value value);
    void apply(FileRead read);
    void scheduleSave();
    void startSave();
    void writePending(bool tell);
    void saved(const std::optional<FileWriteFailure>& failure, bool tell);

    QString _filePath;
    QHash<QString, Value> _values;
    bool _saveScheduled = false;
    bool _dirty = false;
    // Set when a file that could not be read could not be set aside either: never overwrite it.
    bool _readOnly = false;
    std::optional<QString> _damageNotice;
    // The reason of the failed save last told to the user, until a save succeeds.
    std::optional<QString> _saveFailureShown;
    // One writer thread: writes run one at a time in the order they were started.
    QThreadPool _writer;
};
