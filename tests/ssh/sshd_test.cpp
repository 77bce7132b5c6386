// The SSH manager against a real OpenSSH sshd on loopback.

#include "ssh_fixture.h"
#include "support/event_loop.h"
#include "accounts/korvo_account.h"
#include "support/failing_folders.h"
#include "support/fake_account_server.h"
#include "support/sshd_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>

namespace {

using testing_support::runTask;
using testing_support::waitUntil;

// Drives the SSH manager through whole sessions against a real sshd and judges the outcome from
// several sides: the terminal text, the debug log, the server's own log and the files in the
// server's home folder. Coroutine tasks are run to their end with runTask, while effects that
// arrive on their own, such as shell output or a lost link, are polled for with waitUntil. The
// server is shared by the tests, so its log can hold earlier logins and a changed host key
// outlives the test that made it, which is why that test has to stay last.
class SshdTest : public SshdFixture {
protected:
    static int count(const QString& text, const QString& what) { return int(text.count(what)); }

    // Reads straight from the server's disk, which works because it runs on this machine, so an
    // upload is checked without relying on the download code. A file that cannot be opened gives
    // the same empty array as an empty one, so callers compare with a size or content that is not
    // empty.
    static QByteArray readServerFile(const QString& name) {
        QFile file(server->homePath() + u'/' + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(SshdTest, ConnectsRunsCommandsUploadsAndTypesIntoTheShell) {
    // The spy has to exist before connecting to catch the first signal. The single signal expected
    // below also shows that the login made to detect the board is not announced as a connection.
    QSignalSpy states(&manager(), &SSHManager::connectionState);
    ASSERT_TRUE(connect()) << terminal().toStdString();
    EXPECT_TRUE(manager().isConnected());
    EXPECT_EQ(states.count(), 1);
    EXPECT_TRUE(states.at(0).at(0).toBool());
    EXPECT_TRUE(terminal().startsWith("Connecting to 127.0.0.1...\n")) << terminal().toStdString();
    EXPECT_TRUE(terminal().contains("✓ SBC detected: raspberry_pi\n✓ Using credentials: pi\n"));
    EXPECT_TRUE(terminal().contains("Connected successfully!\n✓ SBC type: raspberry_pi\n"));
    EXPECT_FALSE(terminal().contains(server->password()));
    EXPECT_FALSE(debugLog().contains(server->password()));

    // Standard output first, then standard error, each whole.
    const QString output = runTask(manager().executeCommand(
        QStringLiteral("echo out1; echo err1 >&2; echo out2; printf 'gr\\303\\274n'"), CommandDisplay::asTyped()));
    // The octal escapes are the two UTF-8 bytes of ü, so this also covers decoding. printf ends
    // without a line feed, so "err1" follows "grün" directly, although it was printed before out2.
    EXPECT_EQ(output, QString::fromUtf8("out1\nout2\ngrün") + "err1\n");
    EXPECT_TRUE(terminal().contains("> echo out1")) << terminal().toStdString();

    // A longer file already there keeps exactly the new bytes.
    runTask(manager().executeCommand(QStringLiteral("head -c 200000 /dev/zero | tr '\\0' x > upload.bin"),
                                     CommandDisplay::asTyped()));
    // The longer file must really be there first: if the upload of 70,000 bytes did not cut it,
    // 130,000 old x bytes would be left after the new ones.
    ASSERT_EQ(readServerFile("upload.bin").size(), 200000);
    QByteArray content(70000, Qt::Uninitialized);
    // Random bytes take in zeros, line feeds and invalid UTF-8, so a text conversion anywhere on
    // the way would change the content.
    for (char& c : content) c = char(QRandomGenerator::global()->bounded(256));
    const QString localPath = _dir.path() + QStringLiteral("/local.bin");
    {
        // The inner block closes the file, which flushes its buffer, before the upload opens it.
        QFile local(localPath);
        ASSERT_TRUE(local.open(QIODevice::WriteOnly));
        local.write(content);
    }
    runTask(manager().transferFile(localPath, server->homePath() + QStringLiteral("/upload.bin")), 30000);
    EXPECT_EQ(readServerFile("upload.bin"), content);
    EXPECT_TRUE(debugLog().contains("SSHManager: File transfer completed successfully"));

    EXPECT_THROW(runTask(manager().transferFile(_dir.path() + "/missing.bin", "x.bin"), 30000), SSHException);
    EXPECT_TRUE(debugLog().contains("SSHManager: File transfer failed: Local file not found: "));

    // And back: the whole file, binary; a missing remote file leaves no local one behind.
    const QString backPath = _dir.path() + QStringLiteral("/back.bin");
    runTask(manager().downloadFile(server->homePath() + QStringLiteral("/upload.bin"), backPath), 30000);
    QFile back(backPath);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), content);
    const QString missingPath = _dir.path() + QStringLiteral("/never.bin");
    EXPECT_THROW(runTask(manager().downloadFile(server->homePath() + QStringLiteral("/nothing.bin"), missingPath), 30000),
                 SSHException);
    EXPECT_FALSE(QFile::exists(missingPath));
    EXPECT_TRUE(debugLog().contains("SSHManager: File download failed: "));

    // The interactive shell, without its escape sequences.
    manager().sendCommand(QStringLiteral("echo shell-$((6*7))"));
    // The typed line is echoed with the unevaluated $((6*7)), so "shell-42" can only come from the
    // shell having run it.
    EXPECT_TRUE(waitUntil([&] { return terminal().contains("shell-42\n"); }, 10000)) << terminal().toStdString();
    EXPECT_FALSE(terminal().contains(QChar(0x1b)));
    EXPECT_FALSE(terminal().contains(u'\r'));

    manager().disconnect();
    EXPECT_FALSE(manager().isConnected());
    EXPECT_TRUE(terminal().endsWith("Disconnecting...\nDisconnected\n"));
    // One signal for connecting and one for disconnecting: the commands, transfers and failed
    // transfers in between add none.
    ASSERT_EQ(states.count(), 2);
    EXPECT_FALSE(states.at(1).at(0).toBool());
    EXPECT_THROW(runTask(manager().executeCommand("true", CommandDisplay::asTyped())), SSHException);
}

TEST_F(SshdTest, TwoConcurrentConnectsOpenOneSession) {
    const QString before = server->log();
    // QCoro tasks start when they are called, so the second connect() begins while the first is
    // still under way. Awaiting the first before creating the second would run them one after the
    // other and test nothing concurrent.
    auto both = [this]() -> QCoro::Task<std::pair<bool, bool>> {
        QCoro::Task<bool> first = manager().connect();
        QCoro::Task<bool> second = manager().connect();
        const bool a = co_await std::move(first);
        const bool b = co_await std::move(second);
        co_return std::pair{a, b};
    };
    const auto [first, second] = runTask(both(), 60000);
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    // One probe login and one real login.
    EXPECT_TRUE(waitUntil([&] { return count(server->log().mid(before.size()), "Accepted password for pi") >= 2; }));
    // The wait above accepts two or more because the log can lag behind the logins; this exact
    // count then catches a third one.
    EXPECT_EQ(count(server->log().mid(before.size()), "Accepted password for pi"), 2);
    EXPECT_EQ(count(terminal(), "Connected successfully!"), 1);
    manager().disconnect();
}

TEST_F(SshdTest, SecondDefaultPasswordIsTriedAndNamesTheBoard) {
    // The board is told from which default password the server accepts, not from the machine
    // itself: the same sshd counts as a Raspberry Pi when the first password fits and as a Banana
    // Pi here, where only the second does.
    setDefaultPasswords(QStringLiteral("not-the-password"), server->password());
    ASSERT_TRUE(connect()) << terminal().toStdString();
    EXPECT_EQ(manager().boardType(), BoardType::bananaPi);
    EXPECT_TRUE(terminal().contains("✓ SBC detected: banana_pi\n"));
    EXPECT_TRUE(debugLog().contains("SSHManager: ✓ Connected as Banana Pi"));
    manager().disconnect();
}

TEST_F(SshdTest, BothDefaultPasswordsRefused) {
    setDefaultPasswords(QStringLiteral("wrong-one"), QStringLiteral("wrong-two"));
    EXPECT_FALSE(connect());
    EXPECT_FALSE(manager().isConnected());
    EXPECT_TRUE(terminal().contains("✗ Auto-detection failed, trying manual connection...\n"));
    EXPECT_TRUE(terminal().endsWith("Connection failed: Exception: Failed to detect SBC type and connect\n"))
        << terminal().toStdString();
    for (const QString& text : {terminal(), debugLog()}) {
        EXPECT_FALSE(text.contains("wrong-one"));
        EXPECT_FALSE(text.contains("wrong-two"));
    }
}

TEST_F(SshdTest, TheLinkBreakingEndsTheConnection) {
    ASSERT_TRUE(connect()) << terminal().toStdString();
    // Created after connecting, so the signal for the connection itself is not among those counted
    // here.
    QSignalSpy states(&manager(), &SSHManager::connectionState);
    // Ends this connection's server process, as a dropped network would. The command it cut off
    // has not finished, so it fails rather than answering what it printed so far.
    bool failed = false;
    try {
        // The remote shell expands $PPID to its parent, the sshd process serving this session.
        // Signal 9 leaves that process no chance to close the connection in an orderly way.
        runTask(manager().executeCommand(QStringLiteral("kill -9 $PPID"), CommandDisplay::asTyped()));
    } catch (const SSHException&) {
        failed = true;
    }
    EXPECT_TRUE(failed);
    EXPECT_TRUE(waitUntil([&] { return !manager().isConnected(); }, 10000));
    EXPECT_TRUE(terminal().contains("Connection lost\n")) << terminal().toStdString();
    ASSERT_GE(states.count(), 1);
    EXPECT_FALSE(states.last().at(0).toBool());
}

TEST_F(SshdTest, OnlineWithTheStoredKeyThroughTheRelay) {
    FakeAccountServer accounts;
    ASSERT_TRUE(accounts.listen());
    Preferences::instance().setString(QLatin1String(KorvoAccount::kServerUrlKey), accounts.baseUrl());
    KorvoAccount::resetForTests();
    // Only the telescope's port 22 leads to the sshd, whatever port the settings name.
    accounts.setSetups(QJsonArray{QJsonObject{{"id", "scope-7"}, {"name", "Backyard"}, {"online", true}}});
    accounts.setRelayTarget(QStringLiteral("scope-7"), 22, server->port());
    // The port differs from 22 on purpose: the request path checked below must still end in /22.
    useHost(QStringLiteral("relay:scope-7"), 2222);
    storeSecret(QStringLiteral("korvo_online_ssh_key:scope-7"), server->privateKeyText());

    // Signed out, the relay refuses the shell and says why.
    EXPECT_FALSE(connect());
    EXPECT_TRUE(terminal().contains("Sign in to take control or reach the telescope shell\n")) << terminal().toStdString();
    EXPECT_EQ(accounts.relayConnections(), 0);

    accounts.addUser(QStringLiteral("ann"), QStringLiteral("pw"));
    runTask(KorvoAccount::instance().signIn(QStringLiteral("ann"), QStringLiteral("pw")), 30000);
    ASSERT_TRUE(connect()) << terminal().toStdString();
    EXPECT_TRUE(debugLog().contains("SSHManager: ✓ Connected online"));
    EXPECT_EQ(accounts.relayConnections(), 2); // the probe and the connection
    // The total covers the signed-out attempt too, so that one added no such request.
    EXPECT_EQ(accounts.count("GET", "/v1/relay/setups/scope-7/22"), 2);
    EXPECT_TRUE(server->log().contains("Accepted publickey for pi"));
    EXPECT_EQ(runTask(manager().executeCommand(QStringLiteral("echo through-the-relay"), CommandDisplay::asTyped())),
              "through-the-relay\n");
    // Typed before the shell's first prompt, the answer follows that prompt on its line.
    manager().sendCommand(QStringLiteral("echo shell-$((6*7))"));
    EXPECT_TRUE(waitUntil([&] { return terminal().contains("shell-42\n"); }, 10000)) << terminal().toStdString();

    QFile known(_dir.path() + QStringLiteral("/known_hosts.json"));
    ASSERT_TRUE(known.open(QIODevice::ReadOnly));
    // The key is filed under the setup's id, where a direct connection files it under "host:" and
    // the address.
    EXPECT_TRUE(known.readAll().contains("\"setup:scope-7\": \"ssh-ed25519 "));
    manager().disconnect();
    EXPECT_FALSE(manager().isConnected());
    KorvoAccount::resetForTests();
}

// On a full disk: the host key of a first connection is trusted for the session and said not
// saved, and a download fails saying so, keeps the file its target had whole and leaves no part of
// itself behind, under the target's name or beside it, below Qt's 16 KB write buffer and above.
TEST_F(SshdTest, OnAFullDiskADownloadSaysSoAndLeavesNoPartOfItself) {
    // Without a small disk at hand the test hands itself over to be run on one and ends here, so
    // everything below can rely on disk being set.
    SmallDisk* disk = SmallDisk::current();
    if (!disk) {
        SmallDisk::runThisTestOnASmallDisk();
        return;
    }
    const QString photos = disk->folder() + QStringLiteral("/photos");
    ASSERT_TRUE(QDir().mkpath(photos));
    // The known hosts file is moved onto the small disk before the disk is filled and the
    // connection made, so that saving the new key is what runs out of room.
    SshKnownHosts::useFileForTests(disk->folder() + QStringLiteral("/known_hosts.json"));
    disk->fill(0);
    ASSERT_TRUE(connect()) << terminal().toStdString();
    EXPECT_TRUE(terminal().contains("✗ The SSH host key of 127.0.0.1 was not saved: the disk is full. It is trusted "
                                    "for this session only."))
        << terminal().toStdString();
    disk->release();

    const QString kept = photos + QStringLiteral("/kept.jpg");
    const QString fresh = photos + QStringLiteral("/new.jpg");
    struct Size {
        const char* name;
        int bytes;
        qint64 free;
    };
    // The 3,000 bytes fit into the write buffer whole, so the lack of room can show up as late as
    // the flush. Of the 102,400 bytes, up to 16,384 find room first, so a part already written has
    // to be cleared away.
    for (const Size& size : {Size{"small", 3000, 0}, Size{"large", 100 * 1024, 16 * 1024}}) {
        SCOPED_TRACE(size.name);
        runTask(
            manager().executeCommand(QStringLiteral("head -c %1 /dev/zero | tr '\\0' n > photo.bin").arg(size.bytes),
                                     CommandDisplay::asTyped()),
            30000);
        // Old and new content have the same size and differ only in the letter, so a replaced file
        // cannot pass for the kept one.
        const QByteArray old(size.bytes, 'o');
        {
            // The file is closed at the end of this block, so the old bytes are on the disk before
            // it is filled.
            QFile file(kept);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(old), old.size());
        }
        disk->fill(size.free);
        // One target exists already and one does not, which covers both replacing and creating.
        for (const QString& target : {kept, fresh}) {
            try {
                runTask(manager().downloadFile(server->homePath() + QStringLiteral("/photo.bin"), target), 30000);
                ADD_FAILURE() << "downloaded onto a full disk";
            } catch (const SSHException& error) {
                EXPECT_EQ(error.message.toStdString(),
                          ("File download failed: the disk is full (" + QDir::toNativeSeparators(target) + ")")
                              .toStdString());
            }
        }
        disk->release();
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), old);
        // Hidden and system files are listed as well, so a temporary file with a dot name would be
        // found; new.jpg must be missing too.
        EXPECT_EQ(QDir(photos).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"kept.jpg"});
    }
    // With room again the same download goes through.
    runTask(manager().downloadFile(server->homePath() + QStringLiteral("/photo.bin"), fresh), 30000);
    // photo.bin is still the one from the last round, the large one.
    EXPECT_EQ(QFileInfo(fresh).size(), 100 * 1024);
}

