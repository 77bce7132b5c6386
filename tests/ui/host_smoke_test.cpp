#include "accounts/korvo_account.h"
#include "platform/preferences.h"
#include "shell/observer_location.h"
#include "support/build_paths.h"
#include "support/child_process.h"
#include "support/event_loop.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

namespace {
QString korvoExecutable() { return testing_support::buildPath(QStringLiteral("Korvo")); }

// The application's data folder in a temporary place, whose settings send every service request to
// serviceUrl on loopback (by default a closed port): the started application looks for a location
// and lists telescopes.
QProcessEnvironment offscreen(const QTemporaryDir& data, const QString& serviceUrl = QStringLiteral("http://127.0.0.1:9")) {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    Preferences settings(QDir(data.path()).filePath(QStringLiteral("Korvo/preferences.json")));
    settings.setString(ObserverLocation::serviceUrlKey(), serviceUrl);
    settings.setString(QString::fromLatin1(KorvoAccount::kServerUrlKey), serviceUrl);
    settings.flush();
    return env;
}
} // namespace

// The host starts the module, runs until asked to close, and exits with 0.
TEST(HostSmoke, StartsAndQuitsCleanly) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    QTcpServer services;
    ASSERT_TRUE(services.listen(QHostAddress::LocalHost));
    QProcess korvo;
    testing_support::endWithParent(korvo);
    korvo.setProcessEnvironment(offscreen(data, QStringLiteral("http://127.0.0.1:%1").arg(services.serverPort())));
    korvo.start(korvoExecutable(), {QStringLiteral("--ignored-argument")});
    ASSERT_TRUE(korvo.waitForStarted(10000));
    // Its first service request means the module loaded and the application runs its event loop.
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return services.hasPendingConnections() || korvo.state() != QProcess::Running; }, 20000));
    ASSERT_EQ(korvo.state(), QProcess::Running) << korvo.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(korvo.processId()), SIGTERM);
    ASSERT_TRUE(korvo.waitForFinished(10000));
    EXPECT_EQ(korvo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(korvo.exitCode(), 0) << korvo.readAllStandardError().toStdString();
}

// The first screen needs neither the camera preview's Qt Multimedia, the compass and level pages'
// Qt Sensors, the update's archive reader nor the SSH library: the application runs without them
// mapped until a camera, a sensor, an update or the maintenance connection asks for one. QtKeychain
// and the Secret Service's libraries it never maps: the keychain helper runs them.
TEST(HostSmoke, StartsWithoutTheLibrariesOnlyLaterScreensUse) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    QTcpServer services;
    ASSERT_TRUE(services.listen(QHostAddress::LocalHost));
    QProcess korvo;
    testing_support::endWithParent(korvo);
    korvo.setProcessEnvironment(offscreen(data, QStringLiteral("http://127.0.0.1:%1").arg(services.serverPort())));
    korvo.start(korvoExecutable(), {});
    ASSERT_TRUE(korvo.waitForStarted(10000));
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return services.hasPendingConnections() || korvo.state() != QProcess::Running; }, 20000));
    ASSERT_EQ(korvo.state(), QProcess::Running) << korvo.readAllStandardError().toStdString();
    QFile maps(QStringLiteral("/proc/%1/maps").arg(korvo.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_TRUE(mapped.contains("/app.so"));
    EXPECT_FALSE(mapped.contains("libQt6Multimedia")) << "Qt Multimedia is loaded at start-up";
    EXPECT_FALSE(mapped.contains("libarchive")) << "libarchive is loaded at start-up";
    EXPECT_FALSE(mapped.contains("libssh")) << "libssh is loaded at start-up";
    // With no saved account the services never sign anything.
    EXPECT_FALSE(mapped.contains("libsodium")) << "libsodium is loaded at start-up";
    EXPECT_FALSE(mapped.contains("camera_preview.so"));
    EXPECT_FALSE(mapped.contains("libQt6Sensors")) << "Qt Sensors is loaded at start-up";
    EXPECT_FALSE(mapped.contains("motion_sensors.so"));
    // Its services answer on loopback over plain http: nothing needs TLS.
    EXPECT_FALSE(mapped.contains("libssl")) << "OpenSSL is loaded for plain http";
    EXPECT_FALSE(mapped.contains("libqt6keychain")) << "QtKeychain is loaded into the application";
    EXPECT_FALSE(mapped.contains("libsecret")) << "the Secret Service's library is loaded into the application";
    ::kill(static_cast<pid_t>(korvo.processId()), SIGTERM);
    ASSERT_TRUE(korvo.waitForFinished(10000));
}

TEST(HostSmoke, ExitsWithOneWhenTheModuleIsMissing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString copy = dir.filePath(QStringLiteral("Korvo"));
    ASSERT_TRUE(QFile::copy(korvoExecutable(), copy));
    QFile::setPermissions(copy, QFile::ExeOwner | QFile::ReadOwner | QFile::WriteOwner);
    QProcess korvo;
    testing_support::endWithParent(korvo);
    korvo.setProcessEnvironment(offscreen(dir));
    korvo.start(copy, {});
    ASSERT_TRUE(korvo.waitForFinished(10000));
    EXPECT_EQ(korvo.exitCode(), 1);
    EXPECT_TRUE(korvo.readAllStandardError().contains("cannot load the application module"));
}
