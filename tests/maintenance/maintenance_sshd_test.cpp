// The maintenance flows against a real sshd on loopback: the real SSH manager runs the scripts in
// a stand-in home with stub system programs, and the download list lists and deletes real files.

#include "accounts/korvo_account.h"
#include "device_stage.h"
#include "fake_maintenance_services.h"
#include "maintenance/computer_panel_model.h"
#include "maintenance/download_list_model.h"
#include "pane/maintenance_messages.h"
#include "platform/preferences.h"
#include "ssh/ssh_fixture.h"
#include "support/fake_account_server.h"
#include "support/log_lines.h"
#include "support/scripted_dialogs.h"
#include "support/sshd_server.h"
#include "support/status_line_recorder.h"
#include "support/task_runner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

namespace {

using testing_support::runTask;
using testing_support::waitUntil;

// SetUp empties the login user's home, lays out the stage in it and connects. A test then writes
// its files, builds a model or a MaintenanceScripts from services(), and reads the outcome from
// the status texts, the terminal and the files on disk. Files have to be written before services()
// is called, because that call hands them over to the login user.
class MaintenanceSshdTest : public SshdFixture {
protected:
    void SetUp() override {
        SshdFixture::SetUp();
        // A skip in the base SetUp only returns from that function, so without this line the rest
        // would run with no server.
        if (IsSkipped()) return;
        // A fresh home each test, still owned by the login user.
        for (const QString& entry :
             QDir(server->homePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            QFileInfo info(server->homePath() + u'/' + entry);
            // isDir() follows links. Without the second test, a link to a folder would have the
            // contents of its target removed; this way just the link itself goes.
            if (info.isDir() && !info.isSymLink())
                QDir(info.filePath()).removeRecursively();
            else
                QFile::remove(info.filePath());
        }
        // Built after the clearing above, which would otherwise remove what the stage puts into
        // the home.
        _stage = std::make_unique<DeviceStage>(server->homePath());
        _dialogs = ScriptedDialogs::install();
        // Each question is answered with yes, so a deletion goes ahead, and the request stays in
        // confirms for a test to read.
        _dialogs->onConfirm = [](const ConfirmRequest&) { return true; };
        _fake.device->deviceState = &_state;
        _state.updateServerConnection(true);
        // Last, so that the home and the fakes are ready before the session opens. The terminal
        // text is printed because it holds the reason for a refused connection.
        ASSERT_TRUE(connect()) << terminal().toStdString();
    }
    void TearDown() override {
        ScriptedDialogs::uninstall();
        SshManagerFixture::TearDown();
    }

    // The real SSH manager, the stand-in's commands and the fake device and accounts.
    MaintenanceServices services(const QString& linkState = {}) {
        // What the test wrote must belong to the login user, as on the device.
        QProcess::execute(
            QStringLiteral("chown"),
            {QStringLiteral("-R"), QStringLiteral("--reference=") + server->homePath(), server->homePath()});
        // Starts from the application's own services and replaces three of them. The shell and the
        // asset reader stay real, so scripts are read from the real assets and travel over the
        // real connection.
        MaintenanceServices s = appMaintenanceServices();
        s.device = _fake.device;
        s.accounts = _fake.accounts;
        s.commands = _stage->commands(linkState);
        return s;
    }
    // The download list of alice, a CCD user who is no admin, opened and its first listing read.
    std::unique_ptr<DownloadListModel> openAliceDownloads() {
        _state.updateCCDInitialization(true);
        _fake.accounts->user = QStringLiteral("alice");
        // Not being an administrator matters here: the list is then limited to names that begin
        // with "alice_".
        _fake.accounts->admin = false;
        auto model = std::make_unique<DownloadListModel>(services());
        model->open();
        // Both conditions are needed: loading() is also false before the first listing has begun,
        // so waiting for that alone could end at once.
        EXPECT_TRUE(waitUntil([&] { return model->initialLoadStarted() && !model->loading(); }, 30000))
            << _status.texts().join('\n').toStdString();
        return model;
    }
    static QStringList listedNames(const DownloadListModel& model) {
        QStringList names;
        for (const FileInfo& file : model.files())
            names << file.name;
        // Sorted, so the comparisons do not depend on the order the device lists files in.
        names.sort();
        return names;
    }
    // Every trace a secret could leave: the terminal and the debug log.
    void expectNowhere(const QString& secret) {
        EXPECT_FALSE(terminal().contains(secret)) << secret.toStdString();
        EXPECT_FALSE(debugLog().contains(secret)) << secret.toStdString();
    }

    // Held by pointer, because it can be built only in SetUp, once the home is known and empty.
    std::unique_ptr<DeviceStage> _stage;
    std::shared_ptr<ScriptedDialogs> _dialogs;
    FakeMaintenance _fake;
    VantrelState _state;
    // Declared before _messages, so it is destroyed after it and is there for as long as notices
    // can turn into status lines.
    StatusLineRecorder _status;
    // Not named in any test. Being alive is enough to put raised notices into words, which _status
    // then records.
    MaintenanceMessages _messages;
};

// Takes the whole road: the panel model, the upload, the credentials file, the script and the stub
// nmcli. The values must arrive there as typed, and the password must show up nowhere on the way.
TEST_F(MaintenanceSshdTest, HomeWifiJoinReachesTheNetworkManagerWithTheExactValues) {
    ComputerPanelModel model(services());
    model.open();
    const QString ssid = QStringLiteral("Home \"5G\" O'Brien & co\\ $(id)");
    const QString password = QStringLiteral("p'a\"s$s\\w&rd`x`");
    runTask(model.joinHomeWifi(ssid, password), 60000);
    ASSERT_TRUE(_status.texts().last().startsWith("Korvo is rebooting to join"))
        << _status.texts().join('\n').toStdString() << terminal().toStdString();
    QStringList added;
    // Keeps the last "connection add" call, should there be more than one.
    for (const QStringList& call : _stage->nmcliCalls())
        if (call.value(0) == "connection" && call.value(1) == "add") added = call;
    ASSERT_FALSE(added.isEmpty()) << _stage->calls().toStdString();
    EXPECT_EQ(added.value(added.indexOf("ssid") + 1), ssid);
    EXPECT_EQ(added.value(added.indexOf("wifi-sec.psk") + 1), password);
    // The mask leaves just the read bits of group and others, and both have to be clear.
    EXPECT_EQ(QFile(server->homePath() + "/AP/.home_wifi").permissions() & (QFile::ReadGroup | QFile::ReadOther),
              QFile::Permissions())
        << "owner-only credentials file";
    expectNowhere(password);
    // Base64 is no secret form: anyone can turn it back, so the encoded credentials must be absent
    // just like the plain password.
    expectNowhere(QString::fromLatin1((ssid + "\n" + password + "\n").toUtf8().toBase64()));
    // The upload of the script itself is meant to be shown, so hiding the credentials must not
    // silence the terminal altogether.
    EXPECT_TRUE(terminal().contains("> upload " + server->homePath() + "/AP/korvo_network.sh"))
        << terminal().toStdString();
}

TEST_F(MaintenanceSshdTest, AccessPointCredentialsArriveUnchangedAndCrlfAssetsArriveWithLineFeeds) {
    MaintenanceServices s = services();
    // Wraps the real asset reader and gives each line feed a carriage return, as a Windows
    // checkout of the scripts would have. Bash would take the extra character as part of each
    // command.
    s.readAsset = [](const QString& path) -> std::optional<QString> {
        std::optional<QString> text = AssetReader::readText(path);
        if (text) text->replace(u'\n', QStringLiteral("\r\n"));
        return text;
    };
    MaintenanceScripts scripts(s.shell, s.commands, s.readAsset);
    // The script has to be on the device before run() can start it, so the upload comes first here
    // and in the tests that follow.
    runTask(scripts.upload(MaintenanceScript::network), 30000);
    const QByteArray uploaded = _stage->read(server->homePath() + "/AP/korvo_network.sh");
    EXPECT_FALSE(uploaded.contains('\r'));
    // Equality with the untouched asset shows that removing the carriage returns changed nothing
    // else.
    EXPECT_EQ(uploaded, AssetReader::readText(DeviceCommands::scriptAsset(MaintenanceScript::network))->toUtf8());

    const QString ssid = QStringLiteral("Korvo \"AP\" 'x' / \\ & ü");
    const QString passphrase = QStringLiteral("p&s/s\\w'o\"rd$HOME ~");
    const QStringList arguments{s.commands.apCredentialsFile()};
    // The prefix carries the two values and the argument just names the file they end up in, so
    // the script's own command line does not hold the passphrase.
    const QString prefix = s.commands.apCredentialsPrefix(ssid, passphrase);
    const ScriptRunResult result =
        runTask(scripts.run(MaintenanceScript::network, QStringLiteral("apcreds"), arguments, prefix), 30000);
    EXPECT_TRUE(result.succeeded());
    const QString conf = QString::fromUtf8(_stage->read(_stage->root() + "/etc/hostapd/hostapd.conf"));
    // The line feeds on both sides make this a match of a whole line, so a value with something
    // added before or after it does not pass.
    EXPECT_TRUE(conf.contains("\nssid=" + ssid + "\n")) << conf.toStdString();
    EXPECT_TRUE(conf.contains("\nwpa_passphrase=" + passphrase + "\n")) << conf.toStdString();
    expectNowhere(passphrase);
    // The step that decodes the credentials must stay hidden as well, not just the values in it.
    expectNowhere(QStringLiteral("base64 -d"));

    // A failing verb: the script's own error line, and the command is not echoed.
    _stage->installScript(MaintenanceScript::link);
    // Places the script directly, without an upload. The home was emptied in SetUp, so there is no
    // link file and the install has to fail.
    try {
        runTask(scripts.run(MaintenanceScript::link, QStringLiteral("install"), {QStringLiteral("https://a.example")},
                            QString()),
                30000);
        ADD_FAILURE() << "the install without a link file must fail";
    } catch (const MaintenanceException& error) {
        // The script starts its error lines with its own name, "korvo-link: ", and the exception's
        // message comes without it.
        EXPECT_EQ(error.message.toStdString(),
                  "error: the link file " + server->homePath().toStdString() + "/korvo/link.conf is missing");
    }
}

TEST_F(MaintenanceSshdTest, AScriptThatPrintsAStatusOfItsOwnAndEndsWithoutALineFeedStillFails) {
    MaintenanceServices s = services();
    // Hands out this small script for whatever asset is asked for, while the shell stays real. It
    // prints "exit=0" itself, then an error without a line feed, then ends with 1. The printed
    // line must not be taken for the status, and the status mark must not run into the error text.
    MaintenanceScripts scripts(s.shell, s.commands, [](const QString&) -> std::optional<QString> {
        return QStringLiteral("#!/bin/bash\necho exit=0\nprintf 'korvo-memory: error: no space left'\nexit 1\n");
    });
    runTask(scripts.upload(MaintenanceScript::memory), 30000);
    try {
        runTask(scripts.run(MaintenanceScript::memory, QStringLiteral("lean")), 30000);
        // Reached only if run() returned normally, which would mean that the status 1 was lost.
        ADD_FAILURE() << "the run ended with status 1";
    } catch (const MaintenanceException& error) {
        EXPECT_EQ(error.message.toStdString(), "error: no space left");
    }
}

// The terminal shows the command and what the device printed, even its last line without a line
// feed, but not the status step the application appends nor the line it prints.
TEST_F(MaintenanceSshdTest, TheTerminalShowsTheCommandAndItsOutputWithoutTheStatusMark) {
    MaintenanceServices s = services();
    MaintenanceScripts scripts(s.shell, s.commands, [](const QString&) -> std::optional<QString> {
        return QStringLiteral("#!/bin/bash\necho 'memory: 12 MB freed'\nprintf 'swap: clean'\n");
    });
    runTask(scripts.upload(MaintenanceScript::memory), 30000);
    // Both lines of output belong to a successful run, so this covers the ordinary case, not the
    // error path of the test before.
    const ScriptRunResult result = runTask(scripts.run(MaintenanceScript::memory, QStringLiteral("lean")), 30000);
    EXPECT_TRUE(result.succeeded());
    const QString shown = terminal();
    EXPECT_FALSE(shown.contains(QStringLiteral("exit-"))) << shown.toStdString();
    // The script has an echo of its own, but its text is not part of the command. The word could
    // appear here only through the status step that the application appends.
    EXPECT_FALSE(shown.contains(QStringLiteral("echo"))) << shown.toStdString();
    // The line feed directly after 2>&1 shows that the command line ends there, with the appended
    // step cut off.
    EXPECT_TRUE(shown.contains(QStringLiteral(" lean 2>&1\n"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("memory: 12 MB freed\nswap: clean"))) << shown.toStdString();
}

// Going online takes two stages: goOnline() runs up to the question for a name, and the button
// press then creates the setup, writes the link file and installs it.
TEST_F(MaintenanceSshdTest, GoingOnlineInstallsTheLinkWithoutShowingTheToken) {
    ComputerPanelModel model(services(QStringLiteral("online=yes\\n")));
    model.open();
    runTask(model.goOnline(), 60000);
    // ASSERT, because in another step the button press below would not mean "use this name".
    ASSERT_EQ(model.onlineStep(), GoOnlineStep::naming)
        << _status.texts().join('\n').toStdString() << terminal().toStdString();
    model.setNameField(QStringLiteral("Orion Deck"));
    model.handleGoOnlineButtonPress();
    // The press returns before the work is done, so the test waits until the model is no longer
    // busy.
    ASSERT_TRUE(waitUntil([&] { return !model.onlineBusy(); }, 60000));
    EXPECT_EQ(_status.texts().last(),
              QStringLiteral("\"Orion Deck\" is online. Pick it on the connect screen from anywhere."))
        << terminal().toStdString();
    const QString link = QString::fromUtf8(_stage->read(server->homePath() + "/korvo/link.conf"));
    // The file is compared in full: server, setup and token, one per line. The setup and the token
    // are the ones the fake account service gave out.
    EXPECT_EQ(link, QStringLiteral("server=https://accounts.example.org\nsetup=new-setup\ntoken=secret-token-new\n"));
    EXPECT_EQ(QFile(server->homePath() + "/korvo/link.conf").permissions() & (QFile::ReadGroup | QFile::ReadOther),
              QFile::Permissions());
    expectNowhere(QStringLiteral("secret-token-new"));
    // The log names the setup exactly once, which gives a record of the install without the token.
    EXPECT_EQ(loggedLines("korvo-link installed as setup new-setup").size(), 1);

    // A bad server address is refused before anything reaches the device.
    _fake.accounts->server = QStringLiteral("https://accounts.example.org/'; reboot; '");
    // The same model goes through both stages again, so a finished round must leave it ready for
    // another.
    runTask(model.goOnline(), 60000);
    model.setNameField(QStringLiteral("Second"));
    model.handleGoOnlineButtonPress();
    ASSERT_TRUE(waitUntil([&] { return !model.onlineBusy(); }, 60000));
    EXPECT_EQ(_status.texts().last(),
              QStringLiteral("Error going online: The account server address must be an http or https address without "
                             "blanks or quotes"));
}

TEST_F(MaintenanceSshdTest, GoingOnlineTakesTheSetupAndTokenFromTheAccountServerOverHttp) {
    FakeAccountServer accounts;
    ASSERT_TRUE(accounts.listen());
    // The address is stored before the reset, so that the account object built next starts with
    // the test's server.
    Preferences::instance().setString(QLatin1String(KorvoAccount::kServerUrlKey), accounts.baseUrl());
    KorvoAccount::resetForTests();
    // Only administrators may put a telescope online.
    accounts.addUser(QStringLiteral("ann"), QStringLiteral("pw"), QStringLiteral("admin"));
    runTask(KorvoAccount::instance().signIn(QStringLiteral("ann"), QStringLiteral("pw")), 30000);
    ASSERT_TRUE(KorvoAccount::instance().isAdmin());

    MaintenanceServices real = services(QStringLiteral("online=yes\\n"));
    // Puts the application's own account service back in place of the fake, so the setup and its
    // token come over HTTP while the device side stays on the stage.
    real.accounts = appMaintenanceServices().accounts;
    ComputerPanelModel model(real);
    model.open();
    runTask(model.goOnline(), 60000);
    ASSERT_EQ(model.onlineStep(), GoOnlineStep::naming)
        << _status.texts().join('\n').toStdString() << terminal().toStdString();
    model.setNameField(QStringLiteral("Orion Deck"));
    model.handleGoOnlineButtonPress();
    ASSERT_TRUE(waitUntil([&] { return !model.onlineBusy(); }, 60000));
    EXPECT_EQ(_status.texts().last(),
              QStringLiteral("\"Orion Deck\" is online. Pick it on the connect screen from anywhere."))
        << _status.texts().join('\n').toStdString() << terminal().toStdString();

    ASSERT_EQ(accounts.setups().size(), 1);
    const QString setupId = accounts.setups().first().toObject().value("id").toString();
    EXPECT_EQ(accounts.setups().first().toObject().value("name").toString(), QStringLiteral("Orion Deck"));
    // Stays false if no such request arrives, so a missing POST fails in the same way as an
    // unsigned one.
    bool signedCreate = false;
    for (const FakeAccountRequest& request : accounts.requests())
        if (request.method == "POST" && request.path == "/v1/setups") signedCreate = request.signatureValid;
    EXPECT_TRUE(signedCreate) << "the setup is created with the signed-in account's signature";
    const QString link = QString::fromUtf8(_stage->read(server->homePath() + "/korvo/link.conf"));
    // The file ends in a line feed. Skipping empty parts drops the empty piece after it and leaves
    // the 3 lines.
    const QStringList lines = link.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << link.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("server=") + accounts.baseUrl());
    EXPECT_EQ(lines[1], QStringLiteral("setup=") + setupId);
    ASSERT_TRUE(lines[2].startsWith("token="));
    // "token=" has 6 characters, so the rest of the line is the token.
    const QString token = lines[2].mid(6);
    // Guards the search below: an empty token would be found in any text, and a very short one
    // could turn up by chance.
    EXPECT_GE(token.size(), 12);
    expectNowhere(token);
    // Drops the signed-in account, so that later tests do not keep one that belongs to a server
    // which ends with this test.
    KorvoAccount::resetForTests();
}

// Follows one set of files through listing, gathering, download, deletion and a change to a guest.
// The later counts depend on the earlier steps, so the order matters.
TEST_F(MaintenanceSshdTest, DownloadListShowsOwnFilesAndDeletesExactlyThem) {
    const QString korvo = server->homePath() + "/korvo";
    const QString photos = korvo + "/photos";
    QDir().mkpath(photos);
    // Two names differ just by a double blank, so squeezing blanks together anywhere would merge
    // them. The .cr2 file has alice's prefix but is not listed, and bob's file must survive the
    // deletion.
    for (const QString& name : {QStringLiteral("alice_two  spaces.fits"), QStringLiteral("alice_it's.fits"),
                                QStringLiteral("alice_ \"quoted\".ser"), QStringLiteral("bob_other.fits"),
                                QStringLiteral("alice_raw.cr2"), QStringLiteral("alice_two spaces.fits")})
        DeviceStage::write(photos + u'/' + name, "data");
    // Lies beside the photo folder and is moved into it when the list opens. It is not listed,
    // because its name begins with "QV_" and not with "alice_".
    DeviceStage::write(korvo + "/QV_alice_capture.fits", "12345");
    DeviceStage::write(korvo + "/settings.json", "{}");
    QDir().mkpath(photos + "/alice_folder.fits");
    // A link under alice's name to bob's file. It must be neither listed nor deleted, and bob's
    // file must stay too.
    QFile::link(photos + "/bob_other.fits", photos + "/alice_link.fits");
    const std::unique_ptr<DownloadListModel> opened = openAliceDownloads();
    DownloadListModel& model = *opened;
    const QStringList names = listedNames(model);
    EXPECT_EQ(names, (QStringList{"alice_ \"quoted\".ser", "alice_folder.fits", "alice_it's.fits",
                                  "alice_two  spaces.fits", "alice_two spaces.fits"}))
        << "the capture was gathered elsewhere: " << names.join('|').toStdString();
    EXPECT_TRUE(QFile::exists(photos + "/QV_alice_capture.fits")) << "top-level captures move into the photo folder";
    EXPECT_FALSE(QFile::exists(korvo + "/QV_alice_capture.fits"));

    // The download carries exactly the listed files, names as they are, and leaves no archive on the device.
    QDir(photos + "/alice_folder.fits").removeRecursively();
    runTask(model.refreshFileList(), 30000);
    // Remembers the archives that lie in /tmp already, so they are not counted as left behind by
    // this download.
    const QStringList archivesBefore = QDir("/tmp").entryList({"korvo_download_*.tar"}, QDir::Files);
    QTemporaryDir local;
    const QString archive = local.filePath("photos.tar");
    runTask(model.downloadAllFiles(archive), 30000);
    // Four, because the folder was one of the five entries listed before and is gone now.
    EXPECT_EQ(_status.texts().last(), QStringLiteral("Downloaded 4 photos to ") + archive)
        << _status.texts().join('\n').toStdString();
    QProcess tar;
    tar.start(QStringLiteral("tar"), {QStringLiteral("-tf"), archive});
    ASSERT_TRUE(tar.waitForFinished(30000));
    QStringList packed = QString::fromUtf8(tar.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    packed.sort();
    // The entries are bare names, without the path of the photo folder.
    EXPECT_EQ(packed, (QStringList{"alice_ \"quoted\".ser", "alice_it's.fits", "alice_two  spaces.fits",
                                   "alice_two spaces.fits"}));
    // Other tests' downloads share the folder: one of theirs goes once it is done, ours would stay.
    const auto leftOver = [&archivesBefore] {
        QStringList left = QDir("/tmp").entryList({"korvo_download_*.tar"}, QDir::Files);
        for (const QString& name : archivesBefore)
            left.removeAll(name);
        return left;
    };
    EXPECT_TRUE(waitUntil([&] { return leftOver().isEmpty(); }, 30000)) << leftOver().join(' ').toStdString();

    // Only regular files can go; the folder stays and the deletion says so.
    ASSERT_EQ(model.files().size(), 4);
    runTask(model.deleteAllFiles(), 30000);
    EXPECT_EQ(_status.texts().last(), QStringLiteral("Your photos were deleted"))
        << _status.texts().join('\n').toStdString();
    // The question names the number of photos and the prefix, so the user sees the extent before
    // agreeing.
    EXPECT_EQ(_dialogs->confirms.last().text,
              QStringLiteral("Are you sure you want to delete your 4 photos (alice_*)? Other people's files stay. This "
                             "action cannot be undone."));
    // QDir::System also returns links whose target is gone, so the link would be counted even if
    // bob's file had been lost.
    QStringList left = QDir(photos).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, (QStringList{"QV_alice_capture.fits", "alice_link.fits", "alice_raw.cr2", "bob_other.fits"}));
    EXPECT_TRUE(model.files().isEmpty());
    EXPECT_TRUE(QFile::exists(korvo + "/settings.json"));

    // Guests get nothing.
    _fake.accounts->user = QStringLiteral("guest_12");
    runTask(model.refreshFileList(), 30000);
    EXPECT_EQ(_status.texts().last(),
              QStringLiteral("Guests cannot list or delete photos. Sign in with your account first."));
}

// The link drops while the archive comes down: the download is said as failed, and nothing is
// left on this computer under the archive's name or any other.
TEST_F(MaintenanceSshdTest, ADownloadCutOffByADroppedLinkIsSaidAsFailedAndLeavesNoFile) {
    const QString photos = server->homePath() + "/korvo/photos";
    QDir().mkpath(photos);
    QFile big(photos + "/alice_big.fits");
    // Setting the size creates a sparse file: 192 << 20 is 201,326,592 bytes, made at once and
    // taking almost no disk space, yet long enough in transfer to be interrupted.
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(qint64(192) << 20));
    big.close();
    const std::unique_ptr<DownloadListModel> opened = openAliceDownloads();
    DownloadListModel& model = *opened;
    ASSERT_EQ(model.files().size(), 1);

