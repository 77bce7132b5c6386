#!/usr/bin/env python3
"""Writes reference instants for the planner's event searches.

    python3 tools/gen_event_search_reference.py > tests/planner/event_search_reference.h

Everything comes from the Swiss Ephemeris (Debian packages swetest and swe-basic-data),
independently of the application's own Sun, Moon and planets:
- every third new and full moon of 2024 to 2030: the instants at which the apparent geocentric ecliptic
  longitudes of date of the Moon and the Sun differ by 0 or 180 degrees, by bisection to 0.01 s;
- the lunar eclipses of 2024 to 2030: maximum from swetest -lunecl, and the penumbral contacts
  by the planner's definition of the penumbra (the Moon's disc touching a shadow of radius
  1.02 x (Moon's parallax + Sun's parallax + Sun's semi-diameter), Chauvenet's enlargement; the
  Swiss Ephemeris enlarges by Danjon's rule, which gives contacts a few minutes inside these),
  from swetest's apparent places and distances, by bisection to 0.1 s;
- the solar eclipses of 2024 to 2030 seen from three sites (swetest -solecl -local): local maximum
  and, where swetest gives them, the first and last contacts.
The conjunctions' reference is computed in the test itself, with the Swiss Ephemeris library.
"""
import math
import subprocess

SITES = [(10.0, 50.0, 200.0), (-100.0, 35.0, 300.0), (139.7, 35.7, 40.0)]
JD_2024 = 2460310.5
JD_2031 = 2462867.5


def swetest(*args):
    return subprocess.run(["swetest", *args], check=True, capture_output=True, text=True).stdout


def longitudes(jd):
    out = swetest("-p01", f"-bj{jd:.10f}", "-ut", "-fl", "-head")
    values = [float(line.split()[0]) for line in out.splitlines() if line.strip()]
    if len(values) != 2:
        raise SystemExit(f"swetest gave {out!r}")
    return values


def phase_offset(jd, full):
    sun, moon = longitudes(jd)
    target = 180.0 if full else 0.0
    return (moon - sun - target + 180.0) % 360.0 - 180.0


def syzygies(full):
    # Quarter-day samples in one run, then bisection near each crossing.
    count = int((JD_2031 - JD_2024) / 0.25) + 1
    out = swetest("-p01", f"-bj{JD_2024:.10f}", f"-n{count}", "-s0.25", "-ut", "-fl", "-head")
    values = [float(line.split()[0]) for line in out.splitlines() if line.strip()]
    target = 180.0 if full else 0.0
    offsets = [(values[2 * i + 1] - values[2 * i] - target + 180.0) % 360.0 - 180.0 for i in range(count)]
    crossings = [i for i in range(count - 1)
                 if offsets[i] < 0 <= offsets[i + 1] and offsets[i + 1] - offsets[i] < 90]
    found = []
    # Every third lunation: all seasons and the whole span of lunar distances, at a third of the cost.
    for i in crossings[::3]:
        a, b = JD_2024 + 0.25 * i, JD_2024 + 0.25 * (i + 1)
        while b - a > 0.01 / 86400:
            m = (a + b) / 2
            if phase_offset(m, full) < 0:
                a = m
            else:
                b = m
        found.append((a + b) / 2)
    return found


def time_on(day_jd_ut, hms):
    """The Julian date of a UT clock time on the UT date of day_jd_ut, nearest to it."""
    if hms == "-":
        return 0.0
    h, m, s = hms.split(":")
    frac = (int(h) + int(m) / 60 + float(s) / 3600) / 24
    base = math.floor(day_jd_ut - 0.5) + 0.5
    best = None
    for d in (-1, 0, 1):
        jd = base + d + frac
        if best is None or abs(jd - day_jd_ut) < abs(best - day_jd_ut):
            best = jd
    return best


MOON_RADIUS_KM = 1737.1
EARTH_RADIUS_KM = 6378.137
AU_KM = 149597870.7