// Last in the suite: it gives the server a new host key.
TEST_F(SshdTest, HostKeyIsKeptOnFirstUseAndAChangedKeyIsRefusedBeforeAnyLogin) {
    ASSERT_TRUE(connect()) << terminal().toStdString();
    manager().disconnect();
    QFile known(_dir.path() + QStringLiteral("/known_hosts.json"));
    ASSERT_TRUE(known.open(QIODevice::ReadOnly));
    EXPECT_TRUE(known.readAll().contains("\"host:127.0.0.1\": \"ssh-ed25519 "));

    ASSERT_EQ(server->restartWithNewHostKey(), QString());
    EXPECT_FALSE(connect());
    EXPECT_TRUE(terminal().contains("✗ The SSH host key of 127.0.0.1 has changed")) << terminal().toStdString();
    EXPECT_TRUE(debugLog().contains("SSHManager: ✗ The SSH host key of 127.0.0.1 has changed"));
    // A changed key ends the attempt at once, unlike refused passwords, after which the manual
    // connection is still tried.
    EXPECT_FALSE(terminal().contains("trying manual connection"));
    // The server saw key exchanges only: no password and no key.
    EXPECT_TRUE(waitUntil([&] { return server->log().contains("[preauth]"); }));
    // The first connection of this test did log in, so the check relies on the log starting afresh
    // with the restart. The wait above matters as well: a log still empty would pass both checks
    // without proving anything.
    EXPECT_FALSE(server->log().contains("password")) << server->log().toStdString();
    EXPECT_FALSE(server->log().contains("publickey"));
}

} // namespace
