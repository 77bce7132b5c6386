#pragma once

#include "planner/ephemeris_screen_state.h"

// The ephemeris page's services in the application: the process-wide snapshot notifier of the
// shell and the astronomy core's Sun and Moon. Every ephemeris page state is built with these.
EphemerisServices appEphemerisServices();
