// The manager's own logic over a command-recording fake connection: nothing here reaches a
// machine, so the superuser, serial-device and power-off paths are safe to drive.

#include "ssh_fixture.h"
#include "support/event_loop.h"
#include "support/fake_ssh_client.h"
#include "ssh/ssh_commands.h"
#include "support/manual_clock.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <libssh/libssh.h>

namespace {

using testing_support::runTask;
using testing_support::startTask;

QString generatedPrivateKey() {
    ssh_key key = nullptr;
    EXPECT_EQ(ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key), SSH_OK);
    char* text = nullptr;
    EXPECT_EQ(ssh_pki_export_privkey_base64(key, nullptr, nullptr, nullptr, &text), SSH_OK);
    const QString result = QString::fromLatin1(text);
    ssh_string_free_char(text);
    ssh_key_free(key);
    return result;
}

class SshManagerTest : public SshManagerFixture {
protected:
    void SetUp() override {
        SshManagerFixture::SetUp();
        useHost(QStringLiteral("telescope.test"), 22);
        useFake();
    }

    void useFake(QHash<QString, QByteArray> outputs = {}) {
        record = std::make_shared<FakeSshRecord>();
        manager().setClientFactoryForTests(FakeSshClient::factory(record, std::move(outputs)));
    }
    FakeSshClient* lastClient() { return qobject_cast<FakeSshClient*>(record->clients.last().data()); }

    std::shared_ptr<FakeSshRecord> record;
};

TEST_F(SshManagerTest, AViewerWithoutAdminRightsIsRefusedWithoutTraffic) {
    manager().setViewerModeSource([] { return true; });
    manager().setAdminSource([] { return false; });
    EXPECT_FALSE(connect());
    EXPECT_EQ(terminal(), "SSH is for the master and admins\n");
    EXPECT_TRUE(debugLog().contains("SSHManager: Viewer mode - not connecting"));
    EXPECT_EQ(record->started, 0);

    manager().setAdminSource([] { return true; });
    EXPECT_TRUE(connect());
}

TEST_F(SshManagerTest, ConnectWhileConnectedWritesNothing) {
    ASSERT_TRUE(connect());
    const QString before = terminal();
    const int started = record->started;
    QSignalSpy states(&manager(), &SSHManager::connectionState);
    EXPECT_TRUE(connect());
    EXPECT_EQ(terminal(), before);
    EXPECT_EQ(record->started, started);
    EXPECT_EQ(states.count(), 0);
}

TEST_F(SshManagerTest, PowerOffAndMountCommandsAreQuotedAndAimedAtTheBoard) {
    useFake({{SshCommands::boardProbeCommand().left(8), "Banana Pi BPI-M2 Zero\n"}});
    ASSERT_TRUE(connect());
    EXPECT_EQ(manager().boardType(), BoardType::bananaPi);

    record->commands.clear();
    runTask(manager().runBeforeConnectionDrops(QStringLiteral("poweroff")));
    runTask(manager().runBeforeConnectionDrops(QStringLiteral("reboot'; rm -rf /; echo '")));
    runTask(manager().notifyMountPiOff(), 30000);
    EXPECT_EQ(record->commands,
              QStringList({"sudo sh -c 'sleep 1; poweroff' < /dev/null > /dev/null 2>&1 &",
                           "sudo sh -c 'sleep 1; reboot'\\''; rm -rf /; echo '\\''' < /dev/null > /dev/null 2>&1 &",
                           "stty -F /dev/ttyS3 9600 raw cs8 -cstopb -parenb 2>/dev/null; printf 'CI0#' > /dev/ttyS3"}));
    EXPECT_TRUE(terminal().contains("> sudo sh -c 'sleep 1; poweroff' < /dev/null > /dev/null 2>&1 &\n"));
    EXPECT_TRUE(terminal().contains("> tell the mount the Pi is powering off\n"));
}

