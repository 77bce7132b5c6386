#pragma once

#include <QPointF>
#include <QString>

#include <variant>

// What a focus measurement judges: the half-flux radius of a star (lower is better) or the
// gradient sharpness of an extended bright target, the Sun, the Moon or a planet (higher is better).
enum class FocusMetric { hfr = 0, sharpness = 1 };

// Points are in the 640 x 480 pick space; lengths in source-frame pixels.
struct HfrResult {
    double hfr = 0;
    double fwhm = 0;
    bool saturated = false;
    QPointF center;
};

struct SharpnessResult {
    double score = 0;
    bool saturated = false;
    QPointF center;
};

struct FocusFailure {
    QString message;
};

// One focus measurement: a star's half-flux radius, a sharpness score or a failure with a text
// for the user. An immutable value, cheap to copy across threads.
class FocusReading {
public:
    // A failure without a text; only for containers that need a default value.
    FocusReading() : _kind(FocusFailure{}) {}
    FocusReading(HfrResult result) : _kind(std::move(result)) {}
    FocusReading(SharpnessResult result) : _kind(std::move(result)) {}
    FocusReading(FocusFailure failure) : _kind(std::move(failure)) {}
    static FocusReading failure(QString message) { return FocusFailure{std::move(message)}; }

    // The half-flux radius, the score, or 0 for a failure.
    double value() const;
    // Where it was measured; (0, 0) for a failure.
    QPointF center() const;
    // The failure text; empty for a successful reading.
    QString message() const;
    bool isValid() const { return !std::holds_alternative<FocusFailure>(_kind); }
    // The brightest measured pixel reached 250: a saturated star or a clipped image.
    bool saturated() const;

    const HfrResult* hfr() const { return std::get_if<HfrResult>(&_kind); }
    const SharpnessResult* sharpness() const { return std::get_if<SharpnessResult>(&_kind); }

private:
    std::variant<HfrResult, SharpnessResult, FocusFailure> _kind;
};
