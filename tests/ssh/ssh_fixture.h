#pragma once

#include "platform/debug_log.h"
#include "platform/preferences.h"
#include "ssh/ssh_known_hosts.h"
#include "ssh/ssh_manager.h"
#include "support/sshd_server.h"
#include "support/task_runner.h"
#include "support/temporary_preferences.h"
#include "support/temporary_secure_store.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

// A fresh manager with its own preferences, secure store and known hosts, set to a host of the
// test's choosing (preset index outside the presets, so nothing reaches a real address).
class SshManagerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        resetDebugLogForTests();
        SshKnownHosts::useFileForTests(_dir.path() + QStringLiteral("/known_hosts.json"));
        SSHManager::resetForTests();
    }
    void TearDown() override {
        SSHManager::resetForTests();
        SshKnownHosts::useFileForTests(QString());
    }

    SSHManager& manager() { return SSHManager::instance(); }

    void useHost(const QString& host, int port) {
        Preferences& preferences = Preferences::instance();
        preferences.setInt(QString::fromLatin1(SSHManager::kSelectedServerIndexKey), 9);
        preferences.setString(QString::fromLatin1(SSHManager::kHostKey), host);
        preferences.setString(QString::fromLatin1(SSHManager::kUsernameKey), QStringLiteral("pi"));
        preferences.setInt(QString::fromLatin1(SSHManager::kPortKey), port);
    }
    void setDefaultPasswords(const QString& raspberryPi, const QString& bananaPi) {
        storeSecret(QString::fromLatin1(SSHManager::kRaspberryPiPasswordKey), raspberryPi);
        storeSecret(QString::fromLatin1(SSHManager::kBananaPiPasswordKey), bananaPi);
    }
    void storeSecret(const QString& key, const QString& value) {
        testing_support::runTask(SecureStore::instance().write(key, value));
    }
    std::optional<QString> secret(const QString& key) {
        return testing_support::runTask(SecureStore::instance().read(key));
    }

    bool connect(int timeoutMs = 60000) { return testing_support::runTask(manager().connect(), timeoutMs); }
    QString terminal() { return manager().currentTerminalOutput(); }
    QString debugLog() { return debugMessages().value()->join(u'\n'); }

    QTemporaryDir _dir;
    TemporaryPreferences _preferences;
    TemporarySecureStore _secureStore;
};

// The manager against one real sshd on loopback for the whole suite (support/sshd_server.h), set
// to log in to it as "pi"; where sshd cannot run here, every test of the suite is skipped with the
// reason. A fixture deriving from this one returns from its own SetUp when IsSkipped().
class SshdFixture : public SshManagerFixture {
protected:
    static void SetUpTestSuite() {
        server = new SshdServer;
        skipReason = server->start();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        if (!skipReason.isEmpty()) GTEST_SKIP() << "sshd cannot run here: " << skipReason.toStdString();
        SshManagerFixture::SetUp();
        useHost(QStringLiteral("127.0.0.1"), server->port());
        setDefaultPasswords(server->password(), QStringLiteral("not-the-password"));
    }

    static inline SshdServer* server = nullptr;
    static inline QString skipReason;
};
