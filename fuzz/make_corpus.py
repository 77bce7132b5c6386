#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/.

The seeds are small valid inputs of each format plus the inputs of faults found so far (their
file names begin with "regression-"); the fuzzer grows its own corpus elsewhere. Run it after
changing a seed; its output is committed.
"""

import json
import os
import shutil
import struct
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def js(value):
    return json.dumps(value, ensure_ascii=False)


# ---- zip archives ---------------------------------------------------------------------------

def unicode_path(name, path):
    if not path:
        return b""
    body = b"\x01" + struct.pack("<I", zlib.crc32(name)) + path
    return struct.pack("<HH", 0x7075, len(body)) + body


def zip_of(files, count=None):
    """files: (name, content, local_name, unicode_path, unix_mode) tuples of bytes/ints."""
    out = b""
    directory = b""
    for name, content, local_name, upath, mode in files:
        local_name = local_name or name
        local_extra = unicode_path(local_name, upath)
        extra = unicode_path(name, upath)
        crc = zlib.crc32(content)
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0, crc, len(content), len(content),
                           len(local_name), len(local_extra)) + local_name + local_extra + content
        directory += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x0314 if mode else 20, 20, 0, 0, 0, 0, crc,
                                 len(content), len(content), len(name), len(extra), 0, 0, 0, mode << 16,
                                 offset) + name + extra
    n = len(files) if count is None else count
    return out + directory + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, n, n, len(directory), len(out), 0)


def entry(name, content=b"x", local_name=b"", upath=b"", mode=0):
    return (name, content, local_name, upath, mode)


# ---- device frames ---------------------------------------------------------------------------

def frame(code, payload=b""):
    return b"\xf5\x5f\x00" + bytes([code]) + struct.pack(">I", len(payload)) + payload


def chunk(data):
    """One step of the device-link target: a chunk with an 8-bit or a 16-bit length."""
    if len(data) < 256:
        return b"\x03" + bytes([len(data)]) + data
    return b"\x0f" + struct.pack(">H", len(data)) + data


def chat_record(message_id, seconds, flags, name, text):
    return struct.pack("<IIBB", message_id, seconds, flags, len(name)) + name + text


def short_text(text):
    return bytes([len(text)]) + text


# ---- pictures --------------------------------------------------------------------------------

# Two 16 x 12 colour gradients as Qt's JPEG writer writes them at quality 50: baseline (SOF0) and
# progressive (SOF2, ten scans).
BASELINE_JPEG = bytes.fromhex(
    "ffd8ffe000104a46494600010101006000600000ffdb004300100b0c0e0c0a100e0d0e1211101318281a181616183123"
    "251d283a333d3c3933383740485c4e404457453738506d51575f626768673e4d71797064785c656763ffdb0043011112"
    "121815182f1a1a2f634238426363636363636363636363636363636363636363636363636363636363636363636363"
    "636363636363636363636363636363ffc0001108000c001003012200021101031101ffc4001f00000105010101010101"
    "00000000000000000102030405060708090a0bffc400b5100002010303020403050504040000017d0102030004110512"
    "2131410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a25262728292a343536373839"
    "3a434445464748494a535455565758595a636465666768696a737475767778797a838485868788898a92939495969798"
    "999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9ea"
    "f1f2f3f4f5f6f7f8f9faffc4001f0100030101010101010101010000000000000102030405060708090a0bffc400b511"
    "00020102040403040705040400010277000102031104052131061241510761711322328108144291a1b1c109233352f0"
    "156272d10a162434e125f11718191a262728292a35363738393a434445464748494a535455565758595a636465666768"
    "696a737475767778797a82838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3"
    "c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae2e3e4e5e6e7e8e9eaf2f3f4f5f6f7f8f9faffda000c03010002110311003f00"
    "c3b7d37a7cb5a76fa6f4f96b56de08f8e2b4ede08f8e28ab8b91197e365a1fffd9")
PROGRESSIVE_JPEG = bytes.fromhex(
    "ffd8ffe000104a46494600010101006000600000ffdb004300100b0c0e0c0a100e0d0e1211101318281a181616183123"
    "251d283a333d3c3933383740485c4e404457453738506d51575f626768673e4d71797064785c656763ffdb0043011112"
    "121815182f1a1a2f634238426363636363636363636363636363636363636363636363636363636363636363636363"
    "636363636363636363636363636363ffc2001108000c001003012200021101031101ffc4001400010000000000000000"
    "0000000000000004ffc4001501010100000000000000000000000000000002ffda000c030100021003100000010a5694"
    "ff00ffc40017100003010000000000000000000000000000010203ffda00080101000105029cc9cc948948ffc4001711"
    "0003010000000000000000000000000000010304ffda0008010301013f01cf667fffc400171100030100000000000000"
    "00000000000000010203ffda0008010201013f01ad59ffc40014100100000000000000000000000000000020ffda0008"
    "010100063f021fffc400161001010100000000000000000000000000610010ffda0008010100013f2118752fffda000c"
    "0301000200030000001057ffc4001511010100000000000000000000000000000021ffda0008010301013f1089ffc400"
    "14110100000000000000000000000000000000ffda0008010201013f106fffc400161001010100000000000000000000"
    "000000002131ffda0008010100013f10c0c08a228fffd9")


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, depth=8, rows=None):
    """A gray PNG (RGBA at 16 bits) whose header claims width x height; rows: the filtered pixel
    rows to compress, by default those of a black picture of that size (a bomb when it is large)."""
    colour = 6 if depth == 16 else 0
    if rows is None:
        row = b"\x00" + bytes(width * (8 if depth == 16 else 1))
        rows = row * height
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)) +
            png_chunk(b"IDAT", zlib.compress(rows, 9)) + png_chunk(b"IEND", b""))


def gif(screen_w, screen_h, left=0, top=0, width=2, height=2):
    """A GIF whose logical screen and first image are given apart; the image data is one 2 x 2 block."""
    return (b"GIF89a" + struct.pack("<HH", screen_w, screen_h) + b"\x80\x00\x00" + b"\x00\x00\x00\xff\xff\xff" +
            b"," + struct.pack("<HHHH", left, top, width, height) + b"\x00\x02\x02\x4c\x01\x00;")


def jpeg_claiming(jpeg, width, height):
    """The JPEG with the size in its frame header replaced."""
    at = 2
    while at + 4 < len(jpeg):
        if jpeg[at + 1] in (0xC0, 0xC2):
            frame = at + 2
            return jpeg[:frame + 3] + struct.pack(">HH", height, width) + jpeg[frame + 7:]
        at += 2 + struct.unpack(">H", jpeg[at + 2:at + 4])[0]
    return jpeg


def jpeg_with_two_frames(jpeg, width, height):
    """The JPEG with a second frame header, of the size given, after its own."""
    at = 2
    while at + 4 < len(jpeg):
        length = struct.unpack(">H", jpeg[at + 2:at + 4])[0]
        if jpeg[at + 1] in (0xC0, 0xC2):
            end = at + 2 + length
            second = jpeg_claiming(jpeg, width, height)[at:end]
            return jpeg[:end] + second + jpeg[end:]
        at += 2 + length
    return jpeg


def jpeg_of_scans(scans, width=64, height=64):
    return (b"\xff\xd8\xff\xc2\x00\x0b\x08" + struct.pack(">HH", height, width) + b"\x01\x01\x11\x00" +
            b"\xff\xda\x00\x08\x01\x01\x00\x00\x00\x00" * scans + b"\xff\xd9")


class Bits:
    """A scan's coded data: bits highest first, a zero stuffed after each 0xFF byte."""

    def __init__(self):
        self.out, self.byte, self.filled = bytearray(), 0, 0

    def put(self, bits, count):
        for i in range(count - 1, -1, -1):
            self.byte = (self.byte << 1) | ((bits >> i) & 1)
            self.filled += 1
            if self.filled == 8:
                self.out.append(self.byte)
                if self.byte == 0xFF:
                    self.out.append(0)
                self.byte, self.filled = 0, 0

    def finish(self):
        while self.filled:
            self.put(1, 1)
        return bytes(self.out)


