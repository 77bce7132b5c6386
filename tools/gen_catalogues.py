#!/usr/bin/env python3
"""Builds the sky-catalogue assets from the raw public sources.

    python3 tools/gen_catalogues.py --sources DIR [--out REPO_ROOT] [--no-pictures]

DIR holds the raw source folders (openngc/, osbsc/, stellarium-data-0.22.2/, d3-celestial-0.7.35/,
pifinder/, ultrapre-dso/, constellation-boundaries-vizier-VI-42/). The output is deterministic:
the same sources give byte-identical files. Writes assets/database/*.json, assets/messier/M<n>.png
and assets/credits/catalogue_credits.txt, and prints the row counts that the asset tests expect.
"""

import argparse
import csv
from decimal import Decimal
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

CONSTELLATIONS = {
    "And": "Andromeda", "Ant": "Antlia", "Aps": "Apus", "Aqr": "Aquarius", "Aql": "Aquila",
    "Ara": "Ara", "Ari": "Aries", "Aur": "Auriga", "Boo": "Boötes", "Cae": "Caelum",
    "Cam": "Camelopardalis", "Cnc": "Cancer", "CVn": "Canes Venatici", "CMa": "Canis Major",
    "CMi": "Canis Minor", "Cap": "Capricornus", "Car": "Carina", "Cas": "Cassiopeia",
    "Cen": "Centaurus", "Cep": "Cepheus", "Cet": "Cetus", "Cha": "Chamaeleon", "Cir": "Circinus",
    "Col": "Columba", "Com": "Coma Berenices", "CrA": "Corona Australis", "CrB": "Corona Borealis",
    "Crv": "Corvus", "Crt": "Crater", "Cru": "Crux", "Cyg": "Cygnus", "Del": "Delphinus",
    "Dor": "Dorado", "Dra": "Draco", "Equ": "Equuleus", "Eri": "Eridanus", "For": "Fornax",
    "Gem": "Gemini", "Gru": "Grus", "Her": "Hercules", "Hor": "Horologium", "Hya": "Hydra",
    "Hyi": "Hydrus", "Ind": "Indus", "Lac": "Lacerta", "Leo": "Leo", "LMi": "Leo Minor",
    "Lep": "Lepus", "Lib": "Libra", "Lup": "Lupus", "Lyn": "Lynx", "Lyr": "Lyra", "Men": "Mensa",
    "Mic": "Microscopium", "Mon": "Monoceros", "Mus": "Musca", "Nor": "Norma", "Oct": "Octans",
    "Oph": "Ophiuchus", "Ori": "Orion", "Pav": "Pavo", "Peg": "Pegasus", "Per": "Perseus",
    "Phe": "Phoenix", "Pic": "Pictor", "Psc": "Pisces", "PsA": "Piscis Austrinus", "Pup": "Puppis",
    "Pyx": "Pyxis", "Ret": "Reticulum", "Sge": "Sagitta", "Sgr": "Sagittarius", "Sco": "Scorpius",
    "Scl": "Sculptor", "Sct": "Scutum", "Ser": "Serpens", "Se1": "Serpens", "Se2": "Serpens",
    "Sex": "Sextans", "Tau": "Taurus", "Tel": "Telescopium", "Tri": "Triangulum",
    "TrA": "Triangulum Australe", "Tuc": "Tucana", "UMa": "Ursa Major", "UMi": "Ursa Minor",
    "Vel": "Vela", "Vir": "Virgo", "Vol": "Volans", "Vul": "Vulpecula",
}

# OpenNGC type codes as the screens label them; a type not listed keeps its code.
OPENNGC_TYPES = {
    "G": "Galaxy", "GPair": "Galaxy Pair", "GTrpl": "Galaxy Triplet", "GGroup": "Galaxy Group",
    "GCl": "Globular Cluster", "OCl": "Open Cluster", "*Ass": "Stellar Association",
    "Cl+N": "Cluster + Nebula", "PN": "Planetary Nebula", "HII": "Emission Nebula",
    "EmN": "Emission Nebula", "RfN": "Reflection Nebula", "Neb": "Nebula",
    "SNR": "Supernova Remnant", "**": "Double Star", "*": "Star", "DrkN": "Dark Nebula",
}

# Stellarium's object-type enumeration. Galaxy kinds start with "Galaxy" so that they read as galaxies.
STELLARIUM_TYPES = [
    "Galaxy", "Galaxy (active)", "Galaxy (radio)", "Galaxy (interacting)", "Quasar",
    "Star Cluster", "Open Cluster", "Globular Cluster", "Stellar Association", "Star Cloud",
    "Nebula", "Planetary Nebula", "Dark Nebula", "Reflection Nebula", "Bipolar Nebula",
    "Emission Nebula", "Cluster + Nebula", "HII Region Nebula", "Supernova Remnant",
    "Interstellar Matter", "Emission Object", "BL Lac Object", "Blazar", "Molecular Cloud",
    "Young Stellar Object", "Possible Quasar", "Possible Planetary Nebula",
    "Protoplanetary Nebula", "Star", "Symbiotic Star", "Emission-line Star",
    "Supernova Candidate", "Supernova Remnant Candidate", "Galaxy Cluster", "Galaxy (part of)",
    "Region of the Sky", "Other",
]

GREEK = {
    "α": "Alp", "β": "Bet", "γ": "Gam", "δ": "Del", "ε": "Eps", "ζ": "Zet", "η": "Eta",
    "θ": "The", "ι": "Iot", "κ": "Kap", "λ": "Lam", "μ": "Mu", "ν": "Nu", "ξ": "Xi",
    "ο": "Omi", "π": "Pi", "ρ": "Rho", "σ": "Sig", "τ": "Tau", "υ": "Ups", "φ": "Phi",
    "χ": "Chi", "ψ": "Psi", "ω": "Ome",
}
SUPERSCRIPTS = {"¹": "1", "²": "2", "³": "3", "⁴": "4", "⁵": "5", "⁶": "6", "⁷": "7", "⁸": "8", "⁹": "9"}