TEST_F(SshManagerTest, SecretsAreShownAndLoggedOnlyUnderTheirDescription) {
    const QString key = generatedPrivateKey();
    useFake({{QStringLiteral("sed -n"), ("scope-7\n--\n" + key + "\n").toUtf8()},
             {QStringLiteral("nmcli"), "ok\n"}});
    ASSERT_TRUE(connect());
    // The key came along after the connect, without being shown.
    ASSERT_TRUE(testing_support::waitUntil([&] { return secret("korvo_online_ssh_key:scope-7").has_value(); }));
    EXPECT_EQ(*secret("korvo_online_ssh_key:scope-7"), key.trimmed());
    EXPECT_TRUE(debugLog().contains("SSHManager: saved the online SSH key for scope-7"));

    const QString output = runTask(manager().executeCommand(
        QStringLiteral("nmcli dev wifi connect Home password 'hunter2-secret'"),
        CommandDisplay::as(QStringLiteral("join the Wi-Fi network"))));
    EXPECT_EQ(output, "ok\n");
    EXPECT_TRUE(terminal().contains("> join the Wi-Fi network\nok\n"));
    EXPECT_TRUE(debugLog().contains("SSHManager: > join the Wi-Fi network"));
    for (const QString& text : {terminal(), debugLog()}) {
        EXPECT_FALSE(text.contains("hunter2-secret"));
        EXPECT_FALSE(text.contains("PRIVATE KEY"));
        EXPECT_FALSE(text.contains("quillmoth"));
    }
    EXPECT_EQ(*secret(SSHManager::kRaspberryPiPasswordKey), "quillmoth"); // seeded on first use
}

TEST_F(SshManagerTest, AKeyThatDoesNotParseIsNotStoredNorEchoed) {
    useFake({{QStringLiteral("sed -n"),
              "scope-7\n--\n-----BEGIN OPENSSH PRIVATE KEY-----\nnot-a-key-zzz\n-----END OPENSSH PRIVATE KEY-----\n"}});
    ASSERT_TRUE(connect());
    ASSERT_TRUE(testing_support::waitUntil([&] { return debugLog().contains("online SSH key not saved"); }));
    EXPECT_FALSE(secret("korvo_online_ssh_key:scope-7").has_value());
    EXPECT_FALSE(debugLog().contains("not-a-key-zzz"));
}

TEST_F(SshManagerTest, TypingIntoTheShell) {
    manager().sendCommand(QStringLiteral("ls"));
    EXPECT_EQ(terminal(), "Not connected. Connect SSH first.\n");

    useFake({{QStringLiteral("uptime"), "up 3 days\n"}});
    ASSERT_TRUE(connect());
    FakeSshClient* client = lastClient();
    client->printToShell("Linux korvo\r\n\x1b[1;32mpi@korvo\x1b[0m:~$ ");
    client->printToShell("gr\xc3");
    client->printToShell("\xbc");
    EXPECT_TRUE(terminal().endsWith("Linux korvo\npi@korvo:~$ grü")) << terminal().toStdString();

    manager().sendCommand(QStringLiteral("  ^C \n"));
    testing_support::processEvents();
    ASSERT_FALSE(record->shellInput.isEmpty());
    EXPECT_EQ(record->shellInput.last(), QByteArray("\x03"));

    // Output of a command came below the prompt: the prompt is written again above what is typed.
    runTask(manager().executeCommand(QStringLiteral("uptime"), CommandDisplay::asTyped()));
    manager().sendCommand(QStringLiteral("pwd"));
    testing_support::processEvents();
    EXPECT_EQ(record->shellInput.last(), QByteArray("pwd\n"));
    EXPECT_TRUE(terminal().endsWith("> uptime\nup 3 days\npi@korvo:~$ grü")) << terminal().toStdString();

    // A shell that ended is opened again for the next line.
    client->endShell();
    manager().sendCommand(QStringLiteral("date"));
    testing_support::processEvents();
    EXPECT_TRUE(client->hasShell());
    EXPECT_EQ(record->shellInput.last(), QByteArray("date\n"));
}

TEST_F(SshManagerTest, ABrokenLinkIsReportedAsLost) {
    ASSERT_TRUE(connect());
    QSignalSpy states(&manager(), &SSHManager::connectionState);
    lastClient()->breakLink();
    EXPECT_FALSE(manager().isConnected());
    EXPECT_TRUE(terminal().endsWith("Connection lost\n"));
    ASSERT_EQ(states.count(), 1);
    EXPECT_FALSE(states.at(0).at(0).toBool());
    EXPECT_THROW(runTask(manager().executeCommand("true", CommandDisplay::asTyped())), SSHException);
}

