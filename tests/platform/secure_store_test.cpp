#include "platform/app_modules.h"
#include "platform/debug_log.h"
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

// A data folder without the keychain module: every operation fails, none reports success, and the
// reason names the module, in the read's error and once in the log.
TEST_F(KeychainSecureStoreTest, WithoutTheModuleEveryOperationFailsAndSaysWhy) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    AppModules::setFolder(empty.path());
    KeychainSecureStore store;
    const QString key = QStringLiteral("global_ssh_password");

    const QString reason = secureStoreReadFailure(store, key);
    EXPECT_TRUE(reason.startsWith(QStringLiteral("secure store: "))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("secure_store.so"))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("cannot be loaded"))) << reason.toStdString();
    EXPECT_FALSE(runTask(store.write(key, QStringLiteral("hunter2-secret"))));
    EXPECT_FALSE(runTask(store.remove(key)));
    EXPECT_EQ(secureStoreReadFailure(store, key), reason);

    const QStringList logged = loggedLines(QStringLiteral("SecureStore:"));
    ASSERT_EQ(logged.size(), 1) << logged.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(logged.first().contains(QStringLiteral("secure_store.so")));
    EXPECT_FALSE(logMentions(QStringLiteral("hunter2-secret")));
}

// The built module beside the app module, over a real Secret Service: QtKeychain is loaded with
// the module on the first operation, and the store keeps the contract across the module boundary.
TEST_F(KeychainSecureStoreTest, KeychainStoreKeepsTheContractOnARealSecretService) {
    QString whyNot;
    if (!PrivateSecretService::start(&whyNot)) GTEST_SKIP() << "no private Secret Service: " << whyNot.toStdString();
    AppModules::setFolder(testing_support::buildPath(QStringLiteral("data")));
    KeychainSecureStore store;
    // Nothing this program links brings QtKeychain in; only the module does.
    if (!secureStoreTestMaps("/secure_store.so")) {
        EXPECT_FALSE(secureStoreTestMaps("libqt6keychain"));
    }
    // A unique prefix keeps reruns independent of what an earlier run left behind.
    checkContract(store, QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(":"));
    EXPECT_TRUE(secureStoreTestMaps("/secure_store.so"));
    EXPECT_TRUE(secureStoreTestMaps("libqt6keychain"));
    EXPECT_FALSE(logMentions(QStringLiteral("OPENSSH"))) << "values never reach the log";
    EXPECT_TRUE(loggedLines(QStringLiteral("SecureStore:")).isEmpty());
}

} // namespace