PORTRAIT_SIZE = 256
WDS_MAX_SEPARATION = 60.0  # arc seconds: wider pairs are optical neighbours, not doubles worth listing
PROPER_MOTION_YEARS = 8.75  # Hipparcos epoch J1991.25 to J2000


# ----------------------------------------------------------------------------------------- helpers

def sexagesimal(text):
    text = text.strip()
    if not text:
        return None
    negative = text.startswith("-")
    parts = text.lstrip("+-").split(":")
    value = 0.0
    for i, part in enumerate(parts):
        value += float(part) / (60 ** i)
    return -value if negative else value


def number(text):
    text = (text or "").strip()
    if not text:
        return None
    return float(text)


def rnd(value, digits):
    """Rounds and writes whole values as JSON integers' look-alikes only when they are integers."""
    if value is None:
        return None
    return round(value, digits)


def formatted_ngc_name(name):
    m = re.match(r"^(NGC|IC)\s*0*(\d+)([A-Za-z]?)$", name.strip(), re.I)
    if not m:
        return None
    return f"{m.group(1).upper()} {int(m.group(2))}{m.group(3).upper()}"


def drop_absent(row):
    return {k: v for k, v in row.items() if v is not None and v != ""}


def write_json_rows(path, rows):
    """One row a line keeps diffs of regenerated files readable."""
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("[\n")
        for i, row in enumerate(rows):
            f.write(json.dumps(row, ensure_ascii=False, separators=(",", ":")))
            f.write(",\n" if i + 1 < len(rows) else "\n")
        f.write("]\n")


def write_json(path, value):
    # Keys sorted: readers that keep object keys in sorted order then see the file's own order.
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        json.dump(value, f, ensure_ascii=False, separators=(",", ":"), sort_keys=True)
        f.write("\n")


def precession_matrix(jd):
    """IAU 1976 precession from J2000 to the mean equator of jd."""
    t = (jd - 2451545.0) / 36525.0
    arc = math.pi / (180 * 3600)
    zeta = (2306.2181 * t + 0.30188 * t * t + 0.017998 * t ** 3) * arc
    z = (2306.2181 * t + 1.09468 * t * t + 0.018203 * t ** 3) * arc
    theta = (2004.3109 * t - 0.42665 * t * t - 0.041833 * t ** 3) * arc
    cz, sz = math.cos(zeta), math.sin(zeta)
    cZ, sZ = math.cos(z), math.sin(z)
    ct, st = math.cos(theta), math.sin(theta)
    return [
        [cZ * ct * cz - sZ * sz, -cZ * ct * sz - sZ * cz, -cZ * st],
        [sZ * ct * cz + cZ * sz, -sZ * ct * sz + cZ * cz, -sZ * st],
        [st * cz, -st * sz, ct],
    ]


def rotate(matrix, ra_hours, dec_deg, transpose=False):
    a = math.radians(ra_hours * 15)
    d = math.radians(dec_deg)
    v = [math.cos(d) * math.cos(a), math.cos(d) * math.sin(a), math.sin(d)]
    if transpose:
        w = [sum(matrix[j][i] * v[j] for j in range(3)) for i in range(3)]
    else:
        w = [sum(matrix[i][j] * v[j] for j in range(3)) for i in range(3)]
    ra = math.degrees(math.atan2(w[1], w[0])) / 15 % 24
    dec = math.degrees(math.asin(max(-1.0, min(1.0, w[2]))))
    return ra, dec


JD_B1875 = 2405889.258550475
JD_1970 = 2440587.5


class Boundaries:
    """Constellation of a J2000 position from the 1875 boundary bands (Roman 1987)."""

    def __init__(self, path):
        self.bands = []
        with open(path, encoding="utf-8") as f:
            for line in f:
                parts = line.split()
                if len(parts) == 4:
                    self.bands.append((float(parts[0]), float(parts[1]), float(parts[2]), parts[3]))
        self.to1875 = precession_matrix(JD_B1875)

    def find(self, ra, dec):
        ra1875, dec1875 = rotate(self.to1875, ra, dec)
        for low, high, dec_low, code in self.bands:
            if dec1875 >= dec_low and low <= ra1875 < high:
                return CONSTELLATIONS[code]
        return None


def vector_mean(positions):
    x = y = z = 0.0
    for ra, dec in positions:
        a, d = math.radians(ra * 15), math.radians(dec)
        x += math.cos(d) * math.cos(a)
        y += math.cos(d) * math.sin(a)
        z += math.sin(d)
    ra = math.degrees(math.atan2(y, x)) / 15 % 24
    dec = math.degrees(math.atan2(z, math.hypot(x, y)))
    return ra, dec


# ----------------------------------------------------------------------------------------- OpenNGC

NGC_KEPT_COLUMNS = ["Name", "Type", "RA", "Dec", "Const", "MajAx", "MinAx", "B-Mag", "V-Mag", "J-Mag",
                    "H-Mag", "K-Mag", "Hubble", "M", "Identifiers", "Common names"]
NGC_NUMBER_COLUMNS = {"MajAx", "MinAx", "B-Mag", "V-Mag", "J-Mag", "H-Mag", "K-Mag"}


def read_openngc(path):
    with open(path, encoding="utf-8", newline="") as f:
        return list(csv.DictReader(f, delimiter=";"))


def openngc_asset_row(row):
    out = {}
    for key in NGC_KEPT_COLUMNS:
        value = row.get(key, "").strip()
        if not value:
            continue  # empty cells are left out, never written as null
        if key in NGC_NUMBER_COLUMNS:
            out[key] = float(value)
        elif key == "M":
            out[key] = int(value)
        else:
            out[key] = value
    return out


def common_names(row):
    return [p.strip() for p in row.get("Common names", "").split(",") if p.strip()]


def openngc_mag(row):
    v = number(row.get("V-Mag"))
    return v if v is not None else number(row.get("B-Mag"))


