#include "device/imager_initialization_service.h"

#include "device/vantrel_state.h"
#include "support/task_runner.h"
#include "support/temporary_preferences.h"

#include <gtest/gtest.h>

TEST(ImagerInitializationService, RestoresTheSavedCameraWithDefaultsForMissingFields) {
    TemporaryPreferences prefs;
    ImagerInitializationService& service = ImagerInitializationService::instance();
    VantrelState state;
    EXPECT_FALSE(testing_support::runTask(service.restoreCCDInfoFromPreferences(&state)));

    prefs.store().setInt("ccd_camera_id", 3);
    prefs.store().setString("ccd_camera_name", "ASI533MC");
    ASSERT_TRUE(testing_support::runTask(service.restoreCCDInfoFromPreferences(&state)));
    ASSERT_EQ(state.ccdCameras().size(), 1);
    const ASICameraInfo camera = state.ccdCameras()[0];
    EXPECT_EQ(camera.id, 3);
    EXPECT_EQ(camera.elecPerADU, 1);
    EXPECT_EQ(camera.bitDepth, 12);
    EXPECT_FALSE(camera.isColor);
    EXPECT_TRUE(state.ccdInitialized());

    EXPECT_FALSE(testing_support::runTask(service.restoreDSLRInfoFromPreferences(&state)));
    const QStringList names{QString("Canon EOS 6D")};
    testing_support::runTask(service.saveDSLRInfoToPreferences(names));
    EXPECT_TRUE(testing_support::runTask(service.restoreDSLRInfoFromPreferences(&state)));
}
