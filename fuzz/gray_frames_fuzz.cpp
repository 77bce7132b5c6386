// Gray guider frames with the geometry that comes with them: the star finder, the conversion to a
// displayable image and the frame statistics. Input: width and height (16 bits each, up to a
// sensor's 4096), the search centre and radius (16-bit values in tenths of a pixel, or a
// not-a-number / huge value chosen by a flag byte), then the pixels.

#include "fuzz_support.h"

#include "astronomy/star_finder.h"
#include "device/grayscale_image_provider.h"

#include <cmath>
#include <limits>

namespace {

double coordinate(fuzz::Input& input, quint8 flags, int bit) {
    const double value = qint16(input.u16()) / 10.0;
    switch ((flags >> (2 * bit)) & 3) {
    case 1: return std::numeric_limits<double>::quiet_NaN();
    case 2: return value * 1e300;
    default: return value;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const int width = input.u16() % 4097;
    const int height = input.u16() % 4097;
    const quint8 flags = input.u8();
    const double cx = coordinate(input, flags, 0);
    const double cy = coordinate(input, flags, 1);
    const double radius = coordinate(input, flags, 2);
    const QByteArray pixels = input.rest();

    if (const auto star = findBrightestStar(pixels, width, height, cx, cy, radius)) {
        fuzz::check(star->x() >= 0 && star->x() < width && star->y() >= 0 && star->y() < height);
    }
    // Conversion of small frames; larger ones only repeat the same loop.
    if (qint64(width) * height <= 1 << 16) {
        const QByteArray rgba = GrayscaleImageProvider::grayToRgba(pixels, width, height);
        fuzz::check(rgba.size() == qsizetype(width) * height * 4);
    }
    const GrayscaleImageProvider provider(pixels, width, height);
    const QMap<QString, double> stats = provider.getStatistics();
    fuzz::check(stats.value(QStringLiteral("min")) <= stats.value(QStringLiteral("max")));
    fuzz::check(std::isfinite(stats.value(QStringLiteral("std"))));
    return 0;
}
