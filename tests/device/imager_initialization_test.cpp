/*
 * Checks when a camera saved in the preferences is put back into a device state and when it is
 * refused. Each test opens its own temporary store and its own state, fills the store by key or
 * through the service's save calls, runs a restore task to its end and reads the state afterwards.
 * The service is one shared instance, so what a restore finds depends on the store.
 */
#include "device/imager_initialization_service.h"

#include "device/vantrel_state.h"
#include "support/log_lines.h"
#include "support/task_runner.h"
#include "support/temporary_preferences.h"

#include <gtest/gtest.h>

TEST(ImagerInitializationService, RestoresTheSavedCameraWithDefaultsForMissingFields) {
    TemporaryPreferences prefs;
    ImagerInitializationService& service = ImagerInitializationService::instance();
    VantrelState state;
    EXPECT_FALSE(testing_support::runTask(service.restoreCCDInfoFromPreferences(&state)));

    // An id and a name are enough for a restore; the fields without a key take the defaults
    // checked below, such as a bit depth of 12.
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

    // The CCD keys saved above do not count here: the DSLR names have their own key, still unset.
    EXPECT_FALSE(testing_support::runTask(service.restoreDSLRInfoFromPreferences(&state)));
    const QStringList names{QString("Canon EOS 6D")};
    testing_support::runTask(service.saveDSLRInfoToPreferences(names));
    EXPECT_TRUE(testing_support::runTask(service.restoreDSLRInfoFromPreferences(&state)));
}

TEST(ImagerInitializationService, IncompleteOrMistypedSavedCameraLeavesTheDeviceStateAlone) {
    TemporaryPreferences prefs;
    // The line counts below are exact, so they need an empty log to start from.
    resetDebugLogForTests();
    ImagerInitializationService& service = ImagerInitializationService::instance();
    VantrelState state;
    prefs.store().setInt("ccd_camera_id", 3);
    EXPECT_FALSE(testing_support::runTask(service.restoreCCDInfoFromPreferences(&state)));
    EXPECT_EQ(loggedLines("No saved CCD camera info found").size(), 1);

    prefs.store().setString("ccd_camera_name", "ASI533MC");
    // The id and name are complete by now, so text in a number field is the one reason left to
    // refuse, and the state must not be left half filled.
    prefs.store().setString("ccd_camera_bit_depth", "fourteen");
    EXPECT_FALSE(testing_support::runTask(service.restoreCCDInfoFromPreferences(&state)));
    EXPECT_EQ(loggedLines("Error restoring CCD camera info: ").size(), 1);
    EXPECT_TRUE(state.ccdCameras().isEmpty());
    EXPECT_FALSE(state.currentCCDId().has_value());
    EXPECT_FALSE(state.ccdInitialized());

    // Cameras the device already listed stay; only the current id and the flag change.
    prefs.store().setInt("ccd_camera_bit_depth", 14);
    // The listed id 0 differs from the saved 3, so afterwards the current id names a camera that
    // is not in the list.
    ASICameraInfo listed;
    listed.id = 0;
    listed.name = "ASI120MM";
    state.updateCCDCameras({listed});
    EXPECT_TRUE(testing_support::runTask(service.restoreCCDInfoFromPreferences(&state)));
    ASSERT_EQ(state.ccdCameras().size(), 1);
    EXPECT_EQ(state.ccdCameras()[0].name, "ASI120MM");
    EXPECT_EQ(state.currentCCDId(), 3);
    EXPECT_TRUE(state.ccdInitialized());
    EXPECT_EQ(loggedLines("✓ CCD marked as initialized").size(), 1);

    // An empty list counts as nothing saved and logs no error; only the wrong type below does,
    // hence one line for two refusals.
    prefs.store().setStringList("dslr_camera_names", {});
    EXPECT_FALSE(testing_support::runTask(service.restoreDSLRInfoFromPreferences(&state)));
    prefs.store().setBool("dslr_camera_names", true);
    EXPECT_FALSE(testing_support::runTask(service.restoreDSLRInfoFromPreferences(&state)));
    EXPECT_EQ(loggedLines("Error restoring DSLR names: ").size(), 1);
    EXPECT_TRUE(state.availableDSLRs().isEmpty());
}

TEST(ImagerInitializationService, SavedCameraComesBackWhole) {
    TemporaryPreferences prefs;
    ImagerInitializationService& service = ImagerInitializationService::instance();
    const ASICameraInfo camera{7, "ASI2600MC Pro", 6248, 4176, true, false, true, true, 3, 16, false};
    testing_support::runTask(service.saveCameraInfoToPreferences(camera));
    EXPECT_EQ(prefs.store().typeOf("ccd_camera_is_cooled"), PreferenceType::Bool);
    EXPECT_EQ(prefs.store().typeOf("ccd_camera_bit_depth"), PreferenceType::Int);
    // A fresh state, so the camera can only have come through the store.
    VantrelState state;
    ASSERT_TRUE(testing_support::runTask(service.restoreCCDInfoFromPreferences(&state)));
    ASSERT_EQ(state.ccdCameras().size(), 1);
    EXPECT_EQ(state.ccdCameras()[0], camera);
    EXPECT_EQ(state.currentCCDInfo(), camera);
}