TEST_F(SshManagerTest, AViewerKeepsRunningCommandsOnceTheShellIsNoLongerAllowed) {
    auto viewer = std::make_shared<bool>(false);
    manager().setViewerModeSource([viewer] { return *viewer; });
    manager().setAdminSource([] { return false; });
    ASSERT_TRUE(connect());
    const qsizetype commands = record->commands.size();

    *viewer = true; // revoked, lent or released: the device client now stays a viewer
    EXPECT_THROW(runTask(manager().executeCommand(QStringLiteral("sudo reboot"), CommandDisplay::asTyped())),
                 SSHException);
    EXPECT_FALSE(manager().isConnected());
    EXPECT_TRUE(terminal().endsWith("SSH is for the master and admins\n"));
    manager().sendCommand(QStringLiteral("sudo rm -rf /home/pi"));
    EXPECT_THROW(runTask(manager().transferFile(_dir.path(), QStringLiteral("/tmp/x"))), SSHException);
    testing_support::processEvents();
    EXPECT_EQ(record->commands.size(), commands);
    EXPECT_TRUE(record->shellInput.isEmpty());
    EXPECT_TRUE(record->uploads.isEmpty());
}

TEST_F(SshManagerTest, ConnectedSuccessfullyAfterTheLinkBroke) {
    // The link ends while the board is probed, by a disconnect or by the connection breaking.
    for (const bool byDisconnect : {true, false}) {
        SCOPED_TRACE(byDisconnect ? "disconnect" : "lost link");
        SSHManager::resetForTests();
        useFake();
        record->holdCommandsStartingWith = SshCommands::boardProbeCommand();
        const auto running = startTask(manager().connect());
        ASSERT_TRUE(testing_support::waitUntil([&] { return !record->commands.isEmpty(); }));
        if (byDisconnect) {
            manager().disconnect();
        } else {
            lastClient()->breakLink();
        }
        record->release.complete(true);
        ASSERT_TRUE(testing_support::waitUntil([&] { return running->done; }));
        EXPECT_FALSE(running->result());
        EXPECT_FALSE(manager().isConnected());
        EXPECT_FALSE(terminal().contains("Connected successfully!")) << terminal().toStdString();
        EXPECT_FALSE(debugLog().contains("SSHManager: Connected successfully!"));
        resetDebugLogForTests();
    }
}

QCoro::Task<std::unique_ptr<QSslSocket>> relayThatNeverAnswers(Completion<bool> gate) {
    co_await gate.wait(-1);
    co_return std::unique_ptr<QSslSocket>();
}

TEST_F(SshManagerTest, ARelayProbeOutlastsItsSocketBound) {
    ManualClock clock;
    clock.install();
    useHost(QStringLiteral("relay:scope-7"), 2222);
    storeSecret(QStringLiteral("korvo_online_ssh_key:scope-7"), generatedPrivateKey());
    Completion<bool> gate;
    manager().setRelayOpener([gate](QString, int, int) { return relayThatNeverAnswers(gate); });
    const auto running = startTask(manager().connect());
    testing_support::processEvents();
    clock.advance(20000 + 5000 - 1); // the online socket time-out and 5 s of grace
    testing_support::processEvents();
    EXPECT_FALSE(running->done);
    clock.advance(1);
    ASSERT_TRUE(testing_support::waitUntil([&] { return running->done; }));
    EXPECT_FALSE(running->result());
    EXPECT_EQ(record->started, 0) << "no client starts on a tunnel given up on";
    gate.complete(true);
    testing_support::processEvents();
    EXPECT_EQ(record->started, 0);
}

