#include "platform/preferences.h"

#include "platform/damaged_file.h"
#include "platform/debug_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <limits>

namespace {

constexpr auto kFileName = "preferences.json";
constexpr int kFormatVersion = 1;

std::unique_ptr<Preferences>& preferencesSlot() {
    // The log is created first so that it outlives the store, which may log while it is destroyed.
    static std::unique_ptr<Preferences> slot = [] {
        debugMessages();
        return std::unique_ptr<Preferences>();
    }();
    return slot;
}

QString& testFolder() {
    static QString folder;
    return folder;
}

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

std::optional<Preferences::Value> decodeValue(const QJsonValue& json) {
    const QJsonObject entry = json.toObject();
    const QString type = entry.value(QStringLiteral("type")).toString();
    const QJsonValue value = entry.value(QStringLiteral("value"));
    if (type == QLatin1String("bool") && value.isBool()) return Preferences::Value(value.toBool());
    if (type == QLatin1String("int") && value.isString()) {
        bool ok = false;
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
            if (!item.isString()) return std::nullopt;
            list.append(item.toString());
        }
        return Preferences::Value(list);
    }
    return std::nullopt;
}

// Runs on the writer thread: touches no QObject and no shared state but the test hook.
QString writeStoreFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    const qsizetype half = bytes.size() / 2;
    if (file.write(bytes.constData(), half) != half) return file.errorString();
    if (const auto& interrupt = writeInterrupt(); interrupt && !interrupt()) {
        file.cancelWriting();
        return QStringLiteral("write interrupted");
    }
    if (file.write(bytes.constData() + half, bytes.size() - half) != bytes.size() - half) return file.errorString();
    if (!file.commit()) return file.errorString();
    return {};
}

// Keeps a damaged file for inspection instead of letting the next save replace it.
bool setAside(const QString& path) {
    const QString target = freeDamagedFileName(path);
    if (!QFile::rename(path, target)) {
        log(QStringLiteral("could not set the damaged file aside"));
        return false;
    }
    log(QStringLiteral("kept the damaged file as ") + QFileInfo(target).fileName());
    return true;
}

} // namespace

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

PreferenceTypeError::PreferenceTypeError(const QString& key, PreferenceType expected, PreferenceType found)
    : std::runtime_error(QStringLiteral("preference \"%1\" holds a %2, not a %3")
                             .arg(key, preferenceTypeName(found), preferenceTypeName(expected))
                             .toStdString()),
      key(key), expected(expected), found(found) {}

Preferences& Preferences::instance() {
    auto& slot = preferencesSlot();
    if (!slot) {
        QString folder = testFolder();
        if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        slot = std::make_unique<Preferences>(QDir(folder).filePath(QString::fromLatin1(kFileName)));
        if (auto* app = QCoreApplication::instance()) {
            QObject::connect(app, &QCoreApplication::aboutToQuit, slot.get(), &Preferences::flush);
        }
    }
    return *slot;
}

void Preferences::useFolderForTests(const QString& folder) {
    preferencesSlot().reset();
    testFolder() = folder;
}

void Preferences::setWriteInterruptForTests(std::function<bool()> interrupt) { writeInterrupt() = std::move(interrupt); }

Preferences::Preferences(const QString& filePath, QObject* parent) : QObject(parent), _filePath(filePath) {
    _writer.setMaxThreadCount(1);
    load();
}

Preferences::~Preferences() { flush(); }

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
        if (*it == value) return;
        *it = std::move(value);
    } else {
        _values.insert(key, std::move(value));
    }
    scheduleSave();
    emit changed(key);
}

void Preferences::remove(const QString& key) {
    if (!_values.remove(key)) return;
    scheduleSave();
    emit changed(key);
}

void Preferences::load() {
    QFile file(_filePath);
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        log(QStringLiteral("could not read the stored preferences: ") + file.errorString());
        file.close();
        if (!setAside(_filePath)) _readOnly = true;
        return;
    }
    const FileContents contents = decodeFile(file.readAll());
    file.close();
    if (!contents.damage.isEmpty()) {
        log(QStringLiteral("the stored preferences are damaged (%1); starting empty").arg(contents.damage));
        if (!setAside(_filePath)) _readOnly = true;
        return;
    }
    _values = contents.values;
    for (const QString& key : contents.skipped) log(QStringLiteral("skipped the unreadable entry \"%1\"").arg(key));
    // The next save would drop the skipped entries; the original stays readable beside it.
    if (!contents.skipped.isEmpty()) QFile::copy(_filePath, freeDamagedFileName(_filePath));
}

Preferences::FileContents Preferences::decodeFile(const QByteArray& bytes) {
    FileContents contents;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    const QJsonValue root = document.object().value(QStringLiteral("values"));
    if (error.error != QJsonParseError::NoError || !root.isObject()) {
        contents.damage = error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("no values");
        return contents;
    }
    const QJsonObject values = root.toObject();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (auto value = decodeValue(it.value())) {
            contents.values.insert(it.key(), std::move(*value));
        } else {
            contents.skipped.append(it.key());
        }
    }
    return contents;
}

QByteArray Preferences::encodeFile(const QHash<QString, Value>& values) {
    QJsonObject entries;
    for (auto it = values.cbegin(); it != values.cend(); ++it) entries.insert(it.key(), encodeValue(it.value()));
    QJsonObject root;
    root.insert(QStringLiteral("version"), kFormatVersion);
    root.insert(QStringLiteral("values"), entries);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

void Preferences::scheduleSave() {
    _dirty = true;
    if (_saveScheduled) return;
    _saveScheduled = true;
    QMetaObject::invokeMethod(this, &Preferences::startSave, Qt::QueuedConnection);
}

void Preferences::startSave() {
    _saveScheduled = false;
    if (!_dirty || _readOnly) return;
    _dirty = false;
    // The hash is shared, not copied, until the store changes again.
    (void)QtConcurrent::run(&_writer, [this, path = _filePath, values = _values] {
        const QString failure = writeStoreFile(path, encodeFile(values));
        if (!failure.isEmpty()) {
            QMetaObject::invokeMethod(this, [failure] { log(QStringLiteral("could not save: ") + failure); },
                                      Qt::QueuedConnection);
        }
    });
}

void Preferences::flush() {
    _writer.waitForDone();
    if (!_dirty || _readOnly) return;
    _dirty = false;
    const QString failure = writeStoreFile(_filePath, encodeFile(_values));
    if (!failure.isEmpty()) log(QStringLiteral("could not save: ") + failure);
}
