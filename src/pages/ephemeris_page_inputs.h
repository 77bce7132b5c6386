#pragma once

#include "charts/chart_inputs.h"
#include "charts/ephemeris_info.h"
#include "planner/ephemeris_screen_state.h"

#include <optional>

class TelescopeConeAnimation;

// What an ephemeris page hands its views, read from its state on each build. The Sun's and the
// Moon's numbers the page lacks go to the charts as 0 (the semi-diameters as 0.25 and 0.266);
// the other bodies' values, the times and the lists go as they are, absent ones as none.

// The main display: geocentric with the cone, equatorial or horizontal by the view set; with the
// Sun or the Moon tracked, the Sun-Moon elongation event too.
ChartInputs ephemerisMainDisplayInputs(EphemerisScreenState& state, TelescopeConeAnimation* cone);
// The close-up of the tracked object's rise or set; with the Sun or the Moon tracked, its
// companion's place at that event.
ChartInputs ephemerisRiseSetInputs(EphemerisScreenState& state);

// The data card's heading: "HOME" for home or nothing, "SUN", "STAR", "DSO", none for the Moon,
// the Earth's and the planets' names in capitals.
std::optional<QString> ephemerisDataCardLabel(TrackedObject object);
// The data card's values; its previews go to the page's home preview.
EphemerisInfoInputs ephemerisDataCardInputs(EphemerisScreenState& state);
