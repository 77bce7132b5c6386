#pragma once

#include <QByteArrayView>
#include <QPointF>
#include <array>
#include <cstdint>
#include <optional>

// Finds the brightest star-like spot within radius of (cx, cy) on an 8-bit gray frame (row-major,
// width x height bytes) and returns its centroid in frame pixels. Stars closer than 4 pixels to an
// edge, hot pixels and flat frames give none. Cheap enough to run on the event loop.
std::optional<QPointF> findBrightestStar(QByteArrayView frame, int width, int height, double cx, double cy,
                                         double radius);

// The median bin of a 256-bin histogram holding count samples; 255 when the bins hold fewer.
int _histMedian(const std::array<std::int64_t, 256>& histogram, std::int64_t count);
