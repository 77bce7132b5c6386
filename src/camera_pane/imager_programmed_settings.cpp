/*
 * Carries the stored exposure profile and watchdog choices from the preferences into the device
 * state.
 */
#include "camera_pane/imager_programmed_settings.h"

#include "device/vantrel_state.h"
#include "platform/preferences.h"

void ImagerProgrammedSettings::loadInto(VantrelState& state) {
    const Preferences& prefs = Preferences::instance();
    if (const std::optional<qint64> profile = prefs.getInt(QString::fromLatin1(kProfileKey)).value)
        state.updateProgrammedSettings(int(*profile));
    const std::optional<bool> guide = prefs.getBool(QString::fromLatin1(kWatchdogGuideKey)).value;
    const std::optional<bool> limb = prefs.getBool(QString::fromLatin1(kWatchdogLimbKey)).value;
    // One stored key is enough for the update; the other goes along as an empty optional.
    if (guide || limb) state.updateWatchdogGuide(guide, limb);
}