def segment(marker, data):
    return bytes([0xFF, marker]) + struct.pack(">H", len(data) + 2) + data


def jpeg_by_hand(width, height, sampling, scans, progressive):
    """A JPEG of blocks of nothing: sampling is (h, v) per component, each scan (components, Ss,
    Se, Ah, Al, coded); a scan not coded has no data, which the reader fills with zeros."""
    h_max = max(h for h, _ in sampling)
    v_max = max(v for _, v in sampling)
    frame = struct.pack(">BHHB", 8, height, width, len(sampling))
    for i, (h, v) in enumerate(sampling):
        frame += bytes([i + 1, (h << 4) | v, 0])
    out = b"\xff\xd8" + segment(0xDB, b"\x00" + b"\x01" * 64) + segment(0xC2 if progressive else 0xC0, frame)
    out += segment(0xC4, b"\x00\x01" + bytes(15) + b"\x00" + b"\x10\x01\x01" + bytes(14) + b"\x00\xe0")
    for components, ss, se, ah, al, coded in scans:
        header = bytes([len(components)])
        for c in components:
            header += bytes([c + 1, 0])
        out += segment(0xDA, header + bytes([ss, se, (ah << 4) | al]))
        if not coded:
            continue
        if len(components) == 1:
            h, v = sampling[components[0]]
            blocks = -(-width * h // (8 * h_max)) * -(-height * v // (8 * v_max))
        else:
            blocks = -(-width // (8 * h_max)) * -(-height // (8 * v_max)) * sum(
                sampling[c][0] * sampling[c][1] for c in components)
        bits = Bits()
        for _ in range(blocks if ss == 0 else -(-blocks // 32767)):
            if ss == 0 and se == 0:
                bits.put(0, 1)
            elif ss == 0:
                bits.put(0, 2)
            else:
                bits.put(0x2, 2)
                bits.put(0x3FFF, 14)
        out += bits.finish()
    return out + b"\xff\xd9"


def refinements(side, scans):
    script = [((0,), 0, 0, 0, 1, True), ((0,), 1, 63, 0, 1, True)]
    script += [((0,), 1, 63, 1, 0, True)] * (scans - 2)
    return jpeg_by_hand(side, side, [(1, 1)], script, True)


def picture(use, a, b, data):
    """One step of the pictures target: the use, two 16-bit numbers, the picture."""
    return bytes([use]) + struct.pack(">HH", a, b) + data


def main():
    if os.path.isdir(ROOT):
        shutil.rmtree(ROOT)

    # Terminal: mode byte, then shell output.
    write("terminal", "colours", b"\x05" + b"\x1b[1;32mgreen\x1b[0m\r\npi@korvo:~$ ")
    write("terminal", "osc-title", b"\x02" + b"\x1b]0;pi@korvo: ~\x07prompt\x1b]0;t\x1b\\done\r\n")
    write("terminal", "utf8-split", b"\x01" + "Zoë ✓ ".encode() * 4)
    write("terminal", "regression-escape-stripper-negative-slice", b"\xff\x5d\x5d\x1b")
    # Past the terminal's 80,000-character bound without a line feed.
    write("terminal", "regression-unbounded-current-line", b"\xff" + b"\r[##########] 99%" * 5200)
    # One huge chunk after an early line feed.
    write("terminal", "regression-current-line-after-early-line-feed", b"\xff\n" + b"x" * 81000 + b"tail")

    # Text parsers: selector byte, then the text or the number's bytes.
    texts = [
        (0, "ra", "12h 30m 15.5s"), (0, "dec", "-12° 30' 00\""), (0, "colons", "05:34:31.9"),
        (1, "setup", "relay:scope-7"), (1, "dots", "relay:.."),
        (2, "base64", "SGVsbG8gd29ybGQ="), (2, "base64url", "SGVsbG8_d29ybGQ"),
        (3, "hex", "deadBEEF00"), (4, "percent", "a b/c&é+?"),
        (5, "iso", "2024-03-01T12:00:00.123456+02:00"), (5, "basic", "20240301T120000Z"),
        (5, "regression-date-time-far-year-negative-offset", "+300000-01-01T00:00-23:59"),
        (9, "pgc", "PGC 2557"), (10, "utf8", "Zoë"), (11, "local", "2024-10-27 02:30"),
        (12, "capture-status", "00:12:34,30s,10x,5s,exposing,12,0,118,250000,disk,500,500,120"),
        (12, "capture-idle", " Idle "),
    ]
    for selector, name, text in texts:
        write("text_parsers", name, bytes([selector]) + text.encode())
    for selector, name, value in [(6, "shortest", 47.37), (6, "huge", 1e21), (7, "half", 2.5), (6, "tiny", 1.5e-7)]:
        write("text_parsers", name, bytes([selector]) + struct.pack("<d", value) + b"\x03")
    write("text_parsers", "padded", b"\x08" + struct.pack("<q", -7) + b"\x03")

    # Preferences files.
    write("preferences", "typed", js({"version": 1, "values": {
        "flag": {"type": "bool", "value": True}, "count": {"type": "int", "value": "9007199254740993"},
        "ratio": {"type": "double", "value": "nan"}, "name": {"type": "string", "value": "Zoë"},
        "list": {"type": "stringList", "value": ["a", "b"]}}}))
    write("preferences", "skipped", b"\x00" + js({"values": {"bad": {"type": "int", "value": 5}}}).encode())
    write("preferences", "damaged", b"\x08{\"values\": {\"a\": ")

    # Discovery datagrams.
    write("discovery", "announcement", "KORVO|v1|Backyard scope|5556|extra\n")
    write("discovery", "no-name", "KORVO|v1||5556")

    # Relay reply: selector, then bytes.
    write("relay_reply", "upgrade", b"\x00HTTP/1.1 101 Switching Protocols\r\nUpgrade: fpsnb-abbzt\r\nConnection: Upgrade")
    write("relay_reply", "refusal-head", b"\x00HTTP/1.1 403 Forbidden\r\nTransfer-Encoding: chunked")
    write("relay_reply", "chunked", b"\x015;ext\r\nhello\r\n6\r\n world\r\n0\r\n\r\n")
    write("relay_reply", "refusal", b"\x02" + js({"error": "offline", "message": "The telescope is offline"}).encode())

    # Access and chat records: selector, then the payload.
    ticket = bytes(range(1, 33))
    master = b"\x00" + struct.pack("<I", 5555) + b"\x01\x00" + ticket + short_text(b"ann") + short_text(b"bob")
    write("access_chat", "master-port", b"\x00" + master)
    write("access_chat", "short-master-port", b"\x00\x00\xb3\x15\x00\x00")
    write("access_chat", "challenge", b"\x01" + bytes(range(48)))
    users = short_text(b"ann") + short_text(b"") + b"\x02" + b"\x05" + short_text(b"ann") + b"\x30" + short_text(b"guest_1")
    write("access_chat", "users", b"\x02" + users)
    write("access_chat", "control-request", b"\x03\x01" + short_text(b"bob"))
    record = chat_record(7, 1700000000, 1, b"ann", "clear skies ✓".encode())
    write("access_chat", "chat", b"\x04" + record)
    history = b"\x02" + struct.pack("<H", len(record)) + record + struct.pack("<H", 10) + record[:10]
    write("access_chat", "history", b"\x05" + history)

    # Account server replies and the saved record: selector, then the body.
    seed = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"
    write("account_replies", "record", b"\x00" + js({"active": "ann", "accounts": [
        {"username": "Ann", "seed": seed, "pass": "AQID", "role": "admin", "expires_at": 1900000000},
        {"username": "", "seed": seed}, "junk"]}).encode())
    write("account_replies", "regression-expiry-overflow-in-record", b"\x00" + (
        '{"active": "bob", "accounts": [{"username": "bob", "seed": "%s", "pass": "AQID", '
        '"expires_at": -9223372036854775808}]}' % seed).encode())
    write("account_replies", "pass", b"\x01" + js({"pass": "AQID", "username": "ann", "expires_at": 1900000000}).encode())
    write("account_replies", "regression-expiry-overflow-in-sign-in",
          b'\x01{"pass": "AQID", "username": "ann", "expires_at": -9223372036854775808}')
    write("account_replies", "setups", b"\x02" + js({"setups": [
        {"id": "scope-7", "name": "Backyard", "online": True, "access_mode": "semi", "master": "ann",
         "max_viewers": 1e300, "lat": 47.5, "lon": 8}]}).encode())
    write("account_replies", "regression-access-file-line-break", b"\x02" + js({"setups": [
        {"id": "a", "name": "A", "access_mode": "\n", "master": "ann\nmode=public"}]}).encode())
    write("account_replies", "link", b"\x03" + js({"id": "scope-7", "token": "tok"}).encode())
    write("account_replies", "admin", b"\x04" + js({"username": "ann", "role": "user", "devices": 3,
                                                    "disabled": False, "max_viewers": -1e300}).encode())
    write("account_replies", "error", b"\x05" + js({"error": "disabled", "message": "Blocked"}).encode())
    write("account_replies", "small-body", b"\x06" + js({"objects": [
        {"id": "433", "name": "Eros", "kind": "asteroid", "mag": 9, "ra_hours": 3.5, "dec_deg": -12}]}).encode())
    write("account_replies", "ephemeris", b"\x07" + js({"name": "12P", "kind": "comet", "step_sec": 360, "samples": [
        {"t": 1000, "ra": 23.9, "dec": 10}, {"t": 1360, "ra": 0.1, "dec": 11}]}).encode())
    write("account_replies", "regression-small-body-times-far-apart", b"\x07" + js({"samples": [
        {"t": -9e18, "ra": 1, "dec": 2}, {"t": 9e18, "ra": 2, "dec": 3}]}).encode())

    # Update manifest and archives: even selector for the manifest, odd for the archive; 0x11
    # also unpacks it.
    write("app_update", "manifest", b"\x00version=2.0.0\r\nsha256=ABCDEF\r\nsize=123\r\n")
    sound = zip_of([entry(b"Korvo.exe", b"new build"), entry(b"data/", b""), entry(b"data/app.so", b"module")])
    write("app_update", "archive", b"\x01" + sound)
    write("app_update", "archive-unpacked", b"\x11" + sound)
    write("app_update", "regression-update-end-record-counts-one-of-two",
          b"\x11" + zip_of([entry(b"Korvo.exe"), entry(b"../evil1.txt")], count=1))
    write("app_update", "regression-update-unsafe-local-header-name",
          b"\x11" + zip_of([entry(b"Korvo.exe"), entry(b"evil3.txt", b"y", b"../evil3.txt")]))
    write("app_update", "regression-update-unicode-path-field",
          b"\x11" + zip_of([entry(b"Korvo.exe"), entry(b"evil2.txt", b"y", b"", b"../evil2.txt")]))
    write("app_update", "symlink", b"\x11" + zip_of([entry(b"link", b"../../outside", mode=0o120777)]))

    # Catalogue files: selector, then the file's text.
    write("catalogue_assets", "bright-stars", b"\x00" + js([
        {"StarID": 1, "Hip": 677, "HD": "358", "HR": 15, "ProperName": "Alpheratz", "RA": "0.139", "Dec": 29.09,
         "Distance": 97, "Mag": 2.07, "Spectrum": "B8IVpMnHg", "AbsMag": "-0.3", "ColorIndex": -0.04},
        {"StarID": 2, "RA": 1, "Dec": 2, "Mag": 3}]).encode())
    write("catalogue_assets", "lines", b"\x01" + js({"And": [[677, 3092], [3092, 5447, 9], [1]], "Ari": []}).encode())
    write("catalogue_assets", "star-kinds", b"\x02" + js({"doubles": [12, 13.9, "14", None], "variables": [5]}).encode())
    write("catalogue_assets", "regression-star-kind-id-past-any-integer", b'\x02{"doubles": [1e300, -1e300, 7]}')
    write("catalogue_assets", "dso", b"\x03" + js([
        {"catalogue": "Caldwell", "id": "C 99", "type": "Dark Nebula", "ra": 12.5, "dec": -63.7, "size": 400},
        {"catalogue": "Sharpless", "id": "Sh2-155", "name": "Cave Nebula", "ra": 22.95, "dec": 62.6, "mag": 7.7},
        {"catalogue": "Sharpless", "id": "Sh2-27", "ra": 16.6, "dec": -10.5},
        {"catalogue": "messier", "id": "M 1", "ra": 1, "dec": 2}]).encode())
    write("catalogue_assets", "regression-compare-ids-strict-weak-order", b"\x03" + js([
        {"catalogue": "Abell", "id": ident, "ra": 1, "dec": 2} for ident in ["a5", "a 5", "a!", "a", "a 05"]]).encode())
    write("catalogue_assets", "messier", b"\x04" + js([
        {"Name": "M31", "NGC": 224, "Constellation": "Andromeda", "Class": "Spiral galaxy",
         "Right ascension": "00h 42.7m", "Declination": "+41° 16'", "Magnitude": 3.4, "Angular size": "178x63",
         "Burnham": None, "Remarks": None, "Common name": "Andromeda Galaxy"}]).encode())
    ngc_rows = [
        {"Name": "NGC0224", "Type": "G", "RA": "00:42:44.35", "Dec": "+41:16:08.6", "Const": "And", "M": 31,
         "Common names": "Andromeda Galaxy,Andromeda Nebula", "MajAx": 177.83, "MinAx": 69.66, "V-Mag": 3.44,
         "Hubble": "Sb", "Identifiers": "PGC 002557"},
        {"Name": "NGC1976", "Type": "Cl+N", "RA": "05:35:16.48", "Dec": "-05:23:22.8", "M": "42"},
        {"Name": "NGC2632", "Type": "OCl", "RA": "08:40:22.2", "Dec": "+19:40:19", "MajAx": "95"},
        {"Name": "NGC7000", "Type": "HII", "RA": "20:59:17.14", "Dec": "+44:31:43.6"},
        {"Name": "NGC0001", "Type": "Dup", "RA": "00:07:15.84", "Dec": "+27:42:29.1"}]
    for selector in (5, 6, 8, 9):
        write("catalogue_assets", "ngc-%d" % selector, bytes([selector]) + js(ngc_rows).encode())
    write("catalogue_assets", "ic-galaxies", b"\x07" + js([
        {"Name": "IC0342", "Type": "G", "RA": "03:46:48.5", "Dec": "+68:05:46", "Hubble": "SABc"}]).encode())
    write("catalogue_assets", "regression-messier-number-past-any-integer",
          b'\x05[{"Name": "NGC0001", "Type": "G", "RA": 1, "Dec": 0, "M": 1e300}]')

    # Gray frames: width, height (16 bits), flags, centre and radius in tenths, pixels.
    width = height = 32
    pixels = bytearray([10] * (width * height))
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            pixels[(16 + dy) * width + 16 + dx] = 200 if dx or dy else 255
    write("gray_frames", "star", struct.pack(">HHBhhh", width, height, 0, 160, 160, 80) + bytes(pixels))
    write("gray_frames", "short-frame", struct.pack(">HHBhhh", 64, 64, 0, 320, 320, 100) + bytes(pixels))
    write("gray_frames", "nan-centre", struct.pack(">HHBhhh", width, height, 0x15, 1, 1, 1) + bytes(pixels))

    # Device link: steps of chunks and resets.
    chat = chat_record(9, 1700000000, 0, b"ann", b"hello")
    frames = (frame(109, master) + frame(110, bytes(range(48))) + frame(122, chat) + frame(2, b"\x00" * 40) +
              frame(103, bytes(range(64))) + frame(119, bytes(range(80))) + frame(1, b"\x01" * 100))
    write("device_link", "frames", chunk(frames))
    write("device_link", "split", b"".join(chunk(frames[i:i + 7]) for i in range(0, len(frames), 7)))
    write("device_link", "reconnect", chunk(frames[:20]) + b"\x00" + chunk(frames) + b"\x01" + chunk(frame(123, history[1:])))
    write("device_link", "garbage", chunk(b"\x01\x02\x03\xf5\x5f\x00\x02\x00\x40\x00\x00") + chunk(frame(4)))
    write("device_link", "large", chunk(frame(66, b"\xff\xd8" + b"\x00" * 1200)))

    # Device replies: reply byte, length byte (8 keeps the usual length), payload, patches (count,
    # then offset, order and a double's table index or 0xff and its 8 bytes). The table indices:
    # 2 is 1e300, 4 infinity, 6 NaN; the number texts: 19 is "5e18", 20 "1e13", 25 "12".
    def reply(kind, payload, patches=()):
        out = bytes([kind, 8]) + payload + bytes([len(patches)])
        for offset, big, index in patches:
            out += bytes([offset, big, index])
        return out

    def name(text, size):
        return text + b"\0" * (size - len(text))

    plate = struct.pack("<BBxxddddd", 0, 1, 5.5, 22.0, 10.0, 1.2, 1.1) + name(b"solved", 64) + struct.pack("<d", 1.7e9)
    tracking = (struct.pack("<BB", 0x03, 1) + name(b"M31", 32) + struct.pack("<ddddd", 0.7, 41.3, 0.71, 41.2, 12.0) +
                name(b"Slewing", 6))
    tracked = struct.pack("<ddddd", 0.7, 41.3, 45.0, 120.0, 12.0) + name(b"Slewing", 8)
    mount = struct.pack(">Bii", 1, 5500000, -22000000) + bytes(27)
    rotation = struct.pack("<Bxxxd", 0, 5.0) + name(b"rotating", 64)
    write("device_replies", "plate-solve", reply(0, plate))
    write("device_replies", "tracking-state", reply(1, tracking))
    write("device_replies", "tracked-object", reply(2, tracked))
    write("device_replies", "mount-status", reply(3, mount))
    write("device_replies", "polar-rotation", reply(4, rotation))
    for kind, length in ((5, 74), (6, 96), (7, 16), (8, 8), (9, 64), (10, 48), (11, 57)):
        write("device_replies", "reply-%d" % kind, reply(kind, bytes(length)))
    write("device_replies", "plate-solve-ra-1e300", reply(0, plate, [(4, 0, 2)]))
    write("device_replies", "tracking-state-inf-nan", reply(1, tracking, [(34, 0, 4), (42, 0, 6), (66, 0, 2)]))
    write("device_replies", "polar-rotation-wait-1e300", reply(4, rotation, [(4, 0, 2)]))
    write("device_replies", "script-list", bytes([12, 7, 25, 25, 24, 0, 0]))
    write("device_replies", "regression-script-programme-past-any-time", bytes([12, 7, 25, 25, 20, 0, 0, 12, 7, 25, 25, 19, 0, 0]))
    write("device_replies", "script-target-off-the-sky", bytes([12, 7, 2, 25, 24, 0, 0, 12, 7, 25, 10, 24, 0, 0]))

    # Account server numbers: selector, then the table index of each number text (26 and up take
    # a chunk of the input as the text).
    write("account_numbers", "small-bodies", bytes([0, 25, 25, 7, 0, 2, 3]))
    write("account_numbers", "track", bytes([1, 0, 0, 25, 25, 24, 25, 24, 25]))
    write("account_numbers", "setups", bytes([2, 25, 0, 0]))
    write("account_numbers", "setup-far-site", bytes([2, 2, 4, 5]))
    # A site counted round from 0: longitude 360 is a place on the Earth.
    write("account_numbers", "regression-setup-longitude-360", bytes([2, 0, 0, 12]))
    # The weather a device is filled in with: temperature, humidity, wind, gust, three clouds,
    # precipitation and the time it was taken.
    write("account_numbers", "weather", bytes([3, 25, 7, 25, 25, 7, 7, 7, 23, 0]))
    write("account_numbers", "weather-off-any-range", bytes([3, 2, 9, 3, 25, 14, 7, 7, 24, 2]))

    # Planner inputs: the site's longitude and latitude (table indices, 0xff and 8 bytes for any
    # other double), then steps.
    write("planner_inputs", "deep-sky-object", bytes([34, 0, 0, 0, 25, 0, 33, 0, 34, 4, 0]))
    write("planner_inputs", "star-at-1e300", bytes([34, 0, 0, 0x81, 0, 2, 0, 33, 1, 4, 4]))
    write("planner_inputs", "snapshot", bytes([34, 0, 1] + [33] * 15 + [2, 0, 35, 0, 33, 1, 1, 1, 1, 1, 1] + [4]))


    # Pictures: every use over the honest pictures and the lying ones.
    honest = {"jpeg": BASELINE_JPEG, "progressive-jpeg": PROGRESSIVE_JPEG, "png": png(16, 12),
              "png-16-bit": png(8, 6, 16), "gif": gif(16, 12, 0, 0, 2, 2)}
    lying = {
        "gif-screen-65535x512": gif(65535, 512),
        "gif-image-0x512": gif(65535, 512, 0, 0, 0, 512),
        "gif-screen-0-wide": gif(0, 512, 60000, 0),
        "gif-image-off-its-screen": gif(8000, 512, 60000, 500),
        "png-0x512": png(0, 512, rows=b""),
        "png-bomb-4096x4096": png(4096, 4096),
        "png-bomb-6000x6000-16-bit": png(6000, 6000, 16, rows=b"\x00"),
        "jpeg-0-high": jpeg_claiming(BASELINE_JPEG, 16, 0),
        "progressive-jpeg-60000x60000": jpeg_claiming(PROGRESSIVE_JPEG, 60000, 60000),
        "progressive-jpeg-1000-scans": jpeg_of_scans(1000),
        "jpeg-two-frame-headers": jpeg_with_two_frames(BASELINE_JPEG, 8000, 8000),
    }
    for name, data in list(honest.items()) + list(lying.items()):
        for use in range(6):
            write("pictures", "%s-use-%d" % (name, use), picture(use, 640, 480, data))
    # The focus use with a 176-px pick box at the centre of pick space.
    write("pictures", "jpeg-focus-pick-box", picture(0xF5, 320, 240, BASELINE_JPEG))

    # JPEG decoding: every use over honest JPEGs and those whose scans cost more than their bytes.
    three_scans = [((c,), 0, 63, 0, 0, False) for c in range(3)]
    jpegs = {
        "baseline": BASELINE_JPEG,
        "progressive": PROGRESSIVE_JPEG,
        "three-component-scans-4096x2048": jpeg_by_hand(4096, 2048, [(2, 2), (1, 1), (1, 1)], three_scans, False),
        "three-component-scans-16384x8192": jpeg_by_hand(16384, 8192, [(2, 2), (1, 1), (1, 1)], three_scans, False),
        "progressive-1024-of-10-scans": refinements(1024, 10),
        "progressive-2048-of-100-scans": refinements(2048, 100),
        "baseline-of-100-scans": jpeg_by_hand(
            2048, 2048, [(1, 1)] * 3, [((i % 3,), 0, 63, 0, 0, False) for i in range(100)], False),
        "interleaved-dc-of-two-components": jpeg_by_hand(
            512, 512, [(2, 1), (1, 1)], [((0, 1), 0, 0, 0, 0, True), ((0,), 1, 63, 0, 0, True)], True),
    }
    for name, data in jpegs.items():
        for use in range(8):
            write("jpeg_decoding", "%s-use-%d" % (name, use), bytes([use]) + struct.pack(">H", 640) + data)

    # A stuffed zero after the frame header, stray bytes to the JPEG reader, was walked as a marker
    # whose length ran past the end: the three scans after it, and their 400 MB, went uncounted.
    stuffed = jpegs["three-component-scans-16384x8192"]
    frame_end = stuffed.index(b"\xff\xc0") + 2 + struct.unpack(">H", stuffed[stuffed.index(b"\xff\xc0") + 2:][:2])[0]
    write("jpeg_decoding", "regression-stuffed-zero-before-the-scans",
          b"\x06\x02\x80" + stuffed[:frame_end] + b"\xff\x00\x0a\x27" + stuffed[frame_end:])
    # So did a scan header cut short by the end: the reader reads on into the end-of-image markers
    # it is fed past the end.
    write("jpeg_decoding", "regression-scan-header-cut-short", b"\x07\x02\x80" + stuffed[:stuffed.index(b"\xff\xda") + 7])
    # So did a segment whose length cannot hold itself: the reader steps over its two bytes.
    write("jpeg_decoding", "regression-length-of-one-before-the-scans",
          b"\x02\x02\x80" + stuffed[:frame_end] + b"\xff\xe1\x00\x01\x7f" + stuffed[frame_end:])

    # HTTP answers: the reader, what it reads for, the body.
    write("http_answers", "forecast", b"\x00\x00" + js({"current": {
        "temperature_2m": 11.5, "relative_humidity_2m": 81, "cloud_cover_low": 20, "cloud_cover_mid": 0,
        "cloud_cover_high": 100, "wind_speed_10m": 7.2, "wind_gusts_10m": 15.1, "precipitation": 0}}).encode())
    write("http_answers", "forecast-off-the-scale", b"\x00\x00" + b'{"current":{"temperature_2m":1e400}}')
    write("http_answers", "ip-location", b"\x01\x00" + js({"latitude": 48.14, "longitude": 11.58}).encode())
    write("http_answers", "ip-location-text", b"\x01\x00" + b'{"latitude":"48","longitude":null}')
    write("http_answers", "small-body-search", b"\x02\x00" + js({"object": {
        "name": "Ceres", "designation": "1", "kind": "asteroid", "ra": 5.1, "dec": 20.2, "mag": 7.5}}).encode())
    write("http_answers", "small-body-list", b"\x02\x01" + js({"objects": [
        {"name": "Vesta", "designation": "4", "kind": "asteroid", "ra": 1.0, "dec": -2.0}, 3, None]}).encode())
    write("http_answers", "small-body-track", b"\x02\x03" + js({"designation": "C/2023 A3", "samples": [
        {"t": 1700000000, "ra": 12.5, "dec": -5.25, "mag": 9.1}]}).encode())
    write("http_answers", "small-body-refusal", b"\x03\x02" + js({"error": "not_found", "message": "No such endpoint"}).encode())
    write("http_answers", "small-body-name-with-ampersand", b"\x03\x00" + "Halley&lat=0+x#y".encode())

    # Maintenance outputs: selector, then what the computer printed.
    listing = "\0".join(["f\t1024\talice_one.fits", "f\t9\talice_line\nfeed.fits", "f\t3\talice_it's.fits",
                          "d\t4096\talice_dir.fits", "l\t1\tlink.fits", "f\t1\t../x", "d\t4096\t..",
                          "exit-0123456789abcdef0123456789abcdef=0\n"])
    write("maintenance_outputs", "photo-listing", b"\x00" + listing.encode())
    write("maintenance_outputs", "script-result", b"\x01" + "korvo-network: ok\r\nsetup=scope-7\nexit=0".encode())
    write("maintenance_outputs", "script-error", b"\x01" + "korvo-link: error: no token\nexit-0123=1".encode())
    write("maintenance_outputs", "board-banana", b"\x02" + b"Banana Pi BPI-M5\n")
    write("maintenance_outputs", "board-raspberry", b"\x02" + b"Raspberry Pi 4 Model B Rev 1.4\x00")
    write("maintenance_outputs", "relay-key", b"\x02" + b"scope-7\n--\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl\n")
    # A setup id of control characters was taken and named a secret nothing reads back.
    write("maintenance_outputs", "regression-relay-key-setup-id-no-setup-id",
          b"\x02s7" + b"\x00" * 64 + b"\n--\n-----BEGIN OPENSSH PRIVATE KEY- K+EY--\nb1Bl\n")
    scan = b""
    for ssid, bssid, level in ((b"Home", b"aa:bb:cc:dd:ee:ff", -40), (b"KorvoAP", b"dc:a6:32:01:02:03", -30),
                               (b"", b"00:11:22:33:44:55", -70), (b"Home", b"aa:bb:cc:dd:ee:00", -50)):
        scan += bytes([len(ssid)]) + ssid + bytes([len(bssid)]) + bssid + struct.pack(">h", level)
    write("maintenance_outputs", "wifi-scan", b"\x03" + scan)

if __name__ == "__main__":
    main()