class OpenNgc:
    def __init__(self, folder):
        self.rows = read_openngc(os.path.join(folder, "NGC.csv"))
        self.addendum = read_openngc(os.path.join(folder, "addendum.csv"))
        self.by_name = {r["Name"]: r for r in self.rows + self.addendum}

    def lookup(self, designation):
        """A row for "NGC55", "IC1459", "Mel105"; Dup rows lead to their main object."""
        m = re.match(r"^(NGC|IC)\s*(\d+)([A-Za-z]?)$", designation.strip())
        if m:
            key = f"{m.group(1)}{int(m.group(2)):04d}{m.group(3)}"
        else:
            key = designation.strip()
        row = self.by_name.get(key)
        if row is None:
            return None
        if row["Type"] == "Dup":
            target = row["NGC"] and f"NGC{int(row['NGC']):04d}" or row["IC"] and f"IC{int(row['IC']):04d}"
            if target and target in self.by_name:
                return self.by_name[target]
        return row


def dso_row_from_openngc(catalogue, ident, row, designation=None, remarks=None):
    names = common_names(row)
    extra = names[1:]
    ra = sexagesimal(row["RA"])
    dec = sexagesimal(row["Dec"])
    m = row.get("M", "").strip()
    all_remarks = ", ".join(([remarks] if remarks else []) + extra) or None
    return drop_absent({
        "catalogue": catalogue, "id": ident,
        "designation": designation if designation is not None else formatted_ngc_name(row["Name"]),
        "name": names[0] if names else None,
        "type": OPENNGC_TYPES.get(row["Type"], row["Type"]) or "Other",
        "constellation": CONSTELLATIONS.get(row["Const"]),
        "ra": rnd(ra, 7), "dec": rnd(dec, 6),
        "mag": rnd(openngc_mag(row), 2),
        "size": rnd(number(row.get("MajAx")), 2),
        "remarks": all_remarks,
        "messier": f"M{int(m)}" if m and int(m) > 0 else None,
    })


# ----------------------------------------------------------------------------------------- Messier

def messier_class(row):
    t, hubble = row["Type"], row.get("Hubble", "").strip()
    if t == "G":
        if hubble.startswith("E"):
            return "Elliptical Galaxy"
        if hubble.startswith("S0"):
            return "Lenticular Galaxy"
        if hubble.startswith("S"):
            return "Spiral Galaxy"
        return "Galaxy"
    return {
        "GCl": "Globular Cluster", "OCl": "Open Cluster", "*Ass": "Star cloud",
        "PN": "Planetary Nebula", "HII": "Emission Nebula", "EmN": "Emission Nebula",
        "Cl+N": "Diffuse Nebula", "Neb": "Diffuse Nebula", "RfN": "Reflection Nebula",
        "SNR": "Supernova remnant", "**": "Double Star", "Other": "Asterism",
    }.get(t, t)


def sexagesimal_minutes(text):
    """The sign, the whole first field and the minutes with the seconds folded in, exactly, of
    "[+-]dd:mm:ss.ss"."""
    text = text.strip()
    sign = "-" if text.startswith("-") else "+"
    parts = text.lstrip("+-").split(":")
    minutes = Decimal(parts[1]) + (Decimal(parts[2]) / 60 if len(parts) > 2 else 0)
    return sign, int(parts[0]), minutes


def minutes_text(minutes):
    """Minutes to 1e-6 (0.00006 s of time, 0.00006" of arc): the source's hundredths of a second of
    time and tenths of a second of arc survive; trailing zeros dropped."""
    rounded = minutes.quantize(Decimal("0.000001"))
    assert rounded < 60, minutes
    whole, _, fraction = format(rounded, "f").rstrip("0").rstrip(".").partition(".")
    return whole.zfill(2) + ("." + fraction if fraction else "")


def messier_ra(text):
    _, hours, minutes = sexagesimal_minutes(text)
    return f"{hours:02d}h {minutes_text(minutes)}m"


def messier_dec(text):
    sign, degrees, minutes = sexagesimal_minutes(text)
    return f"{sign}{degrees:02d}° {minutes_text(minutes)}'"


def build_messier(ngc, d3_messier):
    d3 = {f["id"]: f["properties"] for f in d3_messier["features"]}
    by_number = {}
    for row in ngc.rows + ngc.addendum:
        m = row.get("M", "").strip()
        if m and row["Type"] != "Dup":
            by_number.setdefault(int(m), row)
    # OpenNGC files M102 as a duplicate of M101; the SEDS list (d3-celestial) takes it as NGC 5866.
    if 102 not in by_number:
        by_number[102] = ngc.by_name["NGC5866"]
    rows = []
    for n in range(1, 111):
        row = by_number[n]
        props = d3.get(f"M{n}", {})
        names = common_names(row)
        if not names and props.get("alt"):
            names = [props["alt"]]
        major, minor = number(row.get("MajAx")), number(row.get("MinAx"))
        if major is not None and minor is not None:
            size = f"{major:g}x{minor:g}"
        elif major is not None:
            size = major
        else:
            size = props.get("dim") or 0
            if isinstance(size, str) and re.fullmatch(r"[\d.]+", size):
                size = float(size)
        mag = openngc_mag(row)
        if mag is None:
            mag = float(props["mag"])
        ngc_number = None
        m = re.match(r"^NGC(\d+)$", row["Name"])
        if m:
            ngc_number = int(m.group(1))
        rows.append({
            "Name": f"M{n}",
            "NGC": ngc_number,
            "Constellation": CONSTELLATIONS[row["Const"]],
            "Class": messier_class(row),
            "Right ascension": messier_ra(row["RA"]),
            "Declination": messier_dec(row["Dec"]),
            "Magnitude": mag,
            "Angular size": size,
            "Burnham": None,
            "Remarks": ", ".join(names[1:]) or None,
            "Common name": names[0] if names else None,
        })
    return rows


# ----------------------------------------------------------------------------------------- bright stars

