#include "platform/app_modules.h"
#include "platform/debug_log.h"
#include "platform/keychain_helper_exchange.h"
#include "platform/secure_store.h"
#include "support/build_paths.h"
#include "support/log_lines.h"
#include "support/task_runner.h"
#include "support/private_secret_service.h"
#include "support/temporary_secure_store.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

using testing_support::runTask;

namespace {

bool logMentions(const QString& text) {
    for (const QString& line : *debugMessages().value())
        if (line.contains(text)) return true;
    return false;
}

bool secureStoreTestMaps(const char* library) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

QString secureStoreReadFailure(SecureStore& store, const QString& key) {
    try {
        runTask(store.read(key));
    } catch (const SecureStoreError& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// The keychain store's module folder, back to the default after each test.
class KeychainSecureStoreTest : public ::testing::Test {
protected:
    void SetUp() override { resetDebugLogForTests(); }
    void TearDown() override { AppModules::setFolder({}); }
};

// The contract every store keeps, run against each implementation.
void checkContract(SecureStore& store, const QString& prefix) {
    const QString key = prefix + QStringLiteral("korvo_accounts");
    const QString json = QStringLiteral(R"({"active":"ann","accounts":[{"username":"Ann","seed":"00ff"}]})");

    EXPECT_EQ(runTask(store.read(key)), std::nullopt);
    EXPECT_TRUE(runTask(store.write(key, json)));
    EXPECT_EQ(runTask(store.read(key)), json);

    const QString multiline = QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl\n-----END OPENSSH PRIVATE KEY-----\n");
    EXPECT_TRUE(runTask(store.write(key, multiline)));
    EXPECT_EQ(runTask(store.read(key)), multiline);

    const QString other = prefix + QStringLiteral("korvo_online_ssh_key:setup-7");
    EXPECT_TRUE(runTask(store.write(other, QStringLiteral("ü"))));
    EXPECT_TRUE(runTask(store.remove(key)));
    EXPECT_EQ(runTask(store.read(key)), std::nullopt);
    EXPECT_EQ(runTask(store.read(other)), QStringLiteral("ü"));
    EXPECT_TRUE(runTask(store.remove(key))) << "removing an absent key leaves nothing stored: success";
    EXPECT_TRUE(runTask(store.remove(other)));
}

TEST(SecureStoreTest, InMemoryStoreKeepsTheContract) {
    InMemorySecureStore store;
    checkContract(store, QString());
}

TEST(SecureStoreTest, FailingStoreThrowsOnReadAndNeverLogsTheSecret) {
    resetDebugLogForTests();
    InMemorySecureStore store;
    store.setFailing(true);
    EXPECT_THROW(runTask(store.read(QStringLiteral("global_ssh_password"))), SecureStoreError);
    EXPECT_FALSE(runTask(store.write(QStringLiteral("global_ssh_password"), QStringLiteral("hunter2-secret"))));
    EXPECT_FALSE(runTask(store.remove(QStringLiteral("global_ssh_password"))));
    EXPECT_TRUE(logMentions(QStringLiteral("SecureStore: could not write \"global_ssh_password\"")));
    EXPECT_FALSE(logMentions(QStringLiteral("hunter2-secret")));
}

TEST(SecureStoreTest, InstanceCanBeReplacedForATest) {
    {
        TemporarySecureStore temporary;
        EXPECT_EQ(&SecureStore::instance(), &temporary.store());
        EXPECT_TRUE(runTask(SecureStore::instance().write(QStringLiteral("k"), QStringLiteral("v"))));
        EXPECT_EQ(runTask(temporary.store().read(QStringLiteral("k"))), QStringLiteral("v"));
    }
    EXPECT_NE(dynamic_cast<KeychainSecureStore*>(&SecureStore::instance()), nullptr);
}

// A data folder without the keychain helper: every operation fails, none reports success, and the
// reason names the helper, in the read's error and once in the log.
TEST_F(KeychainSecureStoreTest, WithoutTheHelperEveryOperationFailsAndSaysWhy) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    AppModules::setFolder(empty.path());
    KeychainSecureStore store;
    const QString key = QStringLiteral("global_ssh_password");

    const QString reason = secureStoreReadFailure(store, key);
    EXPECT_TRUE(reason.startsWith(QStringLiteral("secure store: "))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("keychain_helper"))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("cannot be started"))) << reason.toStdString();
    EXPECT_FALSE(runTask(store.write(key, QStringLiteral("hunter2-secret"))));
    EXPECT_FALSE(runTask(store.remove(key)));
    EXPECT_EQ(secureStoreReadFailure(store, key), reason);
    // The read that returns its failure says the same, with no value.
    const SecureStoreRead attempted = runTask(store.attemptRead(key));
    EXPECT_FALSE(attempted.value);
    EXPECT_EQ(attempted.failure, std::optional<QString>(reason));

    const QStringList logged = loggedLines(QStringLiteral("SecureStore:"));
    ASSERT_EQ(logged.size(), 1) << logged.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(logged.first().contains(QStringLiteral("keychain_helper")));
    EXPECT_FALSE(logMentions(QStringLiteral("hunter2-secret")));
}