    // The copy is under way once this process has written some megabytes of it.
    const auto written = [] {
        QFile file(QStringLiteral("/proc/self/io"));
        const QByteArray io = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        const qsizetype at = io.indexOf("wchar: ");
        return at < 0 ? qint64(0) : io.mid(at + 7, io.indexOf('\n', at) - at - 7).toLongLong();
    };
    QTemporaryDir local;
    const QString archive = local.filePath("photos.tar");
    bool copying = false;
    // The counter runs from the start of the process, so just the difference from here on counts
    // for the download.
    const qint64 before = written();
    // Started without waiting for it, unlike the runTask calls elsewhere, because the link has to
    // be dropped while it is running.
    const auto download = testing_support::startTask(model.downloadAllFiles(archive));
    ASSERT_TRUE(
        waitUntil([&] { return download->done || (copying = written() - before >= (qint64(16) << 20)); }, 60000));
    // The wait also ends when the download finishes early, and this flag tells the two apart. It
    // is set once 16 of the 192 MiB are written, so most of the file is still to come when the
    // sessions drop.
    ASSERT_TRUE(copying) << "the copy ended before the link could be dropped";
    server->dropSessions();
    // A dropped link has to end the task with an error; a download that kept waiting would fail
    // here after a minute.
    ASSERT_TRUE(waitUntil([&] { return download->done; }, 60000));
    ASSERT_FALSE(_status.texts().isEmpty());
    EXPECT_TRUE(_status.texts().last().startsWith(QStringLiteral("Failed to download files: ")))
        << _status.texts().join('\n').toStdString();
    EXPECT_FALSE(QFile::exists(archive));
    // Hidden files are included, so a partial copy kept under a dot name would be found too.
    EXPECT_TRUE(QDir(local.path()).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(local.path()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
    QFile::remove(photos + "/alice_big.fits");
}

// A name is the bytes the device holds: one with a line feed (the listing is NUL-separated) and
// one in Latin-1, not UTF-8, as a camera or a copy may write it, are listed readably, packed and
// deleted like any other, and Delete All no longer says the photos went while one stays.
TEST_F(MaintenanceSshdTest, PhotoNamesAreTheirBytesListedDownloadedAndDeleted) {
    // Keeps the name as the device stores it apart from the name the list shows, since the two
    // need not have the same bytes.
    struct Row {
        const char* what;
        QByteArray bytes;
        QString shown;
    };
    // In Latin-1 the byte E9 is é, but on its own it is not valid UTF-8. The list must show the
    // letter, while download and deletion still have to use the original byte.
    const Row rows[] = {
        {"a line feed", "alice_line\nfeed.fits", QStringLiteral("alice_line\nfeed.fits")},
        {"Latin-1", "alice_\xE9t\xE9.fits", QStringLiteral("alice_\u00E9t\u00E9.fits")},
    };
    // Kept as bytes, so a row's name can be appended without passing through QString, which would
    // turn the single byte E9 into the two bytes C3 A9 on the way to the file system.
    const QByteArray photos = (server->homePath() + "/korvo/photos").toUtf8();
    QDir().mkpath(QString::fromUtf8(photos));
    // The name's own bytes, as the device's file system holds them.
    const auto exists = [](const QByteArray& path) { return ::access(path.constData(), F_OK) == 0; };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QByteArray path = photos + '/' + row.bytes;
        // fopen takes the path as plain bytes, which is what allows a name that is not UTF-8 to be
        // created.
        FILE* file = std::fopen(path.constData(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("data", file);
        std::fclose(file);
        // Written in each round, because the round before deleted it. An ordinary photo beside the
        // odd one shows that the odd name does not disturb its neighbours.
        DeviceStage::write(QString::fromUtf8(photos) + "/alice_plain.fits", "data");
        const std::unique_ptr<DownloadListModel> opened = openAliceDownloads();
        DownloadListModel& model = *opened;
        QStringList expected{row.shown, QStringLiteral("alice_plain.fits")};
        // Sorted in the same way as listedNames(), since the place of the odd name differs from
        // row to row.
        expected.sort();
        EXPECT_EQ(listedNames(model), expected);

        QTemporaryDir local;
        const QString archive = local.filePath("photos.tar");
        runTask(model.downloadAllFiles(archive), 30000);
        EXPECT_EQ(_status.texts().last(), QStringLiteral("Downloaded 2 photos to ") + archive)
            << _status.texts().join('\n').toStdString();
        const QString unpacked = local.filePath("unpacked");
        QDir().mkpath(unpacked);
        ASSERT_EQ(
            QProcess::execute(QStringLiteral("tar"), {QStringLiteral("-xf"), archive, QStringLiteral("-C"), unpacked}),
            0);
        // The archive is unpacked and not just listed, because tar prints unusual characters in an
        // escaped form that could not be compared with the bytes.
        EXPECT_TRUE(exists(unpacked.toUtf8() + '/' + row.bytes));

        runTask(model.deleteAllFiles(), 30000);
        EXPECT_EQ(_status.texts().last(), QStringLiteral("Your photos were deleted"))
            << _status.texts().join('\n').toStdString();
        // Asks for the exact bytes, while the folder listing below shows that the plain photo is
        // gone as well.
        EXPECT_FALSE(exists(path));
        EXPECT_TRUE(QDir(QString::fromUtf8(photos)).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
        EXPECT_TRUE(model.files().isEmpty());
        // Closes the list before the next round opens a new one on the same folder.
        model.close();
    }
}

} // namespace