def osbsc_stars(path):
    stars = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not line.strip():
                continue
            line = line.rstrip("\n").ljust(262)

            def col(a, b):
                return line[a:b].strip()

            stars.append({
                "hip": int(col(0, 7)),
                "ra_rad": float(col(44, 57)), "dec_rad": float(col(58, 72)),
                "plx": float(col(72, 80) or 0), "pmra": float(col(80, 89) or 0),
                "pmdec": float(col(89, 98) or 0), "v": float(col(147, 153)),
                "spectrum": col(155, 168), "bv": col(168, 175), "ccdm": col(177, 188),
                "hd": col(188, 195), "hr": col(195, 200), "bayer": col(200, 207),
                "flamsteed": col(207, 216), "name": col(216, 231), "const": col(231, 235),
            })
    return stars


def bayer_flamsteed(bayer, flamsteed):
    """HYG style: "58Alp Ori", "Alp1 CVn", "61 Cyg"."""
    number = ""
    con = ""
    if flamsteed:
        number, con = flamsteed.split()
    if bayer:
        letter, con = bayer.split()
        greek = GREEK[letter[0]]
        sup = "".join(SUPERSCRIPTS.get(c, "") for c in letter[1:])
        return f"{number}{greek}{sup} {con}"
    if number:
        return f"{number} {con}"
    return None


def name_fab_designation(text):
    """"α_And" / "22_And" / "α¹_CVn" from Stellarium's name.fab in the same style."""
    if "_" not in text:
        return None
    first, con = text.split("_", 1)
    if first.isdigit():
        return f"{first} {con}"
    if first and first[0] in GREEK:
        sup = "".join(SUPERSCRIPTS.get(c, "") for c in first[1:])
        return f"{GREEK[first[0]]}{sup} {con}"
    return None


def star_row(hip, ra, dec, v, plx, spectrum, bv, hd, hr, bf, name):
    row = {"StarID": hip, "Hip": hip}
    if hd:
        row["HD"] = int(hd)
    if hr:
        row["HR"] = str(int(hr))
    if bf:
        row["BayerFlamsteed"] = bf
    if name:
        row["ProperName"] = name
    row["RA"] = round(ra, 7)
    row["Dec"] = round(dec, 6)
    if plx > 0:
        row["Distance"] = round(3261.56 / plx, 2)
    row["Mag"] = v
    if plx > 0:
        row["AbsMag"] = round(v + 5 + 5 * math.log10(plx / 1000), 2)
    if spectrum:
        row["Spectrum"] = spectrum
    if bv:
        row["ColorIndex"] = float(bv)
    return row


def build_bright_stars(src, needed_hips):
    stel = os.path.join(src, "stellarium-data-0.22.2")
    stars = osbsc_stars(os.path.join(src, "osbsc", "os-bright-star-catalog-hip.utf8"))
    extra_names = {}
    with open(os.path.join(stel, "skycultures-western", "star_names.fab"), encoding="utf-8") as f:
        for line in f:
            m = re.match(r'^\s*(\d+)\|_\("([^"]+)"\)', line)
            if m:
                extra_names.setdefault(int(m.group(1)), m.group(2))
    rows = []
    seen = set()
    for s in stars:
        # Positions to J2000 along the proper motion; pmRA already carries cos(dec).
        dec = s["dec_rad"] + math.radians(s["pmdec"] * PROPER_MOTION_YEARS / 3.6e6)
        ra = s["ra_rad"] + math.radians(s["pmra"] * PROPER_MOTION_YEARS / 3.6e6) / math.cos(s["dec_rad"])
        ra_hours = math.degrees(ra) / 15 % 24
        name = s["name"] or extra_names.get(s["hip"])
        rows.append(star_row(s["hip"], ra_hours, math.degrees(dec), s["v"], s["plx"], s["spectrum"],
                             s["bv"], s["hd"], s["hr"], bayer_flamsteed(s["bayer"], s["flamsteed"]), name))
        seen.add(s["hip"])

    missing = sorted(set(needed_hips) - seen)
    if missing:
        cross = {}
        with open(os.path.join(stel, "stars-default", "cross-id.dat"), encoding="utf-8") as f:
            for line in f:
                if line.startswith("#"):
                    continue
                parts = line.rstrip("\n").split("\t")
                parts += [""] * (5 - len(parts))
                cross[int(parts[0])] = (parts[3].strip(), parts[4].strip())
        designations = {}
        with open(os.path.join(stel, "stars-default", "name.fab"), encoding="utf-8") as f:
            for line in f:
                if "|" in line:
                    hip, text = line.split("|", 1)
                    designations.setdefault(int(hip), name_fab_designation(text.strip()))
        with open(os.path.join(src, "d3-celestial-0.7.35", "stars.8.json"), encoding="utf-8") as f:
            d3 = {feat["id"]: feat for feat in json.load(f)["features"]}
        for hip in missing:
            feat = d3[hip]
            lon, lat = feat["geometry"]["coordinates"]
            hd, hr = cross.get(hip, ("", ""))
            rows.append(star_row(hip, (lon % 360) / 15, lat, feat["properties"]["mag"], 0, "",
                                 feat["properties"].get("bv", ""), hd, hr, designations.get(hip),
                                 extra_names.get(hip)))
            seen.add(hip)
    rows.sort(key=lambda r: r["StarID"])
    return rows, stars


def build_constellation_lines(src):
    lines = {}
    path = os.path.join(src, "stellarium-data-0.22.2", "skycultures-western", "constellationship.fab")
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            abbr, count, hips = parts[0], int(parts[1]), [int(p) for p in parts[2:]]
            assert len(hips) == 2 * count, abbr
            lines[abbr] = [[hips[i], hips[i + 1]] for i in range(0, len(hips), 2)]
    return lines


