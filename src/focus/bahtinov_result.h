#pragma once

#include <QLineF>
#include <QPointF>
#include <QString>

#include <optional>
#include <vector>

// The verdict of one Bahtinov analysis, in the order the overlay colours use.
enum class BahtinovFocusState { unknown, inFocus, near, far };

// One detected spike as a segment in the 640 x 480 pick space.
struct BahtinovSpike {
    QPointF start;
    QPointF end;
};

// What one Bahtinov analysis found: the signed sideways offset of the central spike from the midline
// of the outer two (in source-frame pixels), the strength of the pattern, the verdict and the
// geometry the overlays draw. An immutable value.
class BahtinovResult {
public:
    BahtinovResult(BahtinovFocusState state, double errorPx, double confidence, QPointF center, QString source,
                   QString message, std::vector<BahtinovSpike> spikes, std::optional<QLineF> centerLine,
                   double centralAngle = 0)
        : _state(state), _errorPx(errorPx), _confidence(confidence), _center(center), _source(std::move(source)),
          _message(std::move(message)), _spikes(std::move(spikes)), _centerLine(centerLine),
          _centralAngle(centralAngle) {}
    // A failure without a text; only for containers that need a default value.
    BahtinovResult() : BahtinovResult(failure(QString())) {}

    // State unknown, no error, no confidence, no geometry.
    static BahtinovResult failure(QString message, QString source = QString());

    BahtinovFocusState state() const { return _state; }
    double errorPx() const { return _errorPx; }
    double confidence() const { return _confidence; }
    QPointF center() const { return _center; }
    // The frame source label ("CCD live view", "DSLR preview", "Guider live view", ...).
    const QString& source() const { return _source; }
    const QString& message() const { return _message; }
    // The lower outer, the central and the upper outer spike.
    const std::vector<BahtinovSpike>& spikes() const { return _spikes; }
    // Where the central spike lies when the star is in focus.
    const std::optional<QLineF>& centerLine() const { return _centerLine; }
    // Three spikes and a centre line: true for a weak pattern too, false for failures.
    bool hasOverlay() const { return _spikes.size() == 3 && _centerLine.has_value(); }
    // The direction (degrees, x right, y down) along which the central spike was read: errorPx is
    // its offset along the normal (-sin, cos) of this direction. 0 for failures.
    double centralAngle() const { return _centralAngle; }

private:
    BahtinovFocusState _state;
    double _errorPx;
    double _confidence;
    QPointF _center;
    QString _source;
    QString _message;
    std::vector<BahtinovSpike> _spikes;
    std::optional<QLineF> _centerLine;
    double _centralAngle;
};
