#include "support/close_request_recorder.h"

#include <QApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

// Every test executable runs one QApplication on the offscreen platform.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Anything that still reaches a per-user folder lands in a test location, never the user's own.
    QStandardPaths::setTestModeEnabled(true);
    // No test may end its own process by asking the application to close.
    CloseRequestRecorder closeRequests;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