def build_star_kinds(src, stars, star_ids):
    stel = os.path.join(src, "stellarium-data-0.22.2", "stars-default")
    doubles = {s["hip"] for s in stars if s["ccdm"] or "SB" in s["spectrum"]}
    with open(os.path.join(stel, "wds_hip_part.dat"), encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if line.startswith("#") or len(parts) < 5:
                continue
            if float(parts[4]) <= WDS_MAX_SEPARATION:
                doubles.add(int(parts[0]))
    variables = set()
    with open(os.path.join(stel, "gcvs_hip_part.dat"), encoding="utf-8") as f:
        for line in f:
            parts = line.split("\t")
            if parts and parts[0].strip().isdigit():
                variables.add(int(parts[0]))
    return {"doubles": sorted(doubles & star_ids), "variables": sorted(variables & star_ids)}


# ----------------------------------------------------------------------------------------- Stellarium DSO

class StellariumDso:
    def __init__(self, folder):
        with open(os.path.join(folder, "catalog-decoded.tsv"), encoding="utf-8", newline="") as f:
            self.rows = list(csv.DictReader(f, delimiter="\t"))
        self.names = {}
        with open(os.path.join(folder, "names.dat"), encoding="utf-8") as f:
            for line in f:
                if line.startswith("#") or len(line) < 20:
                    continue
                m = re.search(r'_\("([^"]+)"\)', line)
                if not m:
                    continue
                key = (line[0:5].strip().upper(), line[5:20].strip())
                self.names.setdefault(key, m.group(1))

    @staticmethod
    def position(row):
        return float(row["ra_rad"]) * 12 / math.pi % 24, float(row["dec_rad"]) * 180 / math.pi

    @staticmethod
    def mag(row):
        for key in ("vmag", "bmag"):
            v = float(row[key])
            if v < 90:
                return round(v, 2)
        return None

    @staticmethod
    def size(row):
        major = float(row["majax"])
        return round(major * 60, 2) if major > 0 else None

    def name(self, row, own_prefix, own_id):
        candidates = [(own_prefix, own_id)]
        for prefix in ("M", "NGC", "IC"):
            if int(row[prefix]) > 0:
                candidates.append((prefix, row[prefix]))
        for key in candidates:
            if key in self.names:
                return self.names[key]
        return None

    @staticmethod
    def designation(row):
        for prefix in ("NGC", "IC"):
            if int(row[prefix]) > 0:
                return f"{prefix} {int(row[prefix])}"
        return None

    @staticmethod
    def messier(row):
        return f"M{int(row['M'])}" if int(row["M"]) > 0 else None

    @staticmethod
    def type_label(row):
        t = int(row["otype"])
        return STELLARIUM_TYPES[t] if 0 <= t < len(STELLARIUM_TYPES) else "Other"

    def numbered(self, column):
        """First record for every number of one catalogue column, in number order."""
        out = {}
        for row in self.rows:
            n = int(row[column])
            if n > 0:
                out.setdefault(n, row)
        return dict(sorted(out.items()))

    def entry(self, catalogue, ident, row, name_key, bounds):
        ra, dec = self.position(row)
        return drop_absent({
            "catalogue": catalogue, "id": ident, "designation": self.designation(row),
            "name": self.name(row, *name_key), "type": self.type_label(row),
            "constellation": bounds.find(ra, dec), "ra": rnd(ra, 7), "dec": rnd(dec, 6),
            "mag": self.mag(row), "size": self.size(row), "messier": self.messier(row),
        })


# ----------------------------------------------------------------------------------------- catalogues

def build_caldwell(ngc):
    found = {}
    for row in ngc.rows:
        if row["Type"] in ("Dup", "NonEx"):
            continue
        for ident in row.get("Identifiers", "").split(","):
            m = re.fullmatch(r"C (\d{3})", ident.strip())
            if m:
                found.setdefault(int(m.group(1)), row)
    for row in ngc.addendum:
        m = re.fullmatch(r"C(\d{3})", row["Name"])
        if m:
            found.setdefault(int(m.group(1)), row)
    out = []
    for n in sorted(found):
        row = found[n]
        designation = formatted_ngc_name(row["Name"])
        if designation is None:
            idents = [i.strip() for i in row.get("Identifiers", "").split(",") if i.strip()]
            designation = ", ".join(idents) or None
        # "C14", the form the deep-sky panel recognises a Caldwell id by.
        out.append(dso_row_from_openngc("Caldwell", f"C{n}", row, designation))
    return out


def build_bennett(src, ngc, stel, bounds):
    out = []
    trumpler = stel.numbered("Tr")
    with open(os.path.join(src, "ultrapre-dso", "Bennett-list.txt"), encoding="utf-8") as f:
        names = [line.strip() for line in f if line.strip()]
    for n, designation in enumerate(names, start=1):
        m = re.fullmatch(r"Tr(\d+)", designation)
        if m:
            row = trumpler[int(m.group(1))]
            entry = stel.entry("Bennett", f"Ben {n}", row, ("TR", m.group(1)), bounds)
            entry["designation"] = f"Tr {int(m.group(1))}"
            out.append(entry)
            continue
        row = ngc.lookup(designation)
        if row is None:
            raise SystemExit(f"Bennett {n}: {designation} not in OpenNGC")
        pretty = formatted_ngc_name(designation) or re.sub(r"^([A-Za-z]+)0*(\d+)$", r"\1 \2", designation)
        out.append(dso_row_from_openngc("Bennett", f"Ben {n}", row, pretty))
    return out


def build_herschel(src, ngc):
    rows = []
    with open(os.path.join(src, "pifinder", "herschel400.tsv"), encoding="utf-8", newline="") as f:
        for record in csv.DictReader(f, delimiter="\t"):
            rows.append((int(record["NGC_#"]), record["Hershel_#"].strip()))
    rows.sort()
    out = []
    for n, (number_, herschel) in enumerate(rows, start=1):
        row = ngc.lookup(f"NGC{number_}")
        out.append(dso_row_from_openngc("Herschel", f"Hes {n}", row, f"NGC {number_}", herschel or None))
    return out


def build_pgc(ngc):
    found = {}
    for row in ngc.rows + ngc.addendum:
        if row["Type"] in ("Dup", "NonEx"):
            continue
        for ident in row.get("Identifiers", "").split(","):
            m = re.fullmatch(r"PGC (\d+)", ident.strip())
            if m:
                found.setdefault(int(m.group(1)), row)
    out = []
    for n in sorted(found):
        row = found[n]
        designation = formatted_ngc_name(row["Name"]) or row["Name"]
        out.append(dso_row_from_openngc("PGC", f"PGC {n}", row, designation))
    return out


def build_from_stellarium(stel, bounds, catalogue, column, prefix_for_names, ident_format):
    out = []
    for n, row in stel.numbered(column).items():
        out.append(stel.entry(catalogue, ident_format.format(n), row, (prefix_for_names, str(n)), bounds))
    return out


def build_barnard(src, stel, bounds):
    out = []
    with open(os.path.join(src, "pifinder", "barnard_barnard.dat"), encoding="utf-8") as f:
        for line in f:
            if len(line) < 38:
                continue
            ident = line[1:5].strip()
            ra = int(line[22:24]) + int(line[25:27]) / 60 + (int(line[28:30] or 0) if line[28:30].strip() else 0) / 3600
            dec = int(line[33:35]) + int(line[36:38]) / 60
            if line[32] == "-":
                dec = -dec
            diam = line[39:44].strip()
            out.append(drop_absent({
                "catalogue": "Barnard", "id": f"B {ident}",
                "name": stel.names.get(("B", ident)),
                "type": "Dark Nebula", "constellation": bounds.find(ra, dec),
                "ra": rnd(ra, 7), "dec": rnd(dec, 6),
                "size": float(diam) if diam else None,
            }))
    return out


def member_group(stel, column, key_of):
    groups = {}
    for row in stel.rows:
        value = row[column].strip()
        if not value or value == "0":
            continue
        key = key_of(value)
        if key:
            groups.setdefault(key, []).append(row)
    return groups


def group_entry(stel, bounds, catalogue, ident, members, gtype, designation=None, name=None):
    ra, dec = vector_mean([stel.position(r) for r in members])
    mags = [m for m in (stel.mag(r) for r in members) if m is not None]
    sizes = [s for s in (stel.size(r) for r in members) if s is not None]
    if designation is None:
        designation = next((d for d in (stel.designation(r) for r in members) if d), None)
    return drop_absent({
        "catalogue": catalogue, "id": ident, "designation": designation, "name": name,
        "type": gtype, "constellation": bounds.find(ra, dec), "ra": rnd(ra, 7), "dec": rnd(dec, 6),
        "mag": min(mags) if mags else None, "size": max(sizes) if sizes else None,
    })


def build_hickson(ngc, stel, bounds):
    groups = member_group(stel, "HCG", lambda v: int(re.match(r"\d+", v).group(0)) if re.match(r"\d+", v) else None)
    out = {}
    for n, members in groups.items():
        out[n] = group_entry(stel, bounds, "Hickson", f"HCG {n}", members, "Galaxy Group",
                             name=stel.names.get(("HCG", str(n))))
    # OpenNGC carries two groups as whole objects, with their own centres and names.
    for row in ngc.addendum:
        m = re.fullmatch(r"HCG(\d+)", row["Name"])
        if m:
            n = int(m.group(1))
            entry = dso_row_from_openngc("Hickson", f"HCG {n}", row, None)
            entry["type"] = "Galaxy Group"
            out[n] = entry
    return [out[n] for n in sorted(out)]


ARP_CROSS_ID_LIMIT = 10.0  # arc minutes: Arp's fields are a few arc minutes across


def separation_arcmin(a, b):
    (ra1, dec1), (ra2, dec2) = a, b
    p, q = math.radians(dec1), math.radians(dec2)
    c = math.sin(p) * math.sin(q) + math.cos(p) * math.cos(q) * math.cos(math.radians((ra1 - ra2) * 15))
    return math.degrees(math.acos(max(-1.0, min(1.0, c)))) * 60


def designation_names(designation):
    """"NGC 7828+29" -> ["NGC 7828", "NGC 7829"]; "IC 1505,NGC 7317" -> both. A number after "+"
    replaces as many trailing digits of the one before it."""
    names, prefix, digits = [], None, None
    for part in re.split(r"[+,]", designation):
        part = part.strip()
        m = re.fullmatch(r"(NGC|IC)\s*(\d+)", part)
        if m:
            prefix, digits = m.group(1), m.group(2)
        elif re.fullmatch(r"\d+", part) and digits:
            digits = digits[: len(digits) - len(part)] + part
        else:
            raise SystemExit(f"unreadable Arp designation {designation!r}")
        names.append(f"{prefix} {int(digits)}")
    return names


def checked_arp_designation(n, designation, position, members, ngc, objects):
    """The designation with every name that neither lies within the limit of the Arp position nor
    names one of the group's members (members: [(designation, position)]) replaced by the NGC/IC
    object nearest to the position, or dropped when that one lies beyond the limit or is named
    already."""
    kept, notes = [], []
    for name in designation_names(designation):
        row = ngc.lookup(name.replace(" ", ""))
        where = (sexagesimal(row["RA"]), sexagesimal(row["Dec"])) if row else None
        distance = separation_arcmin(position, where) if where else None
        member = any(name == d or (where and separation_arcmin(p, where) <= 1) for d, p in members)
        if member or (where and distance <= ARP_CROSS_ID_LIMIT):
            kept.append(name)
            continue
        nearest = min(objects, key=lambda o: separation_arcmin(position, o[1]))
        near = separation_arcmin(position, nearest[1])
        off = "not in OpenNGC" if distance is None else f"{distance:.0f}' from the Arp position"
        if near <= ARP_CROSS_ID_LIMIT and nearest[0] not in kept:
            kept.append(nearest[0])
            notes.append(f"Arp {n}: {name} ({off}) corrected to {nearest[0]} ({near:.1f}' from it).")
        elif near <= ARP_CROSS_ID_LIMIT:
            notes.append(f"Arp {n}: {name} ({off}) dropped; the object there, {nearest[0]}, is named already.")
        else:
            notes.append(f"Arp {n}: {name} ({off}) dropped; no NGC or IC object lies within "
                         f"{ARP_CROSS_ID_LIMIT:g}'.")
    if not notes:
        return designation, notes
    return (", ".join(kept) or None), notes


def build_arp(src, stel, bounds, ngc):
    table = {}
    with open(os.path.join(src, "pifinder", "arp_table2.txt"), encoding="utf-8") as f:
        for line in f:
            if len(line) < 23 or not line[20:23].strip():
                continue
            n = int(line[20:23])
            ra = int(line[0:2]) + float(line[3:7]) / 60
            dec = int(line[12:14]) + int(line[15:17]) / 60
            if line[11] == "-":
                dec = -dec
            table[n] = (ra, dec, line[27:43].strip() or None)
    groups = member_group(stel, "Arp", lambda v: int(v))
    from1970 = precession_matrix(JD_1970)
    objects = [(formatted_ngc_name(r["Name"]), (sexagesimal(r["RA"]), sexagesimal(r["Dec"])))
               for r in ngc.rows if r["Type"] not in ("Dup", "NonEx") and formatted_ngc_name(r["Name"])]
    out, notes = [], []
    for n in sorted(table):
        ra1970, dec1970, designation = table[n]
        if n in groups:
            entry = group_entry(stel, bounds, "Arp", f"Arp {n}", groups[n], "Galaxy (peculiar)",
                                designation, stel.names.get(("ARP", str(n))))
        else:
            ra, dec = rotate(from1970, ra1970, dec1970, transpose=True)
            entry = drop_absent({
                "catalogue": "Arp", "id": f"Arp {n}", "designation": designation,
                "type": "Galaxy (peculiar)", "constellation": bounds.find(ra, dec),
                "ra": rnd(ra, 7), "dec": rnd(dec, 6),
            })
        if designation:
            members = [(stel.designation(r), stel.position(r)) for r in groups.get(n, [])]
            checked, found = checked_arp_designation(n, designation, rotate(from1970, ra1970, dec1970, transpose=True),
                                                     members, ngc, objects)
            notes += found
            entry = drop_absent(dict(entry, designation=checked))
        out.append(entry)
    return out, notes


# ----------------------------------------------------------------------------------------- pictures

SCALER_SOURCE = "scale_pictures.cpp"


def picture_records(src):
    pictures = os.path.join(src, "stellarium-data-0.22.2", "messier-pictures")
    with open(os.path.join(pictures, "messier-pictures.tsv"), encoding="utf-8", newline="") as f:
        return pictures, list(csv.DictReader(f, delimiter="\t"))


def build_pictures(src, out_dir, tools_dir):
    pictures, records = picture_records(src)
    jobs = [(os.path.join(pictures, r["file"]), os.path.join(out_dir, f"{r['messier_id']}.png")) for r in records]
    os.makedirs(out_dir, exist_ok=True)
    for name in os.listdir(out_dir):
        if name.endswith(".png"):
            os.remove(os.path.join(out_dir, name))
    with tempfile.TemporaryDirectory() as tmp:
        binary = os.path.join(tmp, "scale_pictures")
        flags = subprocess.check_output(["pkg-config", "--cflags", "--libs", "Qt6Gui"], text=True).split()
        subprocess.check_call(["g++", "-std=c++17", "-O2", "-fPIC", os.path.join(tools_dir, SCALER_SOURCE),
                               "-o", binary] + flags)
        args = [binary, str(PORTRAIT_SIZE)]
        for a, b in jobs:
            args += [a, b]
        subprocess.check_call(args, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))


