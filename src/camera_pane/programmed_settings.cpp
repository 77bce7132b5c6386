/*
 * Keeps the programmed exposure choices in step between the device state and the preference store:
 * loading goes from store to state, and each change goes to both.
 */
#include "camera_pane/programmed_settings.h"

#include "device/vantrel_state.h"
#include "platform/preferences.h"

namespace programmed_settings {

// The position in the list is the profile number, and the list's length is the upper bound for
// loading and selecting, so the order must not change.
QStringList profileNames() {
    return {QStringLiteral("Off"),       QStringLiteral("Crescent"),    QStringLiteral("Full Moon"),
            QStringLiteral("Lunar Ecl."), QStringLiteral("Solar"),       QStringLiteral("Solar Ecl."),
            QStringLiteral("Conjunction"), QStringLiteral("Planet")};
}

void loadInto(VantrelState& state) {
    const Preferences& prefs = Preferences::instance();
    const std::optional<qint64> profile = prefs.getInt(QString::fromLatin1(kProfileKey)).value;
    // Checked before narrowing to int, so a huge stored number cannot wrap into the valid range.
    if (profile && *profile >= 0 && *profile < profileNames().size()) state.updateProgrammedSettings(int(*profile));
    const std::optional<bool> guide = prefs.getBool(QString::fromLatin1(kWatchdogGuideKey)).value;
    const std::optional<bool> limb = prefs.getBool(QString::fromLatin1(kWatchdogLimbKey)).value;
    // One stored flag is enough; the missing one is passed on empty and leaves its switch alone.
    if (guide || limb) state.updateWatchdogGuide(guide, limb);
}

void selectProfile(VantrelState& state, int profile) {
    // A number out of range changes neither the state nor the store.
    if (profile < 0 || profile >= profileNames().size()) return;
    state.updateProgrammedSettings(profile);
    Preferences::instance().setInt(QString::fromLatin1(kProfileKey), profile);
}

void setWatchdogFlags(VantrelState& state, bool guide, bool limb) {
    state.updateWatchdogGuide(guide, limb);
    Preferences::instance().setBool(QString::fromLatin1(kWatchdogGuideKey), guide);
    Preferences::instance().setBool(QString::fromLatin1(kWatchdogLimbKey), limb);
}

} // namespace programmed_settings
