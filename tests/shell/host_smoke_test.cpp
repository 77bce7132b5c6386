/*
 * Runs the built Korvo program as a child process and judges it from outside, by its exit status
 * and error output. One test starts it where it was built and asks it to quit; the other starts a
 * lone copy from an empty folder.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

namespace {
QString korvoExecutable() { return QStringLiteral(KORVO_BINARY_DIR "/Korvo"); }

// Qt's offscreen platform lets the program open windows on a machine without a display.
QProcessEnvironment offscreen() {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}
} // namespace

// The host starts the module, runs until asked to close, and exits with 0.
TEST(HostSmoke, StartsAndQuitsCleanly) {
    QProcess korvo;
    korvo.setProcessEnvironment(offscreen());
    korvo.start(korvoExecutable(), {QStringLiteral("--ignored-argument")});
    ASSERT_TRUE(korvo.waitForStarted(10000));
    // Still running after start-up means the module loaded and the window is up.
    EXPECT_FALSE(korvo.waitForFinished(1500)) << korvo.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(korvo.processId()), SIGTERM);
    ASSERT_TRUE(korvo.waitForFinished(10000));
    // An unhandled SIGTERM would be reported as CrashExit, so a normal exit shows that the program
    // caught the signal and shut down itself.
    EXPECT_EQ(korvo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(korvo.exitCode(), 0) << korvo.readAllStandardError().toStdString();
}

TEST(HostSmoke, ExitsWithOneWhenTheModuleIsMissing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The executable is copied alone, so nothing that normally lies beside it can be found there.
    const QString copy = dir.filePath(QStringLiteral("Korvo"));
    ASSERT_TRUE(QFile::copy(korvoExecutable(), copy));
    QFile::setPermissions(copy, QFile::ExeOwner | QFile::ReadOwner | QFile::WriteOwner);
    QProcess korvo;
    korvo.setProcessEnvironment(offscreen());
    korvo.start(copy, {});
    ASSERT_TRUE(korvo.waitForFinished(10000));
    EXPECT_EQ(korvo.exitCode(), 1);
    EXPECT_TRUE(korvo.readAllStandardError().contains("cannot load the application module"));
}