# ----------------------------------------------------------------------------------------- credits

CREDITS_HEAD = """Sky catalogue data and pictures

The catalogue files in assets/database and the pictures in assets/messier were converted from
the public sources below. Each is used under its own licence; the converted files carry the same
terms as the sources they come from.

OpenNGC (NGC, IC and addendum objects) - Copyright 2023 Mattia Verga, CC BY-SA 4.0.
  Feeds ngc_objects.json, ic_objects.json, messier_objects.json and the Caldwell, Bennett,
  Herschel 400, Hickson (HCG 79, HCG 92) and PGC rows of dso_catalogues.json. These converted
  files are shared under CC BY-SA 4.0 (https://creativecommons.org/licenses/by-sa/4.0/).
  Changes: rows split into NGC and IC files, empty fields left out, unused columns dropped,
  Messier rows reformatted.

Stellarium 0.22.2 data (Debian package stellarium-data) - the Stellarium developers, GPL-2+.
  Western sky culture (constellation figures, star names): CC BY-SA 4.0 International + Free Art
  Licence. Feeds constellation_lines.json (shared under CC BY-SA 4.0), the extra proper names in
  bright_stars.json, the double- and variable-star lists of star_kinds.json (from the WDS and GCVS
  cross-matches), and the Melotte, Collinder, Sharpless, Arp and Hickson rows and object names of
  dso_catalogues.json (GPL-2+).

Open Source Bright Star Catalog - the star-catalog project of johanley on GitHub, CC0 1.0. Based on
  Hipparcos-2 and Hipparcos-1 (ESA), the Yale Bright Star Catalogue and the CCDM. Feeds
  bright_stars.json.

d3-celestial 0.7.35 - Copyright 2015 Olaf Frohn, BSD-3-Clause. Feeds the star added beyond the
  bright-star catalogue (HIP 33165) and the Messier sizes and common names missing from OpenNGC.

Barnard's dark nebulae - Barnard E.E., 1927, "A photographic Atlas of selected regions of the
  Milky Way"; machine-readable version CDS VII/220A (Takahashi & Ohishi), via CDS/VizieR.
Atlas of Peculiar Galaxies - Arp H., 1966; CDS VII/74A, via CDS/VizieR (positions of Arp 81
  and Arp 310, and the main designation of every Arp object).
Constellation boundaries - Roman N.G., 1987, PASP 99, 695; CDS VI/42, via CDS/VizieR (the
  constellation of deep-sky rows known only by position).
Herschel 400 list - Astronomical League list as kept by the PiFinder project (GPL-3.0); only
  the NGC numbers and Herschel designations are used.
Bennett list - Jack Bennett's list of southern objects, designation order from the ultrapre/DSO
  lists (no licence stated; a plain list of catalogue numbers).

Not included: no reachable source numbers the Dunlop and Gum catalogues, so the application
holds no rows for them.

Corrections: every NGC and IC cross-identification of the Arp table was checked against the
position of the Arp row and of the group's members; those naming an object more than {limit}'
from the row and not among its members were corrected to the nearest NGC or IC object within
{limit}', or dropped where none lies that close or it is named already:
"""

