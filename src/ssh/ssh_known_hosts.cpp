#include "ssh/ssh_known_hosts.h"

#include "platform/debug_log.h"
#include "accounts/korvo_relay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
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
    current().reset();
}

SshKnownHosts::SshKnownHosts(QString filePath) : _filePath(std::move(filePath)) {}

QString SshKnownHosts::entryFor(const QString& host) {
    if (const std::optional<QString> setup = KorvoRelay::setupOf(host)) return QStringLiteral("setup:") + *setup;
    return QStringLiteral("host:") + host;
}

SshKnownHosts::Verdict SshKnownHosts::check(const QString& host, const SshHostKey& key) {
    load();
    const auto it = _keys.constFind(entryFor(host));
    if (it == _keys.cend()) return Verdict::New;
    return *it == key ? Verdict::Known : Verdict::Changed;
}

bool SshKnownHosts::remember(const QString& host, const SshHostKey& key) {
    load();
    _keys.insert(entryFor(host), key);

    QJsonObject entries;
    for (auto it = _keys.cbegin(); it != _keys.cend(); ++it) {
        entries.insert(it.key(), it->type + u' ' + it->base64);
    }
    QDir().mkpath(QFileInfo(_filePath).absolutePath());
    QSaveFile file(_filePath);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(entries).toJson(QJsonDocument::Indented)) < 0 || !file.commit()) {
        addDebugMessage(QStringLiteral("SSHManager: known hosts not saved: ") + file.errorString());
        return false;
    }
    return true;
}

void SshKnownHosts::load() {
    if (_loaded) return;
    _loaded = true;
    QFile file(_filePath);
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        addDebugMessage(QStringLiteral("SSHManager: known hosts not read: ") + file.errorString());
        return;
    }
    const QJsonObject entries = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        const QString text = it.value().toString();
        const qsizetype space = text.indexOf(u' ');
        if (space <= 0) continue;
        _keys.insert(it.key(), SshHostKey{text.left(space), text.mid(space + 1)});
    }
}
