#pragma once

#include <QString>

// The mode of the running capture as the intervalometer chose it: one exposure of 15 or 30 s, the
// astro sequence, a bulb series or a time-lapse; a mount-driven run is also paused or active.
enum class CaptureMode { none, fifteen, thirty, astro, bulb, timeLapse, paused, active };

// "none", "15", "30", "A", "B", "T", "Paused", "Active".
QString toText(CaptureMode mode);
