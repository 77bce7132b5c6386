#include "platform/preferences.h"
#include "accounts/korvo_account.h"
#include "shell/observer_location.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

namespace {
QString korvoExecutable() { return QStringLiteral(KORVO_BINARY_DIR "/Korvo"); }

// The application's data folder in a temporary place, whose settings send every service request to
// a closed loopback port: the started application looks for a location and lists telescopes.
QProcessEnvironment offscreen(const QTemporaryDir& data) {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    Preferences settings(QDir(data.path()).filePath(QStringLiteral("Korvo/preferences.json")));
    const QString closed = QStringLiteral("http://127.0.0.1:9");
    settings.setString(ObserverLocation::serviceUrlKey(), closed);
    settings.setString(QString::fromLatin1(KorvoAccount::kServerUrlKey), closed);
    settings.flush();
    return env;
}
} // namespace

// The host starts the module, runs until asked to close, and exits with 0.
TEST(HostSmoke, StartsAndQuitsCleanly) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    QProcess korvo;
    korvo.setProcessEnvironment(offscreen(data));
    korvo.start(korvoExecutable(), {QStringLiteral("--ignored-argument")});
    ASSERT_TRUE(korvo.waitForStarted(10000));
    // Still running after start-up means the module loaded and the window is up.
    EXPECT_FALSE(korvo.waitForFinished(1500)) << korvo.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(korvo.processId()), SIGTERM);
    ASSERT_TRUE(korvo.waitForFinished(10000));
    EXPECT_EQ(korvo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(korvo.exitCode(), 0) << korvo.readAllStandardError().toStdString();
}

TEST(HostSmoke, ExitsWithOneWhenTheModuleIsMissing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString copy = dir.filePath(QStringLiteral("Korvo"));
    ASSERT_TRUE(QFile::copy(korvoExecutable(), copy));
    QFile::setPermissions(copy, QFile::ExeOwner | QFile::ReadOwner | QFile::WriteOwner);
    QProcess korvo;
    korvo.setProcessEnvironment(offscreen(dir));
    korvo.start(copy, {});
    ASSERT_TRUE(korvo.waitForFinished(10000));
    EXPECT_EQ(korvo.exitCode(), 1);
    EXPECT_TRUE(korvo.readAllStandardError().contains("cannot load the application module"));
}
