#pragma once

#include "ssh/ssh_client.h"

#include <QByteArrayList>
#include <QHash>
#include <QPointer>
#include <QStringList>

#include "platform/async.h"

#include <memory>

// What every fake connection of one test saw, shared by the connections a factory makes.
struct FakeSshRecord {
    int started = 0;
    QStringList commands;     // exec requests in order
    QByteArrayList shellInput; // bytes typed into the shell
    QList<SshCredentials> logins;
    QStringList uploads; // "local -> remote"
    QStringList downloads; // "remote -> local"
    // The connections made, newest last (FakeSshClient).
    QList<QPointer<QObject>> clients;
    // Connections that never answer their start, as a host that does not answer.
    bool hang = false;
    // Every exec request fails with this text.
    std::optional<QString> execFailure;
    // Commands beginning with this text wait for release before they finish.
    QString holdCommandsStartingWith;
    Completion<bool> release;
};

// A command-recording SSH connection for the paths that must never run against the machine that
// runs the tests (sudo, the serial device, power-off). Every login succeeds unless told
// otherwise; a command's output is scripted by the text its line begins with.
class FakeSshClient : public SshClient {
    Q_OBJECT
public:
    explicit FakeSshClient(std::shared_ptr<FakeSshRecord> record, QHash<QString, QByteArray> outputs = {},
                           SshHostKey hostKey = {QStringLiteral("ssh-ed25519"), QStringLiteral("AAAAfake")})
        : _record(std::move(record)), _outputs(std::move(outputs)), _hostKey(std::move(hostKey)) {}

    static SshClientFactory factory(std::shared_ptr<FakeSshRecord> record, QHash<QString, QByteArray> outputs = {}) {
        return [record, outputs] {
            auto client = std::make_unique<FakeSshClient>(record, outputs);
            record->clients.push_back(client.get());
            return client;
        };
    }

    QCoro::Task<SshStartOutcome> start(SshEndpoint) override {
        ++_record->started;
        if (_record->hang) {
            const Completion<bool> closed = _closed; // the client may be gone when this resumes
            co_await closed.wait(-1);
            co_return SshStartOutcome{QStringLiteral("Connection closed"), {}};
        }
        co_return SshStartOutcome{std::nullopt, _hostKey};
    }
    QCoro::Task<SshOutcome> authenticate(SshCredentials credentials) override {
        _record->logins.push_back(credentials);
        co_return SshOutcome::success();
    }
    QCoro::Task<SshOutcome> openShell() override {
        _shell = true;
        co_return SshOutcome::success();
    }
    bool hasShell() const override { return _shell; }
    void writeShell(QByteArray bytes) override { _record->shellInput.push_back(bytes); }
    QCoro::Task<SshOutcome> exec(QString command, SshOutputHandler onOutput) override {
        _record->commands.push_back(command);
        if (!_record->holdCommandsStartingWith.isEmpty() && command.startsWith(_record->holdCommandsStartingWith)) {
            const Completion<bool> release = _record->release; // the client may be gone when this resumes
            const QPointer<FakeSshClient> alive(this);
            co_await release.wait(-1);
            if (!alive) co_return SshOutcome::failure(QStringLiteral("Connection closed"));
        }
        if (_record->execFailure) co_return SshOutcome::failure(*_record->execFailure);
        for (auto it = _outputs.cbegin(); it != _outputs.cend(); ++it) {
            if (command.startsWith(it.key())) onOutput(it.value(), false);
        }
        co_return SshOutcome::success();
    }
    QCoro::Task<SshOutcome> writeFile(QString localPath, QString remotePath) override {
        _record->uploads.push_back(localPath + QStringLiteral(" -> ") + remotePath);
        co_return SshOutcome::success();
    }
    QCoro::Task<SshOutcome> readFile(QString remotePath, QString localPath) override {
        _record->downloads.push_back(remotePath + QStringLiteral(" -> ") + localPath);
        co_return SshOutcome::success();
    }
    void close() override {
        _shell = false;
        _closed.complete(true);
    }

    // Tests: as the real connection reports a broken link.
    void breakLink() { emit lost(QStringLiteral("Socket error: disconnected")); }
    void endShell() {
        _shell = false;
        emit shellEnded();
    }
    void printToShell(const QByteArray& bytes) { emit shellOutput(bytes); }

private:
    std::shared_ptr<FakeSshRecord> _record;
    QHash<QString, QByteArray> _outputs;
    SshHostKey _hostKey;
    bool _shell = false;
    Completion<bool> _closed;
};
