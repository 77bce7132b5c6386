#pragma once

#include "models/mount_records.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class PointingDevice;
class VantrelState;

// Pointing the mount by plate solving: the device solves its guider frame and reports the
// solution in the device state; this brings the mount onto the device's current GoTo target by
// rounds of solve-and-correct. Right ascensions in hours, everything else in degrees.

enum class PlateSolveCenterStop {
    waitSecZero, // done when a corrective GoTo is answered with a slew of 0 s
    inFrame,     // done when a solve finds the target within half the field of view
};

struct PlateSolveCenterResult {
    bool ok = false;
    QString message;
    std::optional<double> offset; // degrees from the target of the last solve
};

class PlateSolveAssist {
public:
    static constexpr int kPasses = 3;
    static constexpr int kSettleMs = 4000;

    // progress(message, ok): ok is none for a step, true or false for the final message.
    using Progress = std::function<void(const QString& message, std::optional<bool> ok)>;
    using Cancelled = std::function<bool()>;

    PlateSolveAssist() = delete;

    // Exclusive across the application: a second run answers "Center already running".
    static QCoro::Task<PlateSolveCenterResult> center(std::shared_ptr<PointingDevice> device, Progress progress,
                                                      PlateSolveCenterStop stop, Cancelled cancelled);
    static QCoro::Task<bool> solveAndSync(std::shared_ptr<PointingDevice> device);
    static QCoro::Task<bool> applyAstapSync(std::shared_ptr<PointingDevice> device);

    static bool isCentering();
    // Sets the process-wide mount side from a right ascension and the latest sidereal time.
    static void latchMountSide(double raHours);
    // "1.23°" from one degree up, else arcminutes "45.0′".
    static QString formatOffset(double degrees);
    static std::optional<double> solveOffsetDeg(const VantrelState& state, const std::optional<TrackedTarget>& target);
    static double opticsFov(const VantrelState& state);
    static double separationDeg(double ra1, double dec1, double ra2, double dec2);
    static std::optional<std::pair<double, double>> targetCoords(const TrackedTarget& target);

    static void resetForTests();
};
