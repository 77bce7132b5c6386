/*
 * Starts the built application on a virtual X display under a real window manager and checks that
 * its frame and title bar lie on the screen. Three processes start in order, each needing the one
 * before: the X server, whose display number goes into the environment of the others, the window
 * manager, then the application. The X tools are then polled until the window is viewable and
 * framed, and its position is worked out from the client area and the frame widths.
 */
#include "support/build_paths.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

// A process of the test's that ends with it, whatever the test's outcome.
struct OwnedProcess {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    // Asks first and kills after 5 s. The wait after the kill lets the process end before its
    // QProcess is destroyed.
    ~OwnedProcess() {
        if (process->state() == QProcess::NotRunning) return;
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
};

// Runs a tool to its end and returns its standard output, whatever its exit code. A tool that
// can't start or takes over 10 s gives an empty string, which the polling callers read as "not
// there yet".
QString run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The frame fields are thicknesses outside the client area, in the order the property lists them:
// placementOf() fills the struct by position, so the order of the fields matters.
struct Placement {
    int clientX = 0, clientY = 0, width = 0, height = 0;
    int frameLeft = 0, frameRight = 0, frameTop = 0, frameBottom = 0;
};

// The main window's client area as the X server has it, and the frame the window manager drew
// round it (_NET_FRAME_EXTENTS), once the window is mapped and framed.
std::optional<Placement> placementOf(const QProcessEnvironment& environment) {
    // Matches a tree line such as 0x1c00007 "Korvo": (...) and captures the id. The title must be
    // exactly Korvo.
    static const QRegularExpression window(QStringLiteral("^\\s*(0x[0-9a-f]+) \"Korvo\": \\("),
                                           QRegularExpression::MultilineOption);
    const QString tree =
        run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}, environment);
    QString id;
    for (auto it = window.globalMatch(tree); it.hasNext();)
        id = it.next().captured(1);
    if (id.isEmpty()) return std::nullopt;
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}, environment);
    // A window that exists but isn't mapped yet counts as not placed, so the caller tries again.
    if (!info.contains(QStringLiteral("IsViewable"))) return std::nullopt;
    const QString extents =
        run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")}, environment);
    // Until the window manager has set the property, xprop prints no four numbers and the match
    // fails.
    static const QRegularExpression frame(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"));
    const QRegularExpressionMatch f = frame.match(extents);
    if (!f.hasMatch()) return std::nullopt;
    // The sign is allowed for since a window can lie left of or above the screen's origin. Case
    // matters: "Width" must not match the "Border width" line.
    auto field = [&info](const char* name) {
        const QRegularExpression re(QString::fromLatin1(name) + QStringLiteral(":\\s+(-?\\d+)"));
        return re.match(info).captured(1).toInt();
    };
    return Placement{
        field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),        field("Height"),
        f.captured(1).toInt(),          f.captured(2).toInt(),          f.captured(3).toInt(), f.captured(4).toInt()};
}

// The application's main window under a real window manager: its frame, title bar included, lies
// on the screen, so the window can be moved and closed from its bar.
TEST(WindowManagerTest, MainWindowsFrameAndTitleBarLieOnTheScreen) {
    for (const char* tool : {"Xvfb", "openbox", "xwininfo", "xprop"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";

    OwnedProcess server;
    // With -displayfd the server picks a free display itself and writes its number to standard
    // output, so no fixed number can collide with a display in use.
    server.process->start(QStringLiteral("Xvfb"),
                          {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                           QStringLiteral("0"), QStringLiteral("1600x900x24"), QStringLiteral("-nolisten"),
                           QStringLiteral("tcp")});
    ASSERT_TRUE(server.process->waitForStarted(10000));
    QByteArray number;
    // The number may arrive in pieces; the new line marks its end.
    while (!number.contains('\n') && server.process->waitForReadyRead(10000))
        number += server.process->readAllStandardOutput();
    ASSERT_TRUE(number.contains('\n')) << "Xvfb gave no display";

    // Declared before the window manager and the application, so it is removed only after both
    // have been stopped.
    const QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // "99\n" from the server becomes ":99".
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(number.trimmed()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    // Keeps the processes off the session bus of whoever runs the test.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

    OwnedProcess windowManager;
    windowManager.process->setProcessEnvironment(environment);
    windowManager.process->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    ASSERT_TRUE(windowManager.process->waitForStarted(10000));
    // The window manager owns the screen once it has set its check window on the root.
    const auto managerDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The application starts after this wait so that its window meets a manager ready to frame it.
    while (!run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")},
                environment)
                .contains(QStringLiteral("window id")) &&
           std::chrono::steady_clock::now() < managerDeadline)
        QThread::msleep(100);

    OwnedProcess application;
    application.process->setProcessEnvironment(environment);
    application.process->setProcessChannelMode(QProcess::MergedChannels);
    application.process->start(testing_support::buildPath(QStringLiteral("Korvo")), {});
    ASSERT_TRUE(application.process->waitForStarted(10000));

    std::optional<Placement> placed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // An application that exits ends the wait early instead of using up the 60 s.
    while (!(placed = placementOf(environment)) && std::chrono::steady_clock::now() < deadline &&
           application.process->state() == QProcess::Running)
        QThread::msleep(200);
    ASSERT_TRUE(placed) << "the main window was never mapped and framed: "
                        << application.process->readAll().toStdString();

    // A client area at (160, 112), 1280 wide, with a frame of 1 left and right and 22 on top, puts
    // the frame at (159, 90) and its right edge at 1441.
    const int frameX = placed->clientX - placed->frameLeft, frameY = placed->clientY - placed->frameTop;
    const int frameRight = placed->clientX + placed->width + placed->frameRight;
    EXPECT_GT(placed->frameTop, 0) << "the window manager drew no title bar";
    EXPECT_GE(frameX, 0) << "frame at x " << frameX;
    EXPECT_GE(frameY, 0) << "title bar above the screen's top: frame at y " << frameY;
    EXPECT_LE(frameRight, 1600);
    // Only the title bar's lower edge has to fit the height; the window's bottom may reach past
    // it.
    EXPECT_LE(frameY + placed->frameTop, 900);
}

} // namespace
