#include "platform/debug_log.h"
#include "platform/secure_store.h"
#include "support/task_runner.h"
#include "support/private_secret_service.h"
#include "support/temporary_secure_store.h"

#include <QUuid>
#include <gtest/gtest.h>

using testing_support::runTask;

namespace {

bool logMentions(const QString& text) {
    for (const QString& line : *debugMessages().value())
        if (line.contains(text)) return true;
    return false;
}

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

TEST(SecureStoreTest, KeychainStoreKeepsTheContractOnARealSecretService) {
    QString whyNot;
    if (!PrivateSecretService::start(&whyNot)) GTEST_SKIP() << "no private Secret Service: " << whyNot.toStdString();
    resetDebugLogForTests();
    KeychainSecureStore store;
    // A unique prefix keeps reruns independent of what an earlier run left behind.
    checkContract(store, QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(":"));
    EXPECT_FALSE(logMentions(QStringLiteral("OPENSSH"))) << "values never reach the log";
}

} // namespace
