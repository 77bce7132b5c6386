// The four maintenance scripts as bash runs them on the device, in a folder standing in for its
// home with stub systemctl, hostapd and nmcli, and shellcheck over all of them.

#include "device_stage.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// QString cannot be streamed into a GoogleTest message, so the checks below convert it to UTF-8
// text first.
std::string str(const QString& text) {
    return text.toStdString();
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own folder and
// stage, and no test sees the configuration or the recorded calls of another. Within one test the
// stage keeps its files from run to run, and several tests build on that.
class MaintenanceScriptRun : public ::testing::Test {
protected:
    // Must stay above _stage: members are initialized in the order they are declared, and the
    // initializer of _stage reads this path. The reverse order at the end keeps the folder until
    // the stage is gone.
    QTemporaryDir _dir;
    DeviceStage _stage{_dir.path() + QStringLiteral("/home")};

    // Writes the two-line form the network script reads: name, line feed, secret, line feed, in
    // UTF-8. An empty second value still leaves its line, so an open network becomes "Open Cafe"
    // followed by an empty line.
    void writeCredentials(const QString& name, const QString& first, const QString& second) {
        DeviceStage::write(_stage.home() + QStringLiteral("/AP/") + name, (first + u'\n' + second + u'\n').toUtf8());
    }
};

TEST(MaintenanceScriptsLint, ShellcheckPassesOverAllFour) {
    const QString shellcheck = QStandardPaths::findExecutable(QStringLiteral("shellcheck"));
    // A missing tool fails the test instead of skipping it, so the lint cannot drop out of a build
    // unnoticed.
    ASSERT_FALSE(shellcheck.isEmpty()) << "shellcheck is a build dependency (scripts/install-deps.sh)";
    QStringList files;
    // The scripts are listed by hand: a new MaintenanceScript value is not linted until it is
    // added here.
    for (MaintenanceScript script :
         {MaintenanceScript::network, MaintenanceScript::link, MaintenanceScript::memory, MaintenanceScript::update})
        files << testing_support::sourcePath(DeviceCommands::scriptAsset(script));
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Style is shellcheck's lowest severity, so even a remark on style makes the exit code
    // non-zero.
    process.start(shellcheck, QStringList{QStringLiteral("--shell=bash"), QStringLiteral("--severity=style")} + files);
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAll().toStdString();
}

TEST_F(MaintenanceScriptRun, AccessPointCredentialsReachHostapdUnchangedAndTheFileGoes) {
    // The characters are ones that a shell or a sed replacement would treat specially: quotes, &,
    // backslash, slash and $( ). The ü makes 28 characters into 29 bytes of UTF-8, still within
    // the 32 bytes a network name may have.
    const QString ssid = QStringLiteral("Korvo \"AP\" 'x' & \\ / $(id) ü");
    const QString passphrase = QStringLiteral("p&s/s\\w'o\"rd`$HOME` ~!");
    writeCredentials(QStringLiteral(".ap_credentials"), ssid, passphrase);
    // The path stands where the verb belongs, so the script must stop with status 1. The apcreds
    // run below uses the same file, so this failed run must also leave the credentials in place.
    const DeviceStage::Run run = _stage.run(MaintenanceScript::network, {_stage.home() + "/AP/.ap_credentials"});
    ASSERT_EQ(run.status, 1) << "no verb given is an error: " << str(run.output);

    const DeviceStage::Run applied =
        _stage.run(MaintenanceScript::network, {"apcreds", _stage.home() + "/AP/.ap_credentials"});
    ASSERT_EQ(applied.status, 0) << str(applied.output);
    const QString conf = QString::fromUtf8(_stage.read(_stage.root() + "/etc/hostapd/hostapd.conf"));
    // The whole file is compared, so the script may neither change nor reorder the lines around
    // the two values.
    EXPECT_EQ(str(conf),
              str("interface=wlan0\nssid=" + ssid + "\nhw_mode=g\nwpa_passphrase=" + passphrase + "\nwpa=2\n"));
    // The file holds the passphrase in plain text, so it has to go once the values are in the
    // configuration.
    EXPECT_FALSE(QFile::exists(_stage.home() + "/AP/.ap_credentials"));
    EXPECT_FALSE(applied.output.contains(passphrase));
}

TEST_F(MaintenanceScriptRun, AccessPointValuesTheAccessPointWouldRefuseLeaveTheConfigAlone) {
    const QByteArray before = _stage.read(_stage.root() + "/etc/hostapd/hostapd.conf");
    // The rows sit outside the limits of Wi-Fi: 33 bytes is one more than a name may have, "short"
    // has 5 characters where 8 are needed, and 64 is one more than the longest passphrase. Since x
    // is no hexadecimal digit, the 64 cannot pass as a raw key either. The last row has a fitting
    // length but letters outside ASCII.
    const QList<std::pair<QString, QString>> refused = {
        {QString(33, u'a'), "longenough"},       {"", "longenough"}, {"Korvo", "short"}, {"Korvo", QString(64, u'x')},
        {"Korvo", QStringLiteral("pässwörd12")},
    };
    for (const auto& [ssid, passphrase] : refused) {
        // Written again for each row, so the result does not depend on whether a refused run keeps
        // or removes the file.
        writeCredentials(QStringLiteral(".ap_credentials"), ssid, passphrase);
        const DeviceStage::Run run =
            _stage.run(MaintenanceScript::network, {"apcreds", _stage.home() + "/AP/.ap_credentials"});
        EXPECT_NE(run.status, 0) << str(ssid) << " / " << str(passphrase);
        // The prefix shows that the script itself refused the values, and did not just stop at
        // some failing command.
        EXPECT_TRUE(run.output.contains("korvo-network: error: ")) << str(run.output);
    }
    // Compared once after all the rows: a single partial write in any of the runs would show here.
    EXPECT_EQ(_stage.read(_stage.root() + "/etc/hostapd/hostapd.conf"), before);
}

TEST_F(MaintenanceScriptRun, InstallThenHomeJoinsWithTheExactNameAndPassword) {
    const DeviceStage::Run install = _stage.run(MaintenanceScript::network, {"install"});
    ASSERT_EQ(install.status, 0) << str(install.output);
    EXPECT_TRUE(QFile::exists(_stage.root() + "/etc/systemd/system/korvo-network-fallback.service"));
    EXPECT_TRUE(_stage.calls().contains("systemctl enable korvo-network-fallback.service"));
    // Installing twice is fine.
    EXPECT_EQ(_stage.run(MaintenanceScript::network, {"install"}).status, 0);

    // The name ends in a backslash and the password begins and ends with a blank. A plain "read"
    // in bash would trim the blanks and take the backslash as joining two lines.
    const QString ssid = QStringLiteral("Home \"5G\" O'Brien & co\\");
    const QString password = QStringLiteral(" sp$(reboot)'\" ");
    writeCredentials(QStringLiteral(".home_wifi"), ssid, password);
    const DeviceStage::Run home = _stage.run(MaintenanceScript::network, {"home", _stage.home() + "/AP/.home_wifi"});
    ASSERT_EQ(home.status, 0) << str(home.output);
    const QList<QStringList> nm = _stage.nmcliCalls();
    QStringList added;
    // value() gives an empty string for a call with too few arguments, so short nmcli calls are
    // passed over without an index check.
    for (const QStringList& call : nm)
        if (call.value(0) == "connection" && call.value(1) == "add") added = call;
    ASSERT_FALSE(added.isEmpty()) << str(_stage.calls());
    // The value is the argument after its key. If the key were missing, indexOf gives -1 and the
    // lookup lands on argument 0, "connection", so the comparison fails cleanly.
    EXPECT_EQ(added.value(added.indexOf("ssid") + 1), ssid);
    EXPECT_EQ(added.value(added.indexOf("wifi-sec.psk") + 1), password);
    EXPECT_EQ(_stage.read(_stage.root() + "/etc/korvo/network_mode"), "home\n");
    EXPECT_TRUE(_stage.calls().contains("systemctl disable hostapd.service"));
    // The delay of 3 seconds lets the script end and hand back its status before the connection
    // goes away.
    EXPECT_TRUE(_stage.calls().contains("systemd-run --on-active=3")) << "the restart is scheduled";
    EXPECT_FALSE(home.output.contains(password));

    // An open network, and "home" without a file joins the saved one.
    writeCredentials(QStringLiteral(".home_wifi"), QStringLiteral("Open Cafe"), QString());
    EXPECT_EQ(_stage.run(MaintenanceScript::network, {"home", _stage.home() + "/AP/.home_wifi"}).status, 0);
    EXPECT_FALSE(_stage.nmcliCalls().last().contains("wifi-sec.psk"));
    EXPECT_EQ(_stage.run(MaintenanceScript::network, {"home"}).status, 0);
    // Goes back on the same stage, so the mode file has to change from "home" to "ap".
    const DeviceStage::Run ap = _stage.run(MaintenanceScript::network, {"ap"});
    EXPECT_EQ(ap.status, 0) << str(ap.output);
    EXPECT_EQ(_stage.read(_stage.root() + "/etc/korvo/network_mode"), "ap\n");
}

TEST_F(MaintenanceScriptRun, HomeFallsBackToTheAccessPointWhenTheNetworkIsNotJoined) {
    DeviceStage::write(_stage.root() + "/etc/korvo/network_mode", "home\n");
    QDir().mkpath(_stage.root() + "/etc/korvo");
    DeviceStage::write(_stage.root() + "/etc/korvo/network_mode", "home\n");
    const DeviceStage::Run run = _stage.run(MaintenanceScript::network, {"fallback"});
    // Falling back counts as a successful run. The change of mode shows in the file and in the
    // start of hostapd, not in the status.
    EXPECT_EQ(run.status, 0) << str(run.output);
    EXPECT_EQ(_stage.read(_stage.root() + "/etc/korvo/network_mode"), "ap\n");
    EXPECT_TRUE(_stage.calls().contains("systemctl start hostapd.service"));
}

// The steps build on one another: status without a link file, refused installs, a good install,
// status again, then a changed machine id and the tunnel stopped. Moving a step changes what the
// later ones find.
TEST_F(MaintenanceScriptRun, LinkStatusInstallAndOnlineState) {
    QDir().mkpath(_stage.home() + "/korvo");
    DeviceStage::Run status = _stage.run(MaintenanceScript::link, {"status"});
    ASSERT_EQ(status.status, 0) << str(status.output);
    // Before any link file exists, the script still prints all three keys, with an empty setup, so
    // a reader of the output need not handle missing lines.
    EXPECT_EQ(str(status.output), "setup=\nonline=no\ncopied=no\n");

    const QString server = QStringLiteral("https://accounts.example.org");
    DeviceStage::write(_stage.home() + "/korvo/link.conf",
                       "server=https://accounts.example.org\nsetup=scope-7\ntoken=tok'$(x)\n");
    const DeviceStage::Run refused = _stage.run(MaintenanceScript::link, {"install", "https://evil.example/'x"});
    EXPECT_NE(refused.status, 0);
    // This address is well formed but differs from the server= line in the link file, so it must
    // fail for that reason, which the message below confirms.
    const DeviceStage::Run other = _stage.run(MaintenanceScript::link, {"install", "https://other.example"});
    EXPECT_NE(other.status, 0);
    EXPECT_TRUE(other.output.contains("korvo-link: error: the link file names another account server"));

    // The last argument holds a backslash and an n, not a line feed. The check below expects it to
    // have become a real line end in the output.
    const DeviceStage::Run online = _stage.run(MaintenanceScript::link, {"install", server}, "online=yes\\n");
    ASSERT_EQ(online.status, 0) << str(online.output);
    EXPECT_TRUE(online.output.contains("\nonline=yes\n")) << str(online.output);
    EXPECT_FALSE(online.output.contains("tok'"));
    // Installing also creates a key for the app and enters it in authorized_keys, besides setting
    // up the service.
    EXPECT_TRUE(QFile::exists(_stage.home() + "/.ssh/korvo_app")) << "the app's online key";
    EXPECT_TRUE(_stage.read(_stage.home() + "/.ssh/authorized_keys").contains("korvo-app"));
    EXPECT_TRUE(QFile::exists(_stage.root() + "/etc/systemd/system/korvo-link.service"));

    status = _stage.run(MaintenanceScript::link, {"status"});
    EXPECT_EQ(str(status.output), "setup=scope-7\nonline=yes\ncopied=no\n");
    // The card copied into another computer: its machine id differs.
    DeviceStage::write(_stage.root() + "/etc/machine-id", "fedcba9876543210fedcba9876543210\n");
    status = _stage.run(MaintenanceScript::link, {"status"});
    EXPECT_TRUE(status.output.contains("copied=yes\n")) << str(status.output);

    const DeviceStage::Run offTunnel = _stage.run(MaintenanceScript::link, {"off-tunnel"});
    EXPECT_EQ(offTunnel.status, 0);
    EXPECT_TRUE(_stage.calls().contains("systemctl stop korvo-link.service"));
}

// An install that ends offline still exits with 0. The caller has to read the online= and problem=
// lines, which come last, to learn how it went.
TEST_F(MaintenanceScriptRun, LinkInstallThatDoesNotComeOnlineReportsTheProblem) {
    QDir().mkpath(_stage.home() + "/korvo");
    DeviceStage::write(_stage.home() + "/korvo/link.conf", "server=https://a.example\nsetup=s1\ntoken=t\n");
    const DeviceStage::Run run = _stage.run(MaintenanceScript::link, {"install", "https://a.example"},
                                            "online=no\\nproblem=relay refused the token\\n");
    ASSERT_EQ(run.status, 0) << str(run.output);
    EXPECT_TRUE(run.output.endsWith("online=no\nproblem=relay refused the token\n")) << str(run.output);
}

// Both verbs run on one stage, because desktop has to undo what lean left behind: the boot target,
// the Bluetooth service, the memory setting and the service's drop-in file.
TEST_F(MaintenanceScriptRun, LeanThenDesktopRestoresWhatLeanChanged) {
    const DeviceStage::Run lean = _stage.run(MaintenanceScript::memory, {"lean"});
    ASSERT_EQ(lean.status, 0) << str(lean.output);
    EXPECT_TRUE(_stage.read(_stage.root() + "/boot/firmware/config.txt").contains("gpu_mem=16\n"));
    EXPECT_TRUE(_stage.calls().contains("systemctl set-default multi-user.target"));
    EXPECT_TRUE(_stage.calls().contains("systemctl disable bluetooth.service"));
    EXPECT_TRUE(QFile::exists(_stage.root() + "/etc/systemd/system/linguider.service.d/korvo-virtual-screen.conf"));

    const DeviceStage::Run desktop = _stage.run(MaintenanceScript::memory, {"desktop"});
    ASSERT_EQ(desktop.status, 0) << str(desktop.output);
    // The whole file is compared: gpu_mem must go from 16 back to 128 and the audio line must be
    // untouched.
    EXPECT_EQ(_stage.read(_stage.root() + "/boot/firmware/config.txt"), "dtparam=audio=on\ngpu_mem=128\n");
    EXPECT_TRUE(_stage.calls().contains("systemctl set-default graphical.target"));
    EXPECT_TRUE(_stage.calls().contains("systemctl enable bluetooth.service"));
    EXPECT_FALSE(QFile::exists(_stage.root() + "/etc/systemd/system/linguider.service.d/korvo-virtual-screen.conf"));
}

TEST_F(MaintenanceScriptRun, UpdateScriptReadsVersionsOnly) {
    QDir().mkpath(_stage.root() + "/opt/linguider");
    DeviceStage::write(_stage.root() + "/opt/linguider/VERSION", "5.2.1\n");
    const DeviceStage::Run run = _stage.run(MaintenanceScript::update, {"versions"});
    ASSERT_EQ(run.status, 0);
    // The line feed at the end of VERSION must not produce an empty line, and a firmware version
    // that cannot be found is reported as "unknown" while the run still succeeds.
    EXPECT_EQ(str(run.output), "linguider=5.2.1\nfirmware=unknown\n");
    EXPECT_NE(_stage.run(MaintenanceScript::update, {"install"}).status, 0);
}

} // namespace
