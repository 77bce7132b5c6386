/*
 * Turns a JPEG or a gray region into a block of brightness values for focus measurement, together
 * with its place in the frame it came from. Both factories plan the pick box with the same
 * rectangle routine, which works in frame pixels, and return either a crop or an error text. The
 * JPEG path plans inside the decoder's callback, while the gray path intersects the box with the
 * region it holds. Statistics then read only the stored pixels, and the kept offset and frame size
 * let a position in the crop be mapped back to pick coordinates.
 */
#include "focus/focus_crop.h"

#include "focus/noise_estimate.h"
#include "platform/incoming_image_decode.h"

#include <QImage>

#include <algorithm>
#include <cmath>

namespace {

// Unlike std::clamp this tolerates hi < lo (a frame of no pixels), answering lo.
int clampInt(qint64 value, int lo, int hi) { return int(std::max<qint64>(lo, std::min<qint64>(value, hi))); }

// A missing centre, a missing size or a size of zero or less all mean "no box", which selects the
// whole frame instead of an error.
bool hasPickBox(const std::optional<QPointF>& center, const std::optional<double>& size) {
    return center && size && *size > 0;
}

FocusCropResult failed(const char* text) { return {std::nullopt, QString::fromUtf8(text)}; }

// The luma of each pixel of the rectangle, from the decoder's channel values.
std::vector<double> lumaOf(const QImage& decoded, const QRect& rect) {
    // The loop below reads each scan line as QRgb, so the image must have 32-bit pixels; another
    // format would be misread.
    const QImage image = (decoded.format() == QImage::Format_RGB32 || decoded.format() == QImage::Format_ARGB32)
                             ? decoded
                             : decoded.convertToFormat(QImage::Format_ARGB32);
    std::vector<double> luma;
    luma.reserve(size_t(rect.width()) * size_t(rect.height()));
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence <= in
    // both loops.
    for (int row = rect.top(); row <= rect.bottom(); ++row) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(row));
        for (int column = rect.left(); column <= rect.right(); ++column) {
            const QRgb pixel = line[column];
            luma.push_back(0.299 * qRed(pixel) + 0.587 * qGreen(pixel) + 0.114 * qBlue(pixel));
        }
    }
    return luma;
}

} // namespace

// Maps the square box from pick coordinates to frame pixels, each axis by its own ratio, so the
// result need not be square. Without a box the whole frame is returned with no minimum size.
std::optional<QRect> FocusCrop::roiRect(int frameWidth, int frameHeight, std::optional<QPointF> pickCenter,
                                        std::optional<double> pickSize) {
    if (!hasPickBox(pickCenter, pickSize)) return QRect(0, 0, frameWidth, frameHeight);
    const double half = *pickSize / 2;
    const double x0 = std::clamp(pickCenter->x() - half, 0.0, kPickWidth);
    const double x1 = std::clamp(pickCenter->x() + half, 0.0, kPickWidth);
    const double y0 = std::clamp(pickCenter->y() - half, 0.0, kPickHeight);
    const double y1 = std::clamp(pickCenter->y() + half, 0.0, kPickHeight);
    // Rounding outwards keeps partly covered pixels: edges at 100.5 and 200.1 give left 100 and
    // right 201, so 101 columns. Left must be an existing column, while right is exclusive and may
    // equal the frame width.
    const int left = clampInt(qint64(std::floor(x0 / kPickWidth * frameWidth)), 0, frameWidth - 1);
    const int right = clampInt(qint64(std::ceil(x1 / kPickWidth * frameWidth)), 0, frameWidth);
    const int top = clampInt(qint64(std::floor(y0 / kPickHeight * frameHeight)), 0, frameHeight - 1);
    const int bottom = clampInt(qint64(std::ceil(y1 / kPickHeight * frameHeight)), 0, frameHeight);
    // At least 8 pixels are needed each way. A box wholly past the right edge shrinks to left =
    // width - 1 and right = width, one column, and is rejected here.
    if (right - left > 7 && bottom - top > 7) return QRect(left, top, right - left, bottom - top);
    return std::nullopt;
}