CREDITS_PICTURES = """
Messier pictures - Stellarium's nebula textures, scaled to {size} x {size} pixels. M32, M43 and
M110 lie inside the M31 and M42 pictures and have none of their own; M40 has none. M84, M86
and M87 share one Virgo cluster field. Credit for each picture:
"""


def write_credits(path, picture_credits, arp_notes):
    lines = [CREDITS_HEAD.format(size=PORTRAIT_SIZE, limit=f"{ARP_CROSS_ID_LIMIT:g}")]
    lines += [f"  {note}\n" for note in arp_notes]
    lines.append(CREDITS_PICTURES.format(size=PORTRAIT_SIZE))
    for record in sorted(picture_credits, key=lambda r: int(r["messier_id"][1:])):
        url = f" ({record['info_url']})" if record["info_url"] else ""
        lines.append(f"  {record['messier_id']}: {record['credit_short']}{url}\n")
    lines.append("""
  Grasslands Observatory pictures: used freely with credit, as the author permits. Wikimedia
  Commons pictures: under the licences stated on their Commons pages (CC BY-SA or similar). ESO
  pictures: CC BY 4.0, with the Digitized Sky Survey terms of STScI/AURA for DSS content. The
  other pictures are distributed with Stellarium under its terms, credited to their authors.
""")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("".join(lines))


