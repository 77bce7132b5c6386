#pragma once

// How an ephemeris page lays out its views.
enum class EphemerisDisplayMode { normal, geoAndData, altAzAndRiseSet };
