#pragma once

#include "focus/bahtinov_result.h"
#include "focus/focus_crop.h"
#include "models/gray_region.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

// One encoded frame and the label of the stream it came from.
struct BahtinovFrame {
    std::optional<QByteArray> bytes;
    QString source;
};

// Reads a Bahtinov-mask pattern: finds the star, its three diffraction spikes and how far the
// central spike lies beside the midline of the outer two. Pure: it reads only its arguments.
class BahtinovAnalyzer {
public:
    // The largest spike length measured from the star, in crop pixels.
    static constexpr int kMaxRadius = 400;

    // inFocusPx: the in-focus threshold in the units of errorPx. Failures come back as results in
    // state unknown with the failure text, never as exceptions. With a reference direction (the
    // central angle of an earlier result of the same pattern) the sign is read against it.
    static BahtinovResult analyze(const FocusCrop& crop, const QString& source, double inFocusPx,
                                  std::optional<double> referenceAngle = std::nullopt);

    // A pattern whose central spike lies at angle t with offset +d is the same picture as one at
    // t + 180 degrees with -d, so near a horizontal spike a frame alone cannot fix the sign. This
    // reads a result against a reference direction: when its central angle lies within 45 degrees
    // of the reference's opposite it is turned round (error negated, far and near swapped);
    // otherwise, and for failures, it is returned as it is.
    static BahtinovResult alignedTo(const BahtinovResult& result, double referenceAngle);

    // The imager frame to analyse: the first non-empty of the previews when they are preferred,
    // then DSLR live view, CCD live view, DSLR preview, CCD preview; no bytes and "" without any.
    static BahtinovFrame pickFrame(const std::optional<QByteArray>& ccdLive, const std::optional<QByteArray>& ccdPreview,
                                   const std::optional<QByteArray>& dslrLive,
                                   const std::optional<QByteArray>& dslrPreview, bool preferPreview);
};

// One analysis on a background worker, the inputs copied in and the result copied out. A gray region
// takes precedence over the encoded bytes; the pick box is used only when both of its parts are given.
QCoro::Task<BahtinovResult> analyzeBahtinovFrame(std::optional<QByteArray> bytes, std::optional<GrayRegion> raw,
                                                 std::optional<QPointF> pickCenter, std::optional<double> pickSize,
                                                 QString source, double inFocusPx,
                                                 std::optional<double> referenceAngle = std::nullopt);

// The worker's part, on the caller's thread.
BahtinovResult measureBahtinovFrame(const std::optional<QByteArray>& bytes, const std::optional<GrayRegion>& raw,
                                    std::optional<QPointF> pickCenter, std::optional<double> pickSize,
                                    const QString& source, double inFocusPx,
                                    std::optional<double> referenceAngle = std::nullopt);
