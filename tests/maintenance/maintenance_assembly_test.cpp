// The application's maintenance services over the process-wide device client, SSH manager and
// account store, as the panel factory builds them.

#include "accounts/korvo_account.h"
#include "device/vantrel_client.h"
#include "device/vantrel_state.h"
#include "maintenance/maintenance_services.h"
#include "ssh/ssh_exception.h"
#include "support/role_link_fixture.h"
#include "support/task_runner.h"
#include "support/temporary_preferences.h"

#include <gtest/gtest.h>

namespace {

using testing_support::runTask;

// Walks one set of services through two stages: no device client at all, then a client whose link
// is down. The shell stays unconnected throughout.
TEST(MaintenanceAssembly, TheApplicationsAdaptersReachTheRealServices) {
    TemporaryPreferences preferences;
    // The client and SSH manager are process-wide, so whatever an earlier test left in them has to
    // go before the first checks.
    VantrelClient::resetInstanceForTests();
    SSHManager::resetForTests();
    // Built before any client exists, on purpose for the checks below: the same device adapter
    // must report a null state now and the client's state after initialize, which works only if it
    // looks the client up on each call.
    MaintenanceServices services = appMaintenanceServices();
    ASSERT_TRUE(services.shell && services.device && services.accounts && services.scannedAccessPoints &&
                services.exitApplication && services.readAsset);
    EXPECT_EQ(services.commands.home(), QStringLiteral("/home/pi"));

    // Without a client the device adapter has no state and its operations fail as the client does.
    EXPECT_EQ(services.device->state(), nullptr);
    EXPECT_FALSE(services.device->isConnected());
    // The two operations fail differently without a client: powering off throws, while a schedule
    // query just yields no value.
    EXPECT_ANY_THROW(runTask(services.device->powerOffPi()));
    EXPECT_EQ(runTask(services.device->queryPiSchedule()), std::nullopt);

    VantrelClient& client = VantrelClient::initialize(new VantrelState);
    EXPECT_EQ(services.device->state(), client.state());
    EXPECT_EQ(services.device->host(), VantrelConnection::host());
    EXPECT_EQ(services.device->canWritePiSchedule(), client.weatherPower().canWritePiSchedule());
    // Having a client isn't enough for control; the link must be up, as the fixture test further
    // down shows.
    EXPECT_FALSE(services.device->controlsDevice());
    EXPECT_EQ(runTask(services.device->queryPiSchedule()), std::nullopt) << "the link is down";

    // The shell adapter is the process-wide SSH manager, which is not connected here.
    EXPECT_EQ(services.shell->isConnected(), SSHManager::instance().isConnected());
    EXPECT_EQ(services.shell->terminalText(), SSHManager::instance().currentTerminalOutput());
    try {
        runTask(services.shell->executeCommand(QStringLiteral("true"), CommandDisplay::asTyped(), false));
        ADD_FAILURE() << "no connection, no command";
    } catch (const SSHException& error) {
        // FakeMaintenanceShell throws this same text, so the check also keeps the fake in step
        // with the real manager.
        EXPECT_EQ(error.message, QStringLiteral("SSHManager: Not connected to SSH server"));
    }

    EXPECT_EQ(services.accounts->username(), KorvoAccount::instance().username());
    EXPECT_EQ(services.accounts->serverBaseUrl(), KorvoAccount::serverBaseUrl());

    for (MaintenanceScript script :
         {MaintenanceScript::network, MaintenanceScript::link, MaintenanceScript::memory, MaintenanceScript::update}) {
        const std::optional<QString> text = services.readAsset(DeviceCommands::scriptAsset(script));
        ASSERT_TRUE(text) << DeviceCommands::scriptFileName(script).toStdString();
        // The newline is part of the check: with Windows line endings the text would start
        // "#!/bin/bash\r\n" and fail, and Linux would look for an interpreter whose name ends in a
        // carriage return.
        EXPECT_TRUE(text->startsWith(QStringLiteral("#!/bin/bash\n")));
    }
    VantrelClient::resetInstanceForTests();
}

// With the link up, the device adapter's operations reach the telescope through the real client.
class MaintenanceLinkAssemblyTest : public RoleLinkFixture {};

TEST_F(MaintenanceLinkAssemblyTest, TheDeviceAdapterReachesTheConnectedTelescope) {
    SSHManager::resetForTests();
    MaintenanceServices services = appMaintenanceServices();
    // The reference is valid only while services holds the adapter.
    MaintenanceDevice& device = *services.device;
    connectAsMaster();
    EXPECT_TRUE(device.isConnected());
    EXPECT_TRUE(device.controlsDevice());
    EXPECT_FALSE(device.isOnRelay());
    EXPECT_EQ(device.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(device.state(), client->state());
    EXPECT_TRUE(device.requireControl(QStringLiteral("change the power schedule")));
    EXPECT_TRUE(device.canWritePiSchedule());

    // Query and set share one command code and differ by payload. An empty request is the query
    // and gets a stored schedule, where 0x17 is the off hour 23; a set request is echoed back as
    // its confirmation.
    vantrel.setReply(code(C::SET_PI_SCHEDULE), [](const QByteArray& request) {
        return request.isEmpty() ? QByteArray::fromHex("0117000600") : request;
    });
    const std::optional<PiPowerSchedule> now = finish(device.queryPiSchedule());
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(now->offHour, 23);
    const std::optional<PiPowerSchedule> set = finish(device.setPiSchedule(false, 22, 30, 7, 15));
    ASSERT_TRUE(set.has_value());
    // One byte per argument in call order: 00 for false, 16 for 22, 1e for 30, 07 for 7 and 0f for
    // 15. The last payload is taken because the query before it went out under the same code.
    EXPECT_EQ(payloadsOf(C::SET_PI_SCHEDULE).last(), QByteArray::fromHex("00161e070f"));

    // The leading 01 is read as true and the remaining 0005 as 5, high byte first.
    vantrel.setReply(code(C::FLUSH_DSLR_RAW), [](const QByteArray&) { return QByteArray::fromHex("010005"); });
    EXPECT_EQ(finish(device.flushDSLRRaw()), (DslrRawFlush{true, 5}));

    EXPECT_TRUE(finish(device.powerOffPi()));
    // The task's result alone doesn't prove that the telescope got the command, so the test drives
    // on until the shutdown request shows up there.
    ASSERT_TRUE(drive([&] { return !payloadsOf(C::SEND_SHUTDOWN).isEmpty(); }));
}

} // namespace
