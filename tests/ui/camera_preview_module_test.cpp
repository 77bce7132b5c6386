#include "pages/qt_camera_preview.h"
#include "platform/app_modules.h"
#include "platform/debug_log.h"
#include "support/build_paths.h"
#include "support/log_lines.h"
#include "support/task_runner.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Points the module folder somewhere for one test and back to the default afterwards.
class CameraPreviewModuleTest : public ::testing::Test {
protected:
    void SetUp() override { resetDebugLogForTests(); }
    void TearDown() override { AppModules::setFolder({}); }
};

QString thrownBy(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

bool processMaps(const char* library) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

} // namespace

// A data folder without the module: no cameras, and opening one or its torch says what is missing,
// once in the debug log and in every error.
TEST_F(CameraPreviewModuleTest, WithoutTheModuleThereIsNoCameraAndOpeningSaysWhy) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    AppModules::setFolder(empty.path());
    const std::shared_ptr<CameraPreview> preview = qtCameraPreview();

    EXPECT_TRUE(preview->cameras().isEmpty());
    const QString opening = thrownBy([&] { testing_support::runTask(preview->open(CameraDescription{})); });
    EXPECT_TRUE(opening.contains(QStringLiteral("camera_preview.so"))) << opening.toStdString();
    EXPECT_TRUE(opening.contains(QStringLiteral("cannot be loaded"))) << opening.toStdString();
    EXPECT_EQ(thrownBy([&] { preview->setTorch(true); }), opening);
    preview->release();
    EXPECT_EQ(loggedLines(QStringLiteral("CameraPreview:")).size(), 1);
}

// The built module beside the app module: it loads, lists the machine's cameras and reports an
// unknown camera through the open task, across the module boundary.
TEST_F(CameraPreviewModuleTest, TheBuiltModuleLoadsOnFirstUseAndAnswers) {
    AppModules::setFolder(testing_support::buildPath(QStringLiteral("data")));
    const std::shared_ptr<CameraPreview> preview = qtCameraPreview();
    const QList<CameraDescription> cameras = preview->cameras();
    EXPECT_TRUE(processMaps("libQt6Multimedia"));
    CameraDescription unknown;
    unknown.id = QStringLiteral("no such camera");
    for (const CameraDescription& camera : cameras)
        ASSERT_NE(camera.id, unknown.id);
    EXPECT_EQ(thrownBy([&] { testing_support::runTask(preview->open(unknown)); }), QStringLiteral("camera not found"));
    EXPECT_EQ(thrownBy([&] { preview->setTorch(true); }), QStringLiteral("no torch"));
    preview->release();
    EXPECT_TRUE(loggedLines(QStringLiteral("CameraPreview:")).isEmpty());
}