TEST_F(SshManagerTest, AChangedHostKeyIsRefusedForEverWithNoWayBack) {
    const QString path = _dir.path() + QStringLiteral("/known_hosts.json");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"host:telescope.test": "ssh-ed25519 AAAAold"})");
    }
    EXPECT_FALSE(connect());
    EXPECT_TRUE(terminal().contains(QStringLiteral("remove the entry \"host:telescope.test\" from the SSH known-hosts "
                                                   "file %1 and connect again.")
                                        .arg(QDir::toNativeSeparators(path))))
        << terminal().toStdString();
    EXPECT_TRUE(record->logins.empty());

    // Removing that entry is enough, without a restart.
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{}");
    }
    EXPECT_TRUE(connect());
}

// A keyring that asks the user to unlock it: its writes wait until released.
class PromptingSecureStore : public InMemorySecureStore {
public:
    QCoro::Task<bool> write(QString key, QString value) override {
        writes << key;
        const Completion<bool> unlocked = _unlocked;
        co_await unlocked.wait(-1);
        co_return co_await InMemorySecureStore::write(key, value);
    }
    void unlock() { _unlocked.complete(true); }
    QStringList writes;

private:
    Completion<bool> _unlocked;
};

TEST_F(SshManagerTest, TheKeyringPromptBlocksAGuestConnection) {
    auto owned = std::make_unique<PromptingSecureStore>();
    PromptingSecureStore& store = *owned;
    SecureStore::setInstanceForTests(std::move(owned));
    runTask(store.InMemorySecureStore::write(QString::fromLatin1(SSHManager::kRaspberryPiPasswordKey), "quillmoth"));

    // Before the settings were read there is nothing of the user's to store.
    runTask(manager().saveSSHSettings(QStringLiteral("192.168.1.5")));
    EXPECT_TRUE(store.writes.isEmpty());
    EXPECT_EQ(manager().host(), QStringLiteral("192.168.1.5"));
    useHost(QStringLiteral("telescope.test"), 22);

    ASSERT_TRUE(connect());
    // Every connection gives the address; only a password new to the store is written, and
    // nobody waits for the keyring.
    for (int connection = 0; connection < 3; ++connection)
        runTask(manager().saveSSHSettings(QStringLiteral("telescope.test")), 1000);
    EXPECT_EQ(store.writes, QStringList{QString::fromLatin1(SSHManager::kPasswordKey)});
    store.unlock();
    testing_support::processEvents();
    EXPECT_EQ(secret(SSHManager::kPasswordKey), QStringLiteral("quillmoth"));
}

TEST_F(SshManagerTest, HostsThatDoNotAnswerTimeOutOnTheClock) {
    ManualClock clock;
    clock.install();
    record->hang = true;
    const auto running = startTask(manager().connect());
    testing_support::processEvents();
    EXPECT_EQ(record->started, 1);
    clock.advance(9999); // 5 s for the socket and 5 s of grace
    EXPECT_EQ(record->started, 1);
    clock.advance(1);
    testing_support::processEvents();
    EXPECT_EQ(record->started, 2); // the second board's password
    clock.advance(10000);
    testing_support::processEvents();
    ASSERT_TRUE(running->done);
    EXPECT_FALSE(running->result());
    EXPECT_TRUE(terminal().endsWith("Connection failed: Exception: Failed to detect SBC type and connect\n"));
}

TEST_F(SshManagerTest, ADamagedKnownHostsFileRefusesToConnectInsteadOfTrustingTheNextKey) {
    const QString path = _dir.path() + QStringLiteral("/known_hosts.json");
    const QByteArray damaged = "{\"host:telescope.test\": \"ssh-ed25519 AAAAold\", ";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    EXPECT_FALSE(connect());
    EXPECT_TRUE(terminal().contains("✗ The SSH known-hosts file " + QDir::toNativeSeparators(path) +
                                    " cannot be read: not connecting"))
        << terminal().toStdString();
    EXPECT_TRUE(terminal().contains("A copy was kept as known_hosts.json.corrupt."));
    EXPECT_TRUE(record->logins.empty());
    EXPECT_EQ(record->started, 1); // no second board's password either
    for (const QString& name : {path, path + QStringLiteral(".corrupt")}) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_EQ(file.readAll(), damaged) << name.toStdString();
    }
    // Still refused on the next attempt, and no second copy of the same damage.
    EXPECT_FALSE(connect());
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".corrupt.1")));

    // Once the user removes it, trust on first use starts again.
    QFile::remove(path);
    EXPECT_TRUE(connect());
    EXPECT_EQ(SshKnownHosts::instance().check(QStringLiteral("telescope.test"),
                                              {QStringLiteral("ssh-ed25519"), QStringLiteral("AAAAfake")}),
              SshKnownHosts::Verdict::Known);
}

