#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// Where the exposure watchdog meters: the whole frame, the lit part of the disk, or nothing.
enum class CrescentMeterMode { frame, disk, hold };

// "frame", "disk" or "hold".
QString crescentMeterModeName(CrescentMeterMode mode);

struct CrescentMeterResult {
    CrescentMeterMode mode = CrescentMeterMode::hold;
    double level = 0;      // brightness of the metered pixels; 0 for hold
    bool valid = false;    // a level could be measured
    double matchX = 0.5;   // disk centre as a fraction of the image width (0.5 for frame and hold)
    double matchY = 0.5;   // ... of the image height
    double radiusFrac = 0; // disk radius as a fraction of the smaller image side
};

// The scene a frame is metered for. Profiles are the watchdog's: 0 "Off", 1 "Crescent",
// 2 "Full Moon", 3 "Lunar Ecl.", 4 "Solar", 5 "Solar Ecl.", 6 "Conjunction", 7 "Planet".
struct CrescentScene {
    bool forceDisk = false;
    bool moonMode = false;
    int profile = 0;
    double moonElongationDeg = 180;
    double illuminationAngle = 0;  // image angle (radians) from the disk centre to its bright limb
    bool waxing = true;            // without a bright-limb angle (not a number): lit on the right when waxing
    double semiDiameterFrac = 0;   // the expected disk radius as a fraction of the frame
    double moonPhase = 1;          // illuminated fraction, 0..1
    double sunAltDeg = -90;
    bool useLimb = false;          // refine the centre on the bright limb
};

// Decides where the exposure watchdog meters the Sun, the Moon or a planet, and what it reads there:
// for a crescent (and eclipses and conjunctions) it finds the disk by matching a lit-disk template
// on a small sky-subtracted copy of the frame and meters only the lit part. Works on 8-bit luma
// images of any size; nothing here keeps state. Runs on the event loop: the search is bounded by a
// working image at most 128 pixels wide.
class CrescentDiskMeter {
public:
    // The Moon's apparent radius as a fraction of the frame: 0.25 when not positive, then 0.04..0.45.
    static double radiusFracFor(double semiDiameterFrac);
    // The image angle (radians) of the direction from the disk centre to its bright limb, with north
    // up and east to the left; turned half a turn when the mount is west of the pier.
    static double illuminationAngle(bool westSide, double moonDecDeg, double moonRaHours, double sunDecDeg,
                                    double sunRaHours);
    // Whether the scene is metered on the disk.
    static bool wantsDisk(bool moonMode, int profile, double moonElongationDeg, double moonPhase, double sunAltDeg);
    // Whether a point of the unit disk (x right, y down, radius units) is on the lit side; the
    // terminator is a chord perpendicular to the angle. Without an angle the lit side is the right
    // one when forward, else the left one.
    static bool isLit(bool forward, double x, double y, double fraction, std::optional<double> angle = std::nullopt);
    // (77 R + 150 G + 29 B) >> 8 of every whole RGBA pixel.
    static std::vector<quint8> lumaFromRgba(const QByteArray& rgba, int width, int height);

    static CrescentMeterResult analyzeLuma(const std::vector<quint8>& luma, int width, int height,
                                           const CrescentScene& scene);
};
