#pragma once

#include "focus/focus_reading.h"
#include "models/gray_region.h"

#include <QByteArray>
#include <QPointF>
#include <qcoro/qcorotask.h>

#include <optional>

// Measures one camera frame on a background worker: a guider region when one is given (the bytes
// are then ignored), else the encoded frame. The pick box (centre and side in the 640 x 480 pick
// space) may be absent, meaning the whole frame. The inputs are copied to the worker and the
// reading copied back; calls share nothing and may overlap.
QCoro::Task<FocusReading> analyzeFocusFrame(std::optional<QByteArray> jpegBytes, FocusMetric metric,
                                            std::optional<GrayRegion> region, std::optional<QPointF> pickCenter,
                                            std::optional<double> pickSize);

// The worker's part, on the caller's thread: what analyzeFocusFrame computes.
FocusReading measureFocusFrame(const std::optional<QByteArray>& jpegBytes, FocusMetric metric,
                               const std::optional<GrayRegion>& region, std::optional<QPointF> pickCenter,
                               std::optional<double> pickSize);
