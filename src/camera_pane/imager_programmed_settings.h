#pragma once

class VantrelState;

// The programmed auto-exposure's stored choices: the scene profile (0..7) and the guide
// watchdog with its bright-limb option, as the imager settings keep them.
class ImagerProgrammedSettings {
public:
    static constexpr char kProfileKey[] = "programmed_exposure_profile";
    static constexpr char kWatchdogGuideKey[] = "programmed_watchdog_guide";
    static constexpr char kWatchdogLimbKey[] = "programmed_watchdog_limb";

    // Reads the three into the device state; absent keys leave the state as it is.
    static void loadInto(VantrelState& state);
};
