#pragma once

#include <QString>
#include <QStringList>

#include <array>

class VantrelState;

// The programmed auto-exposure settings as the imager settings keep them: the scene profile, the
// guide watchdog and its limb option, and the three limits the watchdog reads when it is armed.
namespace programmed_settings {

inline constexpr char kProfileKey[] = "imager_programmed_profile";
inline constexpr char kWatchdogGuideKey[] = "imager_watchdog_guide";
inline constexpr char kWatchdogLimbKey[] = "imager_watchdog_limb";
inline constexpr char kMaxGainKey[] = "ccd_auto_exp_max_gain";
inline constexpr char kMaxExposureKey[] = "ccd_auto_max_exp_ms"; // microseconds, the name notwithstanding
inline constexpr char kTargetBrightnessKey[] = "ccd_auto_exp_target_brightness";

inline constexpr int kDefaultMaxGain = 50;
inline constexpr int kDefaultMaxExposureUs = 500000;
inline constexpr int kDefaultTargetBrightness = 160;

// The scene profiles 0 "Off" to 7 "Planet".
QStringList profileNames();
// The chips each limit offers.
inline constexpr std::array<int, 4> kMaxGainChips{50, 100, 200, 400};
inline constexpr std::array<int, 4> kMaxExposureChipsUs{100000, 250000, 500000, 1000000};
inline constexpr std::array<int, 4> kTargetBrightnessChips{120, 140, 160, 180};

// Reads the profile and the two watchdog flags from the preference store into the state; a stored
// value of another type, or a profile outside 0..7, leaves that figure as it was.
void loadInto(VantrelState& state);
// Stores a profile into the state and the preference store.
void selectProfile(VantrelState& state, int profile);
// Stores the guide watchdog and its limb option into the state and the preference store.
void setWatchdogFlags(VantrelState& state, bool guide, bool limb);

} // namespace programmed_settings
