/*
 * Cuts the picked area out of a camera frame and measures its focus, either on the caller's thread
 * or on a thread of Qt's global pool. Both entry points pack their inputs into one record and hand
 * it to the same measure function, so the two paths cannot drift apart. The record holds its own
 * copies, so the caller may drop its inputs meanwhile.
 */
#include "focus/analyze_focus_frame.h"

#include "focus/focus_crop.h"
#include "focus/hfr_analyzer.h"
#include "focus/sharpness_analyzer.h"

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace {

// Everything the worker sees, copied in one record.
struct FocusFrameArgs {
    FocusMetric metric;
    std::optional<QByteArray> bytes;
    std::optional<GrayRegion> region;
    // packArgs sets both coordinates or neither.
    std::optional<double> pickX;
    std::optional<double> pickY;
    std::optional<double> pickSize;
};

FocusReading measure(const FocusFrameArgs& args) {
    std::optional<QPointF> center;
    if (args.pickX && args.pickY) center = QPointF(*args.pickX, *args.pickY);
    // A region wins over the bytes. An absent frame goes to the JPEG path as an empty array rather
    // than being turned away here.
    const FocusCropResult cut = args.region ? FocusCrop::fromGrayscale(*args.region, center, args.pickSize)
                                            : FocusCrop::fromJpeg(args.bytes.value_or(QByteArray()), center, args.pickSize);
    // A failed cut becomes a failure reading that carries the cropper's error, so callers handle
    // it like any other failed measurement.
    if (!cut.crop) return FocusReading::failure(cut.error);
    return args.metric == FocusMetric::hfr ? HfrAnalyzer::analyze(*cut.crop) : SharpnessAnalyzer::analyze(*cut.crop);
}

FocusFrameArgs packArgs(std::optional<QByteArray> jpegBytes, FocusMetric metric, std::optional<GrayRegion> region,
                        std::optional<QPointF> pickCenter, std::optional<double> pickSize) {
    FocusFrameArgs args{metric, std::move(jpegBytes), std::move(region), std::nullopt, std::nullopt, pickSize};
    if (pickCenter) {
        args.pickX = pickCenter->x();
        args.pickY = pickCenter->y();
    }
    return args;
}

} // namespace

FocusReading measureFocusFrame(const std::optional<QByteArray>& jpegBytes, FocusMetric metric,
                               const std::optional<GrayRegion>& region, std::optional<QPointF> pickCenter,
                               std::optional<double> pickSize) {
    return measure(packArgs(jpegBytes, metric, region, pickCenter, pickSize));
}

QCoro::Task<FocusReading> analyzeFocusFrame(std::optional<QByteArray> jpegBytes, FocusMetric metric,
                                            std::optional<GrayRegion> region, std::optional<QPointF> pickCenter,
                                            std::optional<double> pickSize) {
    // A coroutine's parameters live in its own frame, so they can be moved from here; the lambda
    // below then owns the record while the worker runs.
    FocusFrameArgs args = packArgs(std::move(jpegBytes), metric, std::move(region), pickCenter, pickSize);
    // A named future: GCC 12 destroys a temporary under co_await too early.
    QFuture<FocusReading> measuring = QtConcurrent::run([args = std::move(args)] { return measure(args); });
    co_return co_await measuring;
}
