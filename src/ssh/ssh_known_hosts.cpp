/*
 * Keeps the host keys of SSH servers in a JSON object of entry name to "type base64" text and
 * answers whether a shown key matches the kept one. Both check and remember go through load, which
 * fills _keys from the file once and reuses the map after that. A non-empty _damage text marks the
 * file as unreadable: check then refuses and remember writes nothing, until a later load reads the
 * file without trouble. remember changes the map first and then writes the whole of it.
 */
#include "ssh/ssh_known_hosts.h"

#include "platform/atomic_file.h"
#include "platform/damaged_file.h"
#include "platform/debug_log.h"
#include "accounts/korvo_relay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStandardPaths>

#include <memory>

namespace {

QString& testFilePath() {
    static QString path;
    return path;
}

std::unique_ptr<SshKnownHosts>& current() {
    static std::unique_ptr<SshKnownHosts> store;
    return store;
}

QString defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/ssh_known_hosts.json");
}

} // namespace

SshKnownHosts& SshKnownHosts::instance() {
    if (!current()) {
        current() = std::make_unique<SshKnownHosts>(testFilePath().isEmpty() ? defaultFilePath() : testFilePath());
    }
    return *current();
}

void SshKnownHosts::useFileForTests(const QString& filePath) {
    testFilePath() = filePath;
    // The next instance() builds a new store from the path set above. References handed out by
    // earlier instance() calls end here.
    current().reset();
}

SshKnownHosts::SshKnownHosts(QString filePath) : _filePath(std::move(filePath)) {}

QString SshKnownHosts::entryFor(const QString& host) {
    if (const std::optional<QString> setup = KorvoRelay::setupOf(host)) return QStringLiteral("setup:") + *setup;
    return QStringLiteral("host:") + host;
}

SshKnownHosts::Verdict SshKnownHosts::check(const QString& host, const SshHostKey& key) {
    const Verdict verdict = _verdict(host, key);
    if (verdict != Verdict::Changed) return verdict;
    // The refusal tells the user to remove the entry: read the file again, so that doing so
    // takes effect without a restart. Not while keys kept for this run are missing from it.
    if (_unsaved) return verdict;
    // The second reading can turn Changed into New, when the entry was removed, or into
    // Unreadable, when the file is now damaged.
    _loaded = false;
    return _verdict(host, key);
}

SshKnownHosts::Verdict SshKnownHosts::_verdict(const QString& host, const SshHostKey& key) {
    load();
    if (!_damage.isEmpty()) return Verdict::Unreadable;
    const auto it = _keys.constFind(entryFor(host));
    if (it == _keys.cend()) return Verdict::New;
    return *it == key ? Verdict::Known : Verdict::Changed;
}

bool SshKnownHosts::remember(const QString& host, const SshHostKey& key) {
    load();
    if (!_damage.isEmpty()) return false;
    _keys.insert(entryFor(host), key);

    QJsonObject entries;
    for (auto it = _keys.cbegin(); it != _keys.cend(); ++it) {
        entries.insert(it.key(), it->type + u' ' + it->base64);
    }
    QDir().mkpath(QFileInfo(_filePath).absolutePath());
    const std::optional<FileWriteFailure> failure =
        writeFileAtomically(_filePath, QJsonDocument(entries).toJson(QJsonDocument::Indented));
    if (failure) {
        addDebugMessage(QStringLiteral("SSHManager: known hosts not saved: ") + failure->detail);
        _saveFailure = failure->reason;
        // The file now lags behind _keys, so check must not reread it or this key would be lost.
        // The next write that succeeds stores the whole map, this key included.
        _unsaved = true;
        return false;
    }
    _saveFailure.clear();
    _unsaved = false;
    return true;
}

void SshKnownHosts::markDamaged(const QString& why) {
    _keys.clear();
    // _loaded stays true, so this non-empty text is what makes load read again; an empty one would
    // pass for a good file without entries.
    _damage = why;
    const std::optional<QString> copy = keepDamagedCopy(_filePath);
    _damagedCopy = copy.value_or(QString());
    addDebugMessage(QStringLiteral("SSHManager: known hosts file %1 cannot be read (%2); %3")
                        .arg(_filePath, why,
                             copy ? QStringLiteral("a copy was kept as ") + *copy
                                  : QStringLiteral("no copy could be kept")));
}

void SshKnownHosts::load() {
    // A damaged file is read again each time: the user may have repaired or removed it.
    if (_loaded && _damage.isEmpty()) return;
    // Set before the file is looked at, so a missing file also counts as read: it simply holds no
    // entries.
    _loaded = true;
    _damage.clear();
    _damagedCopy.clear();
    _keys.clear();
    QFile file(_filePath);
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        markDamaged(file.errorString());
        return;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    file.close();
    if (error.error != QJsonParseError::NoError) {
        markDamaged(error.errorString());
        return;
    }
    if (!document.isObject()) {
        markDamaged(QStringLiteral("no object of entries"));
        return;
    }
    const QJsonObject entries = document.object();
    QHash<QString, SshHostKey> keys;
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        const QString text = it.value().toString();
        const qsizetype space = text.indexOf(u' ');
        // The text needs a type, a space and a key: "ssh-rsa" gives space -1, " AAAA" gives 0, and
        // "ssh-rsa " gives 7 with 8 >= 8, so all three count as damage.
        if (!it.value().isString() || space <= 0 || space + 1 >= text.size()) {
            markDamaged(QStringLiteral("the entry \"%1\" holds no key").arg(it.key()));
            return;
        }
        keys.insert(it.key(), SshHostKey{text.left(space), text.mid(space + 1)});
    }
    // Assigned only after the whole file has parsed, so one bad entry leaves no entry in use.
    _keys = std::move(keys);
}
