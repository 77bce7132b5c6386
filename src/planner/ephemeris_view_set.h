#pragma once

// The views an ephemeris page shows in its main area: the geocentric view with the data card, or
// one of the two close-up charts of the tracked object's rise or set.
enum class EphemerisViewSet { geocentricInfo, horizontalRiseSet, equatorialRiseSet };
