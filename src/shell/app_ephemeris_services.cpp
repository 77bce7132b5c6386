/*
 * Returns two pointers to process-wide objects; the sky is static so that its address stays valid
 * after the call.
 */
#include "shell/app_ephemeris_services.h"

#include "shell/celestial_positions_notifier.h"

EphemerisServices appEphemerisServices() {
    static const CoreEphemerisSky sky;
    return {&celestialPositionsNotifier(), &sky};
}
