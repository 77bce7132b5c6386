// The simulated telescope's computer started again on its home, as after a restart: the same
// computer, whose SSH the application takes up again.

#include "ssh/ssh_fixture.h"
#include "telescope_computer.h"

#include <QTemporaryDir>

namespace {

class TelescopeComputerTest : public SshManagerFixture {};

TEST_F(TelescopeComputerTest, StartedAgainOnItsHomeItIsTheSameComputerAndSshComesBack) {
    QTemporaryDir place;
    const QString home = place.filePath(QStringLiteral("telescope"));
    QString key;
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "after the restart");
        TelescopeComputer computer(home);
        if (const QString whyNot = computer.startSsh(); !whyNot.isEmpty())
            GTEST_SKIP() << "sshd cannot run here: " << whyNot.toStdString();
        useHost(QStringLiteral("127.0.0.1"), computer.sshPort());
        setDefaultPasswords(computer.loginPassword(), QStringLiteral("not-the-password"));
        if (start == 0) key = computer.privateKeyText();
        EXPECT_EQ(computer.privateKeyText(), key) << "the same key lets the application in";
        ASSERT_TRUE(connect()) << terminal().toStdString();
        EXPECT_FALSE(terminal().contains(QStringLiteral("has changed"))) << terminal().toStdString();
        manager().disconnect();
        SSHManager::resetForTests(); // the application's settings are read again, its known hosts kept
    }
}

} // namespace
