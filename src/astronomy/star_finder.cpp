/*
 * Measures the background of the whole frame from a histogram, then searches a circle for the
 * local maximum with the strongest 3 × 3 sum and refines it to a weighted centroid. _histMedian
 * serves twice, first on the pixel values and then on their deviations from the median; the spread
 * from the second sets the thresholds for the search.
 */
#include "astronomy/star_finder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

int _histMedian(const std::array<std::int64_t, 256>& histogram, std::int64_t count) {
    std::int64_t running = 0;
    for (int bin = 0; bin < 256; ++bin) {
        running += histogram[bin];
        // For an even count this is the lower of the two middle samples: one sample in each of
        // bins 0 to 3 gives bin 1.
        if (2 * running >= count) return bin;
    }
    return 255;
}

std::optional<QPointF> findBrightestStar(QByteArrayView frame, int width, int height, double cx, double cy,
                                         double radius) {
    if (width < 16 || height < 16) return std::nullopt;
    // Widened before multiplying, so large dimensions cannot overflow an int.
    const std::int64_t count = std::int64_t(width) * height;
    if (frame.size() < count) return std::nullopt;
    const auto* px = reinterpret_cast<const std::uint8_t*>(frame.data());

    std::array<std::int64_t, 256> histogram{};
    for (std::int64_t i = 0; i < count; ++i) ++histogram[px[i]];
    const int median = _histMedian(histogram, count);
    // The deviations follow from the value histogram, so the pixels need not be read twice.
    std::array<std::int64_t, 256> deviations{};
    // Values equally far above and below the median share a bin, hence the addition.
    for (int v = 0; v < 256; ++v) deviations[std::abs(v - median)] += histogram[v];
    const double mad = _histMedian(deviations, count);
    // 1.4826 times the median absolute deviation estimates the standard deviation of normal noise.
    // The floor of 1 keeps both thresholds above the median on a flat frame. With median 20 and
    // deviation 2, sigma is 2.97 and the thresholds are about 34.8 and 25.9.
    const double sigma = std::max(1.0, 1.4826 * mad);

    const double threshold = median + 5.0 * sigma;
    const double neighbourThreshold = median + 2.0 * sigma;
    // Bounds are clamped as reals first, so a huge or not-a-number centre or radius cannot overflow
    // the conversion; a bound past the usable area leaves the box empty.
    const auto clampToInt = [](double v, int lo, int hi) { return v >= lo ? (v <= hi ? int(v) : hi) : lo; };
    // At width 100 a box wholly to the right gets x0 = 96 and x1 = 95, one wholly to the left x0 =
    // 4 and x1 = 3, so the loop does not run. The margin also keeps the 3 × 3 and 7 × 7
    // neighbourhoods inside the frame.
    const int x0 = clampToInt(std::floor(cx - radius), 4, width - 4);
    const int x1 = clampToInt(std::ceil(cx + radius), 3, width - 5);
    const int y0 = clampToInt(std::floor(cy - radius), 4, height - 4);
    const int y1 = clampToInt(std::ceil(cy + radius), 3, height - 5);
    const double radius2 = radius * radius;

    int bestX = -1;
    int bestY = -1;
    double bestSum = 0.0;
    for (int y = y0; y <= y1; ++y) {
        const double dy2 = (y - cy) * (y - cy);
        const std::uint8_t* row = px + std::int64_t(y) * width;
        for (int x = x0; x <= x1; ++x) {
            const int a = row[x];
            if (a < threshold || (x - cx) * (x - cx) + dy2 > radius2) continue;
            double sum = 0.0;
            int bright = 0;
            bool localMax = true;
            for (int ny = -1; ny <= 1 && localMax; ++ny) {
                const std::uint8_t* nrow = row + std::int64_t(ny) * width;
                for (int nx = -1; nx <= 1; ++nx) {
                    const int v = nrow[x + nx];
                    sum += v - median;
                    if (nx == 0 && ny == 0) continue;
                    // Only a brighter neighbour disqualifies, so the equal pixels of a saturated
                    // core all stay candidates and the largest sum decides; on a tie the first one
                    // scanned stays.
                    if (v > a) {
                        localMax = false;
                        break;
                    }
                    if (v > neighbourThreshold) ++bright;
                }
            }
            // A lone hot pixel lacks three raised neighbours and drops out here.
            if (!localMax || bright < 3) continue;
            if (sum > bestSum) {
                bestSum = sum;
                bestX = x;
                bestY = y;
            }
        }
    }
    if (bestX < 0) return std::nullopt;

    double sx = 0.0;
    double sy = 0.0;
    double sw = 0.0;
    for (int y = std::max(bestY - 3, 0); y <= std::min(bestY + 3, height - 1); ++y) {
        for (int x = std::max(bestX - 3, 0); x <= std::min(bestX + 3, width - 1); ++x) {
            // Taking off sigma as well as the median keeps background noise from pulling the
            // centroid toward the middle of the box.
            const double w = px[std::int64_t(y) * width + x] - median - sigma;
            if (w <= 0.0) continue;
            sx += x * w;
            sy += y * w;
            sw += w;
        }
    }
    if (sw <= 0.0) return QPointF(bestX, bestY);
    return QPointF(sx / sw, sy / sw);
}