FocusCropResult FocusCrop::fromJpeg(const QByteArray& bytes, std::optional<QPointF> pickCenter,
                                    std::optional<double> pickSize) {
    if (bytes.isEmpty()) return failed("Empty frame");
    const bool pick = hasPickBox(pickCenter, pickSize);
    // The decoder reads the frame's size from its header (checked, and checked again once
    // decoded), and the crop is planned from it: only the box is decoded, or without a box the
    // frame reduced to 640 on its long side.
    std::optional<QRect> rect;
    // Full-frame pixels per decoded pixel; it stays 1 for a pick box. A 1920x1080 frame without a
    // box is decoded at 640x360 with scale 3.
    double scale = 1;
    const IncomingImage decoded =
        IncomingImageDecode::decode(bytes, kFocusFramePictures, [&](QSize whole) -> std::optional<IncomingImageShape> {
            if (pick) {
                rect = roiRect(whole.width(), whole.height(), pickCenter, pickSize);
                // Declining a shape ends in the unwanted outcome below, reported as a pick box
                // that is too small.
                if (!rect) return std::nullopt;
                return IncomingImageShape{*rect, QSize()};
            }
            if (whole.width() <= 640 && whole.height() <= 640) return IncomingImageShape{};
            const double g = 640.0 / std::max(whole.width(), whole.height());
            scale = 1 / g;
            // The minimum of 1 matters for very thin frames: 10000x5 would otherwise round to a
            // height of 0.
            return IncomingImageShape{QRect(), QSize(std::max(1, int(std::lround(whole.width() * g))),
                                                     std::max(1, int(std::lround(whole.height() * g))))};
        });
    switch (decoded.outcome) {
    case IncomingImageOutcome::decoded:
        break;
    case IncomingImageOutcome::unwanted:
        return failed("Pick box too small");
    case IncomingImageOutcome::refused:
        return {std::nullopt, QStringLiteral("Frame refused: ") + decoded.reason};
    case IncomingImageOutcome::undecodable:
        return failed("Could not decode JPEG");
    }
    const QImage& image = decoded.image;
    if (pick) {
        // The reader cut the box out; its pixels keep their place in the full frame.
        return {FocusCrop(lumaOf(image, QRect(QPoint(0, 0), rect->size())), rect->width(), rect->height(), rect->left(),
                          rect->top(), decoded.whole.width(), decoded.whole.height(), scale),
                QString()};
    }
    // The reduced size also serves as the frame size, so mapping back still works: column 320 of
    // 640 is the same half width as 960 of 1920.
    const QRect whole(QPoint(0, 0), image.size());
    return {FocusCrop(lumaOf(image, whole), whole.width(), whole.height(), 0, 0, whole.width(), whole.height(), scale),
            QString()};
}

FocusCropResult FocusCrop::fromGrayscale(const GrayRegion& region, std::optional<QPointF> pickCenter,
                                         std::optional<double> pickSize) {
    // The product is taken in 64 bits so that large dimensions can't overflow, and the byte count
    // must cover every row read below.
    if (region.width() <= 0 || region.height() <= 0 ||
        region.bytes().size() < qint64(region.width()) * qint64(region.height()))
        return failed("Empty frame");
    const std::optional<QRect> rect = roiRect(region.fullWidth(), region.fullHeight(), pickCenter, pickSize);
    if (!rect) return failed("Pick box too small");
    // Box and region are intersected in full-frame coordinates with exclusive right and bottom
    // edges. A box over columns 100 to 200 and a region starting at 150, 100 wide, leave 150 to
    // 200.
    const qint64 left = std::max<qint64>(rect->left(), region.originX());
    const qint64 top = std::max<qint64>(rect->top(), region.originY());
    const qint64 right = std::min<qint64>(qint64(rect->left()) + rect->width(), qint64(region.originX()) + region.width());
    const qint64 bottom =
        std::min<qint64>(qint64(rect->top()) + rect->height(), qint64(region.originY()) + region.height());
    // Without overlap the differences are zero or negative, so that case ends here too.
    if (right - left <= 7 || bottom - top <= 7) return failed("No frame of the pick box yet");
    const int width = int(right - left);
    const int height = int(bottom - top);
    std::vector<double> pixels;
    pixels.reserve(size_t(width) * size_t(height));
    const auto* bytes = reinterpret_cast<const uchar*>(region.bytes().constData());
    for (int i = 0; i < height; ++i) {
        // Subtracting the origin turns full-frame coordinates into region ones; rows are packed
        // with a stride of the region's width. Reading as uchar keeps values above 127 positive.
        const uchar* row = bytes + (top + i - region.originY()) * qint64(region.width()) + (left - region.originX());
        for (int j = 0; j < width; ++j) pixels.push_back(row[j]);
    }
    return {FocusCrop(std::move(pixels), width, height, int(left), int(top), region.fullWidth(), region.fullHeight(),
                      region.scale()),
            QString()};
}

// Reverses the scaling in roiRect: the crop's offset is added first, then the frame fraction is
// stretched to the pick area.
QPointF FocusCrop::toVirtual(double x, double y) const {
    return QPointF((_left + x) / _frameWidth * kPickWidth, (_top + y) / _frameHeight * kPickHeight);
}

std::vector<double> FocusCrop::sparseSamples() const {
    const size_t count = _pixels.size();
    // Integer division keeps every pixel below 40000 and thins larger crops: 50000 pixels give
    // step 2 and 25000 samples.
    const size_t step = std::max<size_t>(1, count / 20000);
    std::vector<double> samples;
    samples.reserve(count / step + 1);
    for (size_t i = 0; i < count; i += step) samples.push_back(_pixels[i]);
    return samples;
}

std::pair<double, double> FocusCrop::backgroundAndNoise() const {
    std::vector<double> samples = sparseSamples();
    if (samples.empty()) return {0, 0.5};
    const double background = nthSmallest(samples, samples.size() / 2);
    // The factor 1.4826 turns a median absolute deviation into a standard deviation for Gaussian
    // noise, so 2 becomes about 2.97. The floor of 0.5 keeps a perfectly flat crop from reporting
    // zero noise.
    return {background, std::max(0.5, 1.4826 * medianAbsoluteDeviation(std::move(samples), background))};
}

// Sorts its own copy, leaving the caller's order alone. An even count averages the middle two, so
// 1, 2, 4, 10 gives 3; an empty list gives 0.
double medianOf(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