TEST(SshKnownHosts, AnyEntryThatIsNoKeyMakesTheWholeFileUnreadable) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/known.json");
    const SshHostKey key{QStringLiteral("ssh-ed25519"), QStringLiteral("AAAA")};
    for (const char* text : {"[]", "not json", R"({"host:a": 5})", R"({"host:a": "nospace"})",
                             R"({"host:a": "ssh-ed25519 "})", R"({"host:a": "ssh-ed25519 AAAA", "host:b": null})"}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        SshKnownHosts hosts(path);
        EXPECT_EQ(hosts.check(QStringLiteral("a"), key), SshKnownHosts::Verdict::Unreadable) << text;
        EXPECT_FALSE(hosts.remember(QStringLiteral("a"), key)) << text;
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray(text)) << text;
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(R"({"host:a": "ssh-ed25519 AAAA"})");
    file.close();
    SshKnownHosts hosts(path);
    EXPECT_EQ(hosts.check(QStringLiteral("a"), key), SshKnownHosts::Verdict::Known);
    EXPECT_EQ(hosts.check(QStringLiteral("b"), key), SshKnownHosts::Verdict::New);
}

TEST_F(SshManagerTest, OnlineWithoutAStoredKeyExplainsAndStops) {
    useHost(QStringLiteral("relay:scope-7"), 2222);
    EXPECT_FALSE(connect());
    EXPECT_TRUE(terminal().contains("This computer has no SSH key for this Korvo yet. Connect to it once on the home "
                                    "network or its own Wi-Fi with SSH; the key is saved then.\n"));
    useHost(SSHManager::onlineServerHost(), 2222);
    SSHManager::resetForTests();
    manager().setClientFactoryForTests(FakeSshClient::factory(record));
    EXPECT_FALSE(connect());
    EXPECT_TRUE(terminal().contains(
        "This computer has no online key yet. Connect to Korvo on the home network and click Go Online once.\n"));
    EXPECT_EQ(record->started, 0);
}

TEST_F(SshManagerTest, SettingsFollowThePresets) {
    storeSecret(SSHManager::kPasswordKey, QStringLiteral("saved-password"));
    struct Case {
        std::optional<qint64> index;
        std::optional<QString> savedHost;
        QString host;
        int port;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "192.168.1.100", 22},
        {4, std::nullopt, "192.168.42.1", 22},
        {0, std::nullopt, "", 22},
        {2, QStringLiteral("10.0.0.9"), "10.0.0.9", 22},
        {7, QStringLiteral("10.0.0.9"), "10.0.0.9", 2222},
    };
    for (const Case& c : cases) {
        SSHManager::resetForTests();
        Preferences& preferences = Preferences::instance();
        for (const char* key : {SSHManager::kSelectedServerIndexKey, SSHManager::kHostKey}) preferences.remove(key);
        preferences.setInt(SSHManager::kPortKey, 2222);
        if (c.index) preferences.setInt(SSHManager::kSelectedServerIndexKey, *c.index);
        if (c.savedHost) preferences.setString(SSHManager::kHostKey, *c.savedHost);
        runTask(manager().loadSSHSettings(), 30000);
        EXPECT_EQ(manager().host(), c.host) << c.index.value_or(-1);
        EXPECT_EQ(preferences.getInt(SSHManager::kPortKey).valueOr(0), c.port) << c.index.value_or(-1);
    }
    runTask(manager().saveSSHSettings(QStringLiteral("192.168.1.50")), 30000);
    EXPECT_EQ(manager().host(), "192.168.1.50");
    EXPECT_EQ(Preferences::instance().getString(SSHManager::kHostKey).valueOr(""), "192.168.1.50");
}

} // namespace