def penumbra_margin(jd):
    """Degrees by which the Moon's disc overlaps the planner's penumbra (positive inside)."""
    out = swetest("-p01", f"-bj{jd:.10f}", "-ut", "-fadR", "-head")
    (sra, sdec, sdist), (mra, mdec, mdist) = [tuple(map(float, line.split()[:3]))
                                              for line in out.splitlines() if line.strip()]
    moon_km = mdist * AU_KM
    s_moon = math.degrees(math.asin(MOON_RADIUS_KM / moon_km))
    s_sun = 959.63 / 3600 / sdist
    p_sun = 8.794 / 3600 / sdist
    p_moon = math.degrees(math.asin(EARTH_RADIUS_KM / moon_km))
    radius = 1.02 * (p_moon + p_sun + s_sun)
    gamma = separation((mra / 15, mdec), ((sra / 15 + 12) % 24, -sdec))
    return radius + s_moon - gamma


def penumbral_contact(max_jd, first):
    inside, outside = max_jd, max_jd + (-0.25 if first else 0.25)
    while penumbra_margin(outside) > 0:
        outside += -0.05 if first else 0.05
    while abs(outside - inside) > 0.1 / 86400:
        m = (inside + outside) / 2
        if penumbra_margin(m) > 0:
            inside = m
        else:
            outside = m
    return (inside + outside) / 2


def lunar_eclipses():
    out = swetest("-lunecl", "-b1.1.2024", "-n20")
    rows = []
    for line in out.splitlines():
        if "lunar eclipse" not in line:
            continue
        max_jd = float(line.split()[-1])
        if max_jd < JD_2031:
            rows.append((max_jd, penumbral_contact(max_jd, True), penumbral_contact(max_jd, False)))
    return rows


def solar_eclipses(lon, lat, elev):
    out = swetest("-solecl", "-local", f"-geopos{lon},{lat},{elev}", "-b1.1.2024", "-n12")
    lines = [line for line in out.splitlines() if line.strip()]
    rows = []
    for i, line in enumerate(lines):
        fields = line.split()
        if not fields or fields[0] not in ("partial", "annular", "total", "annular-total"):
            continue
        max_jd = float(fields[-1])
        # 2nd line: duration ("0 min 0.00 sec"), then first contact, second, third, fourth, dt.
        contacts = lines[i + 1].split()[4:8]
        rows.append((lon, lat, elev, max_jd, time_on(max_jd, contacts[0]), time_on(max_jd, contacts[3])))
    return [r for r in rows if r[3] < JD_2031]


def main():
    print("#pragma once")
    print()
    print("// Generated by tools/gen_event_search_reference.py from swetest (Swiss Ephemeris); do not edit.")
    print("// Julian dates of UT; 0 where swetest gives no instant.")
    print()
    print("#include \"models/tracked_object.h\"")
    print()
    print("// The Moon's apparent geocentric longitude minus the Sun's passes 0 (new) and 180 (full).")
    for name, full in (("kReferenceNewMoons2024To2030Jd", False), ("kReferenceFullMoons2024To2030Jd", True)):
        print(f"inline constexpr double {name}[] = {{")
        for jd in syzygies(full):
            print(f"    {jd:.8f},")
        print("};")
    print()
    print("struct ReferenceLunarEclipse {")
    print("    double maxJd, penumbralFirstJd, penumbralLastJd;")
    print("};")
    print("inline constexpr ReferenceLunarEclipse kReferenceLunarEclipses[] = {")
    for row in lunar_eclipses():
        print("    {%.8f, %.8f, %.8f}," % row)
    print("};")
    print()
    print("// Seen from the site; swetest leaves out a contact while the Sun is below the horizon.")
    print("struct ReferenceSolarEclipse {")
    print("    double longitude, latitude, elevation;")
    print("    double maxJd, firstContactJd, lastContactJd;")
    print("};")
    print("inline constexpr ReferenceSolarEclipse kReferenceSolarEclipses[] = {")
    for site in SITES:
        for row in solar_eclipses(*site):
            print("    {%.1f, %.1f, %.1f, %.8f, %.8f, %.8f}," % row)
    print("};")


if __name__ == "__main__":
    main()
