#include "platform/assets.h"
#include "ssh/ssh_session.h"
#include "support/close_request_recorder.h"

#include <QStandardPaths>
#include <gtest/gtest.h>
#ifdef KORVO_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

// Every test executable runs one application object on the offscreen platform.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TestApplication application(argc, argv);
    AssetReader::registerBuiltIn();
    // Anything that still reaches a per-user folder lands in a test location, never the user's own.
    QStandardPaths::setTestModeEnabled(true);
    // No test may end its own process by asking the application to close.
    CloseRequestRecorder closeRequests;
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // SSH workers a test closed may still be ending their blocking call; the process's exit
    // handlers would tear libssh down under them.
    SshSession::waitForWorkerThreads(30000);
    return result;
}