# ----------------------------------------------------------------------------------------- main

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sources", required=True)
    parser.add_argument("--out", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--no-pictures", action="store_true")
    args = parser.parse_args()
    src = args.sources
    db = os.path.join(args.out, "assets", "database")
    os.makedirs(db, exist_ok=True)

    ngc = OpenNgc(os.path.join(src, "openngc"))
    stel = StellariumDso(os.path.join(src, "stellarium-data-0.22.2", "nebulae-default"))
    bounds = Boundaries(os.path.join(src, "constellation-boundaries-vizier-VI-42", "data.dat"))
    counts = {}

    ngc_rows = [openngc_asset_row(r) for r in ngc.rows if r["Name"].startswith("NGC")]
    ic_rows = [openngc_asset_row(r) for r in ngc.rows if r["Name"].startswith("IC")]
    write_json_rows(os.path.join(db, "ngc_objects.json"), ngc_rows)
    write_json_rows(os.path.join(db, "ic_objects.json"), ic_rows)
    counts["ngc_objects"], counts["ic_objects"] = len(ngc_rows), len(ic_rows)
    # What the readers keep of those rows, for the asset tests.
    counts["ngc_ic_index"] = sum(1 for r in ngc_rows + ic_rows if r.get("Type") not in ("Dup", "NonEx")
                                 and formatted_ngc_name(r["Name"]) and "RA" in r and "Dec" in r)
    for label, rows in (("ngc", ngc_rows), ("ic", ic_rows)):
        counts[f"{label}_galaxies"] = sum(1 for r in rows if r.get("Type") == "G")
        counts[f"{label}_nebulae"] = sum(1 for r in rows if "N" in r.get("Type", ""))
    counts["star_clusters"] = sum(1 for r in ngc_rows + ic_rows
                                  if "CL" in r.get("Type", "").upper() or "*" in r.get("Type", ""))

    with open(os.path.join(src, "d3-celestial-0.7.35", "messier.json"), encoding="utf-8") as f:
        messier = build_messier(ngc, json.load(f))
    write_json_rows(os.path.join(db, "messier_objects.json"), messier)
    counts["messier_objects"] = len(messier)

    lines = build_constellation_lines(src)
    write_json(os.path.join(db, "constellation_lines.json"), lines)
    counts["constellations"] = len(lines)
    line_hips = {h for segs in lines.values() for seg in segs for h in seg}

    stars, osbsc = build_bright_stars(src, line_hips)
    write_json_rows(os.path.join(db, "bright_stars.json"), stars)
    counts["bright_stars"] = len(stars)
    star_ids = {r["StarID"] for r in stars}
    assert line_hips <= star_ids

    kinds = build_star_kinds(src, osbsc, star_ids)
    write_json(os.path.join(db, "star_kinds.json"), kinds)
    counts["doubles"], counts["variables"] = len(kinds["doubles"]), len(kinds["variables"])

    arp_rows, arp_notes = build_arp(src, stel, bounds, ngc)
    catalogues = [
        ("Caldwell", build_caldwell(ngc)),
        ("Bennett", build_bennett(src, ngc, stel, bounds)),
        ("Melotte", build_from_stellarium(stel, bounds, "Melotte", "Mel", "MEL", "Mel {}")),
        ("Collinder", build_from_stellarium(stel, bounds, "Collinder", "Cr", "CR", "Cr {}")),
        ("Barnard", build_barnard(src, stel, bounds)),
        ("Hickson", build_hickson(ngc, stel, bounds)),
        ("Sharpless", build_from_stellarium(stel, bounds, "Sharpless", "Sh2", "SH2", "Sh2-{}")),
        ("Herschel", build_herschel(src, ngc)),
        ("Arp", arp_rows),
        ("PGC", build_pgc(ngc)),
    ]
    dso_rows = []
    for label, rows in catalogues:
        ids = [r["id"] for r in rows]
        assert len(ids) == len(set(ids)), label
        dso_rows += rows
        counts[label] = len(rows)
    write_json_rows(os.path.join(db, "dso_catalogues.json"), dso_rows)

    if not args.no_pictures:
        build_pictures(src, os.path.join(args.out, "assets", "messier"), os.path.dirname(os.path.abspath(__file__)))
    credits = picture_records(src)[1]
    counts["pictures"] = len(credits)
    os.makedirs(os.path.join(args.out, "assets", "credits"), exist_ok=True)
    write_credits(os.path.join(args.out, "assets", "credits", "catalogue_credits.txt"), credits, arp_notes)

    for key, value in counts.items():
        print(f"{key}: {value}")


if __name__ == "__main__":
    main()