// A stand-in helper, a shell script in its own data folder, that keeps its arguments and its
// standard input beside it and then does what body says.
class ScriptedKeychainHelper {
public:
    explicit ScriptedKeychainHelper(const QByteArray& body) {
        const QString path = _folder.filePath(QStringLiteral("keychain_helper"));
        QFile script(path);
        if (!script.open(QIODevice::WriteOnly)) return;
        script.write("#!/bin/sh\ncd \"$(dirname \"$0\")\"\necho \"$#:$*\" > arguments\ncat > request\n" + body + "\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        AppModules::setFolder(_folder.path());
    }
    QByteArray kept(const char* file) const {
        QFile kept(_folder.filePath(QString::fromLatin1(file)));
        return kept.open(QIODevice::ReadOnly) ? kept.readAll() : QByteArray();
    }

private:
    QTemporaryDir _folder;
};

// The secret goes to the helper on its standard input, with the service and the key, and never on
// its command line.
TEST_F(KeychainSecureStoreTest, TheSecretReachesTheHelperOnItsInputOnly) {
    ScriptedKeychainHelper helper("exit 1");
    KeychainSecureStore store(QStringLiteral("Korvo test"));
    const QString secret = QStringLiteral("hunter2-secret\nline two ü");
    EXPECT_FALSE(runTask(store.write(QStringLiteral("global_ssh_password"), secret)));

    EXPECT_EQ(helper.kept("arguments"), QByteArray("0:\n"));
    const std::optional<KeychainRequest> request = decodeKeychainRequest(helper.kept("request"));
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->operation, KeychainRequest::Operation::write);
    EXPECT_EQ(request->service, QStringLiteral("Korvo test"));
    EXPECT_EQ(request->key, QStringLiteral("global_ssh_password"));
    EXPECT_EQ(request->value, secret);
    EXPECT_TRUE(logMentions(QStringLiteral("SecureStore: could not write \"global_ssh_password\": the keychain helper failed")));
    EXPECT_FALSE(logMentions(QStringLiteral("hunter2-secret")));
}

// A helper that ends badly or answers something else than a reply: the read fails as a broken
// keychain does (so no caller takes it for an absent secret), and the next operation tries again.
TEST_F(KeychainSecureStoreTest, AHelperWithoutAReplyFailsTheOperation) {
    const struct {
        QByteArray body;
        QString failure;
    } cases[] = {
        {"exit 3", QStringLiteral("the keychain helper failed")},
        {"kill -9 $$", QStringLiteral("the keychain helper failed")},
        {"echo not a reply", QStringLiteral("the keychain helper gave no reply")},
        {"exit 0", QStringLiteral("the keychain helper gave no reply")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        resetDebugLogForTests();
        ScriptedKeychainHelper helper(c.body);
        KeychainSecureStore store;
        EXPECT_EQ(secureStoreReadFailure(store, QStringLiteral("korvo_accounts")), QStringLiteral("secure store: ") + c.failure);
        EXPECT_EQ(secureStoreReadFailure(store, QStringLiteral("korvo_accounts")), QStringLiteral("secure store: ") + c.failure);
        EXPECT_EQ(loggedTimes(QStringLiteral("SecureStore: could not read \"korvo_accounts\": ") + c.failure), 2);
    }
}

// What the store and the helper pass each other: a request and a reply come back as they were
// sent, and anything but exactly one message of a known kind is refused.
TEST(KeychainHelperExchangeTest, MessagesRoundTripAndAnythingElseIsRefused) {
    const KeychainRequest request{KeychainRequest::Operation::remove, QStringLiteral("Korvo"), QStringLiteral("k:ü"), {}};
    const std::optional<KeychainRequest> readBack = decodeKeychainRequest(encodeKeychainRequest(request));
    ASSERT_TRUE(readBack.has_value());
    EXPECT_EQ(readBack->operation, request.operation);
    EXPECT_EQ(readBack->key, request.key);
    const KeychainReply reply{KeychainReply::Outcome::notFound, QString(), QStringLiteral("entry not found")};
    const std::optional<KeychainReply> replied = decodeKeychainReply(encodeKeychainReply(reply));
    ASSERT_TRUE(replied.has_value());
    EXPECT_EQ(replied->outcome, reply.outcome);
    EXPECT_EQ(replied->failure, reply.failure);

    const QByteArray goodReply = encodeKeychainReply(reply);
    QByteArray unknownOutcome = goodReply;
    unknownOutcome[4] = char(9); // the outcome follows the four bytes of the tag
    QByteArray noOutcome = goodReply;
    noOutcome[4] = char(0);
    const QByteArray refusedReplies[] = {
        QByteArray(), goodReply.left(goodReply.size() - 1), goodReply + 'x', unknownOutcome, noOutcome,
        encodeKeychainRequest(request)};
    for (const QByteArray& bytes : refusedReplies)
        EXPECT_FALSE(decodeKeychainReply(bytes).has_value()) << bytes.toHex().toStdString();
    QByteArray unknownOperation = encodeKeychainRequest(request);
    unknownOperation[4] = char(4);
    EXPECT_FALSE(decodeKeychainRequest(unknownOperation).has_value());
    EXPECT_FALSE(decodeKeychainRequest(goodReply).has_value());
}

// The built helper over a real Secret Service: the store keeps the contract across the process
// boundary, and QtKeychain and the Secret Service's libraries are never loaded into this process.
TEST_F(KeychainSecureStoreTest, KeychainStoreKeepsTheContractOnARealSecretService) {
    QString whyNot;
    if (!PrivateSecretService::start(&whyNot)) GTEST_SKIP() << "no private Secret Service: " << whyNot.toStdString();
    AppModules::setFolder(testing_support::buildPath(QStringLiteral("data")));
    KeychainSecureStore store;
    // A unique prefix keeps reruns independent of what an earlier run left behind.
    checkContract(store, QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(":"));
    EXPECT_FALSE(secureStoreTestMaps("libqt6keychain"));
    EXPECT_FALSE(secureStoreTestMaps("libsecret"));
    EXPECT_FALSE(secureStoreTestMaps("libgio"));
    EXPECT_FALSE(logMentions(QStringLiteral("OPENSSH"))) << "values never reach the log";
    EXPECT_TRUE(loggedLines(QStringLiteral("SecureStore:")).isEmpty());
}

} // namespace
