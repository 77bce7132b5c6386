#!/usr/bin/env python3
"""Writes reference Moon rises, transits and sets, and new and full moons, for the planner tests.

    python3 tools/gen_moon_events_reference.py > tests/planner/moon_events_reference.h

The times come from the Swiss Ephemeris (Debian packages swetest and swe-basic-data, lunar file
semo_18.se1, a compression of JPL DE431), independently of the application's own series.

Rise and set: swetest gives the Moon's topocentric apparent altitude (no refraction) and its
topocentric distance at an instant of UT; the Moon rises or sets when the upper limb stands at the
standard altitude, that is when the centre's altitude crosses -0.5667 degrees (refraction at the
horizon) minus the Moon's semi-diameter (its radius 1737.4 km seen from its topocentric distance).
Upper transit: the topocentric azimuth crosses the south point (north at a southern site, where
the Moon culminates in the north). Both are found by bisection to 0.01 s between samples 5
minutes apart.

New and full moon: the instants at which the geocentric apparent longitude of the Moon minus that
of the Sun crosses 0 and 180 degrees, by bisection to 0.01 s.
"""
import math
import subprocess
import sys

# Bisection to 0.01 s, shared with the planets' generator in this folder.
from gen_rise_set_reference import bisect

# Latitude, longitude east, span start (Julian date of 0h UT), days. The spans fall in the years
# of the major lunar standstill, when the Moon's declination reaches 28.5 degrees: at 69.6 N it
# stays up or stays down for days, and at 52.5 N its rise and set come hours apart from day to day.
SITES = [
    (52.5, 13.4, 2460676.5, 35),   # 2025 Jan 1
    (69.6, 18.9, 2460676.5, 35),   # 2025 Jan 1
    (69.6, 18.9, 2460857.5, 35),   # 2025 Jul 1
    (0.0, 32.6, 2460767.5, 35),    # 2025 Apr 2
    (-33.9, 151.2, 2460767.5, 35), # 2025 Apr 2
]
PHASE_SPAN = (2460676.5, 2460676.5 + 120)
STANDARD_ALTITUDE = -0.5667
MOON_RADIUS_KM = 1737.4
STEP_MINUTES = 5


def run(args):
    return subprocess.run(["swetest"] + args, check=True, capture_output=True, text=True).stdout


def horizon(latitude, longitude, jd, count=1):
    """[(limb altitude above the standard altitude, azimuth from south through west)]."""
    out = run(["-p1", f"-bj{jd:.10f}", "-ut", f"-topo{longitude},{latitude},0", f"-geopos{longitude},{latitude},0",
               "-fhiw", "-head", f"-n{count}", f"-s{STEP_MINUTES}m"])
    rows = [line.split() for line in out.splitlines() if line.strip()]
    if len(rows) != count:
        raise SystemExit(f"swetest gave {len(rows)} rows for {count}: {out!r}")
    result = []
    for altitude, azimuth, distance in rows:
        semi_diameter = math.degrees(math.asin(MOON_RADIUS_KM / float(distance)))
        result.append((float(altitude) + semi_diameter - STANDARD_ALTITUDE, float(azimuth)))
    return result


def transit_side(azimuth, southern):
    """-1 before the culmination, 1 after it; None on the other half of the sky."""
    if southern:
        # The Moon passes the north point westward, its azimuth from south falling: mirrored, it
        # passes the south point with the azimuth rising, as in the north.
        azimuth = (180 - azimuth) % 360
    if 90 < azimuth < 270:
        return None
    return -1 if azimuth >= 270 else 1


def moon_events(latitude, longitude, start, days):
    step = STEP_MINUTES / 1440
    count = int(days / step) + 1
    samples = horizon(latitude, longitude, start, count)
    southern = latitude < 0
    limb = lambda t: horizon(latitude, longitude, t)[0][0]
    side = lambda t: transit_side(horizon(latitude, longitude, t)[0][1], southern) or 1
    found = []
    for i in range(count - 1):
        t0, t1 = start + i * step, start + (i + 1) * step
        (a0, z0), (a1, z1) = samples[i], samples[i + 1]
        if a0 < 0 <= a1:
            found.append(("rise", bisect(limb, t0, t1, a0)))
        elif a0 >= 0 > a1:
            found.append(("set", bisect(limb, t0, t1, a0)))
        if transit_side(z0, southern) == -1 and transit_side(z1, southern) == 1:
            found.append(("transit", bisect(side, t0, t1, -1)))
    return found


def elongation(jd):
    """The Moon's apparent longitude minus the Sun's, degrees in [-180, 180)."""
    out = run(["-p01", f"-bj{jd:.10f}", "-ut", "-fl", "-head"])
    sun, moon = (float(v) for v in out.split())
    return (moon - sun + 180) % 360 - 180


def phases(start, end):
    found = []
    step = 0.25
    t = start
    previous = elongation(t)
    while t < end:
        following = elongation(t + step)
        # New moon: the difference goes from negative to positive through 0.
        if previous < 0 <= following and following - previous < 90:
            found.append(("new", bisect(elongation, t, t + step, previous)))
        # Full moon: it goes from just under 180 to just over -180.
        if previous > 90 and following < -90:
            shifted = lambda x: (elongation(x) + 360) % 360 - 180
            found.append(("full", bisect(shifted, t, t + step, shifted(t))))
        t, previous = t + step, following
    return found


def main():
    print("#pragma once")
    print()
    print("// Generated by tools/gen_moon_events_reference.py from the Swiss Ephemeris (swetest, file")
    print("// semo_18.se1 from JPL DE431). Do not edit: run the generator again.")
    print("//")
    print("// Moon events: topocentric rise and set of the upper limb at the standard altitude -0.5667")
    print("// degrees, and upper transit; new and full moons: the geocentric apparent longitudes of the")
    print("// Moon and the Sun equal or 180 degrees apart. Julian dates of UT to 0.01 s.")
    print()
    print("struct MoonEventSpan {")
    print("    double latitude, longitude;")
    print("    double start; // Julian date of 0h UT")
    print("    int days;")
    print("};")
    print()
    print("struct MoonEventReference {")
    print("    int span; // index into kMoonEventSpans")
    print("    const char* kind; // rise, transit or set")
    print("    double jd;")
    print("};")
    print()
    print("struct MoonPhaseReference {")
    print("    const char* kind; // new or full")
    print("    double jd;")
    print("};")
    print()
    print("inline constexpr MoonEventSpan kMoonEventSpans[] = {")
    for latitude, longitude, start, days in SITES:
        print(f"    {{{latitude}, {longitude}, {start}, {days}}},")
    print("};")
    print()
    print("inline constexpr MoonEventReference kMoonEventReference[] = {")
    for index, (latitude, longitude, start, days) in enumerate(SITES):
        for kind, jd in moon_events(latitude, longitude, start, days):
            print(f'    {{{index}, "{kind}", {jd:.7f}}},')
        sys.stderr.write(f"moon events {latitude} {start}\n")
    print("};")
    print()
    print(f"inline constexpr double kMoonPhaseSpanStart = {PHASE_SPAN[0]};")
    print(f"inline constexpr double kMoonPhaseSpanEnd = {PHASE_SPAN[1]};")
    print("inline constexpr MoonPhaseReference kMoonPhaseReference[] = {")
    for kind, jd in phases(*PHASE_SPAN):
        print(f'    {{"{kind}", {jd:.7f}}},')
    print("};")


if __name__ == "__main__":
    main()
