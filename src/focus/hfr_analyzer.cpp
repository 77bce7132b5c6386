#include "focus/hfr_analyzer.h"

#include "focus/hot_pixels.h"
#include "focus/noise_estimate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr double kRadiusCap = 80;
// Crop pixels. The sharpest star spreads its light over its neighbours and reads 0.6 or more; a
// pair of hot pixels reads 0.5, one pixel nearly 0.
constexpr double kSmallestStarHfr = 0.4;

const QString& noStar() {
    static const QString text = QStringLiteral("No star in pick box");
    return text;
}
const QString& tooCloseToEdge() {
    static const QString text = QStringLiteral("Star too close to pick box edge");
    return text;
}

// Calls visit(x, y, distance) for every pixel within r of (cx, cy), rows outer; a template, so the
// inner loops inline the visit.
template <typename Visit>
void visitCircle(int width, int height, double cx, double cy, double r, Visit&& visit) {
    const int rowFirst = std::max(0, int(std::floor(cy - r)));
    const int rowLast = std::min(height - 1, int(std::ceil(cy + r)));
    const int columnFirst = std::max(0, int(std::floor(cx - r)));
    const int columnLast = std::min(width - 1, int(std::ceil(cx + r)));
    const double r2 = r * r;
    for (int y = rowFirst; y <= rowLast; ++y) {
        const double dy2 = (y - cy) * (y - cy);
        for (int x = columnFirst; x <= columnLast; ++x) {
            const double d2 = (x - cx) * (x - cx) + dy2;
            if (d2 <= r2) visit(x, y, std::sqrt(d2));
        }
    }
}

// The radius inside which the star's flux is counted: a little beyond the first ring of the
// radial profile that falls below half the noise, or none when the profile never gets there. The
// rings reach no further than `bound` (the star's window), so other stars stay out.
std::optional<double> measureRadius(const FocusCrop& crop, double cx, double cy, double background, double noise,
                                    double bound) {
    const int w = crop.width();
    const int h = crop.height();
    const double room = std::min({cx, cy, w - 1 - cx, h - 1 - cy, kRadiusCap, bound});
    const int R = int(std::floor(room));
    if (R <= 2) return std::nullopt;
    std::vector<double> sums(size_t(R) + 1, 0.0);
    std::vector<int> counts(size_t(R) + 1, 0);
    visitCircle(w, h, cx, cy, R, [&](int x, int y, double distance) {
        const int ring = std::min(int(std::floor(distance)), R);
        sums[size_t(ring)] += crop.at(x, y) - background;
        ++counts[size_t(ring)];
    });
    int peak = -1;
    double peakMean = 0;
    for (int k = 0; k <= R; ++k) {
        if (counts[size_t(k)] == 0) continue;
        const double mean = sums[size_t(k)] / counts[size_t(k)];
        if (peak < 0 || mean > peakMean) {
            peak = k;
            peakMean = mean;
        }
    }
    for (int k = peak + 1; k <= R - 2; ++k) {
        if (counts[size_t(k)] == 0) continue;
        if (sums[size_t(k)] / counts[size_t(k)] < 0.5 * noise) return std::min(double(R), 1.25 * k + 2);
    }
    return std::nullopt;
}

// The radius at which the star's radial profile around the centre falls to `level` above the
// background, outward of the profile's brightest ring (a defocused star's rim), interpolated between
// half-pixel rings so that small stars do not move in whole pixels. None when even the brightest
// ring is below the level.
std::optional<double> halfLevelRadius(const FocusCrop& crop, double cx, double cy, double background, double level,
                                      double radius) {
    const int bins = int(std::ceil(2 * radius)) + 1;
    std::vector<double> sums(size_t(bins), 0.0);
    std::vector<double> distances(size_t(bins), 0.0);
    std::vector<int> counts(size_t(bins), 0);
    visitCircle(crop.width(), crop.height(), cx, cy, radius, [&](int x, int y, double distance) {
        const size_t bin = size_t(std::min(bins - 1, int(2 * distance)));
        sums[bin] += crop.at(x, y) - background;
        distances[bin] += distance;
        ++counts[bin];
    });
    size_t brightest = 0;
    for (size_t bin = 0; bin < size_t(bins); ++bin) {
        if (counts[bin] == 0) continue;
        if (counts[brightest] == 0 || sums[bin] / counts[bin] > sums[brightest] / counts[brightest]) brightest = bin;
    }
    double insideDistance = -1;
    double insideMean = 0;
    for (size_t bin = brightest; bin < size_t(bins); ++bin) {
        if (counts[bin] == 0) continue;
        const double mean = sums[bin] / counts[bin];
        const double distance = distances[bin] / counts[bin];
        if (mean < level) {
            if (insideDistance < 0) return std::nullopt;
            return insideDistance + (insideMean - level) / (insideMean - mean) * (distance - insideDistance);
        }
        insideDistance = distance;
        insideMean = mean;
    }
    return std::nullopt;
}

// The star as the connected patch of the 3 x 3 mean image above the sky around the peak: its
// brightness-weighted centre and the distance of its farthest pixel from that centre. A defocused
// star (a flat disc, a donut) is sized by its whole extent this way; its brightest spot may lie
// anywhere on the disc or on the rim.
struct StarExtent {
    double x = 0;
    double y = 0;
    double radius = 0;
};

StarExtent starExtent(const std::vector<double>& means, int w, int h, int peakX, int peakY, double threshold) {
    std::vector<char> seen(means.size(), 0);
    std::vector<int> patch{peakY * w + peakX};
    seen[size_t(patch.front())] = 1;
    double weight = 0;
    double sumX = 0;
    double sumY = 0;
    for (size_t next = 0; next < patch.size(); ++next) {
        const int index = patch[next];
        const int x = index % w;
        const int y = index / w;
        const double excess = means[size_t(index)] - threshold;
        weight += excess;
        sumX += excess * x;
        sumY += excess * y;
        const int neighbours[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (const auto& [nx, ny] : neighbours) {
            // Only the inner pixels carry a 3 x 3 mean.
            if (nx < 1 || ny < 1 || nx > w - 2 || ny > h - 2) continue;
            const int neighbour = ny * w + nx;
            if (seen[size_t(neighbour)] || means[size_t(neighbour)] <= threshold) continue;
            seen[size_t(neighbour)] = 1;
            patch.push_back(neighbour);
        }
    }
    StarExtent extent{double(peakX), double(peakY), 0};
    if (weight > 0) {
        extent.x = sumX / weight;
        extent.y = sumY / weight;
    }
    double farthest2 = 0;
    for (const int index : patch) {
        const double dx = index % w - extent.x;
        const double dy = index / w - extent.y;
        farthest2 = std::max(farthest2, dx * dx + dy * dy);
    }
    extent.radius = std::sqrt(farthest2);
    return extent;
}

// The brightness-weighted centre of the pixels well above the noise within `window` of the start,
// iterated three times; the start when nothing is bright enough.
std::pair<double, double> centroidNear(const FocusCrop& crop, double cx, double cy, double window, double background,
                                       double noise) {
    for (int pass = 0; pass < 3; ++pass) {
        double weight = 0;
        double sumX = 0;
        double sumY = 0;
        visitCircle(crop.width(), crop.height(), cx, cy, window, [&](int x, int y, double) {
            const double excess = crop.at(x, y) - background;
            if (excess <= 2 * noise) return;
            weight += excess;
            sumX += excess * x;
            sumY += excess * y;
        });
        if (weight <= 0) break;
        cx = sumX / weight;
        cy = sumY / weight;
    }
    return {cx, cy};
}

// The flux-weighted mean distance from the centre within the radius, with the brightest value seen.
struct HfrMoments {
    double flux = 0;
    double moment = 0;
    double brightest = 0;
};

// A pixel counts with its own excess where its 3 x 3 mean stands out of the sky: that follows a
// star's wings far below the single pixels' noise, and lets the sky's noise peaks pass.
HfrMoments momentsWithin(const FocusCrop& crop, const std::vector<double>& means, double cx, double cy, double radius,
                         double background, double gate) {
    HfrMoments sums;
    visitCircle(crop.width(), crop.height(), cx, cy, radius, [&](int x, int y, double distance) {
        const double v = crop.at(x, y);
        sums.brightest = std::max(sums.brightest, v);
        const double excess = v - background;
        if (means[size_t(y) * size_t(crop.width()) + size_t(x)] - background > gate) {
            sums.flux += excess;
            sums.moment += excess * distance;
        }
    });
    return sums;
}

// The value rounded to millionths, halves away from zero, without a call into the maths library.
double toMillionths(double value) {
    const double scaled = value * 1e6;
    if (!(std::abs(scaled) < 1e18)) return std::round(scaled) / 1e6;
    return double(qint64(scaled + (scaled < 0 ? -0.5 : 0.5))) / 1e6;
}

// The noise of the 3 x 3 means of the sky: a third of the pixels' where their noise is independent,
// more where it is not (a JPEG's blocks share theirs).
double meanNoise(const std::vector<double>& means, int w, int h, double pixelNoise) {
    const size_t inner = size_t(std::max(0, w - 2)) * size_t(std::max(0, h - 2));
    if (inner == 0) return pixelNoise / 3;
    const size_t step = std::max<size_t>(1, inner / 20000);
    std::vector<double> sums;
    sums.reserve(inner / step + 1);
    for (size_t i = 0; i < inner; i += step) {
        const size_t x = 1 + i % size_t(w - 2);
        const size_t y = 1 + i / size_t(w - 2);
        // Sums of nine whole grey levels are whole again, where the median deviation is read finely.
        sums.push_back(toMillionths(9 * means[y * size_t(w) + x]));
    }
    const double centre = nthSmallest(sums, sums.size() / 2);
    return std::max(pixelNoise / 3, 1.4826 * medianAbsoluteDeviation(std::move(sums), centre) / 9);
}

// The star's height above the sky for its half width. The 3 x 3 mean stands well below the top of a
// sharp star (a third too low at a FWHM of 3 px, which reads the width as much too wide), so the
// top is taken from a log-parabola through the pixel nearest the centre and its four neighbours,
// where the profile curves down both ways, and kept between that mean and the brightest of those
// pixels. A flat (clipped or defocused) disc or a donut keeps the mean.
double peakExcess(const FocusCrop& crop, double cx, double cy, double background, double meanPeak) {
    const int x = int(std::lround(cx));
    const int y = int(std::lround(cy));
    if (x < 1 || y < 1 || x > crop.width() - 2 || y > crop.height() - 2) return meanPeak;
    const double c = crop.at(x, y) - background;
    const double l = crop.at(x - 1, y) - background;
    const double r = crop.at(x + 1, y) - background;
    const double u = crop.at(x, y - 1) - background;
    const double d = crop.at(x, y + 1) - background;
    const double brightest = std::max({c, l, r, u, d});
    if (std::min({c, l, r, u, d}) <= 0 || brightest <= meanPeak) return meanPeak;
    // ln of a Gaussian is a parabola: its top from three points along each axis.
    const auto lift = [](double a, double m, double b) {
        const double la = std::log(a), lm = std::log(m), lb = std::log(b);
        const double curve = la - 2 * lm + lb;
        if (curve >= 0) return std::optional<double>();
        return std::optional<double>(-(lb - la) * (lb - la) / (8 * curve));
    };
    const std::optional<double> alongX = lift(l, c, r);
    const std::optional<double> alongY = lift(u, c, d);
    if (!alongX || !alongY) return meanPeak;
    return std::clamp(c * std::exp(*alongX + *alongY), meanPeak, brightest);
}

// The star's window: a few half-flux radii, so the noise of the empty sky and other stars in the
// pick box stay out of its centre and its radius.
double starWindow(double hfr, double room) {
    return std::min(std::max(4 * hfr + 2, 4.0), room);
}

} // namespace

FocusReading HfrAnalyzer::analyze(const FocusCrop& frame) {
    const int w = frame.width();
    const int h = frame.height();
    // Plain locals, not a structured binding: clang 14 (the fuzz build) cannot capture those.
    const std::pair<double, double> backgroundAndNoise = frame.backgroundAndNoise();
    const double background = backgroundAndNoise.first;
    const double noise = backgroundAndNoise.second;
    // A hot pixel's 3 x 3 mean can outshine a faint star, and alone it would read as a star of
    // no size.
    const std::optional<FocusCrop> cleaned = hotPixelsCleaned(frame, background, noise);
    const FocusCrop& crop = cleaned ? *cleaned : frame;

    // The brightest 3 x 3 mean away from the border; the first of equal maxima wins. The means are
    // summed separably: three rows' sums per column, then three columns of those.
    std::vector<double> means(size_t(std::max(0, w)) * size_t(std::max(0, h)));
    double peak = -std::numeric_limits<double>::infinity();
    int peakX = -1;
    int peakY = -1;
    if (w >= 3 && h >= 3) {
        const double* pixels = crop.pixels().data();
        std::vector<double> columns(static_cast<size_t>(w));
        std::fill(means.begin(), means.begin() + w, background);
        std::fill(means.end() - w, means.end(), background);
        for (int y = 1; y <= h - 2; ++y) {
            const double* above = pixels + size_t(y - 1) * size_t(w);
            const double* row = above + w;
            const double* below = row + w;
            for (int x = 0; x < w; ++x)
                columns[size_t(x)] = above[x] + row[x] + below[x];
            double* line = means.data() + size_t(y) * size_t(w);
            line[0] = line[w - 1] = background;
            for (int x = 1; x <= w - 2; ++x) {
                const double mean = (columns[size_t(x - 1)] + columns[size_t(x)] + columns[size_t(x + 1)]) / 9;
                line[x] = mean;
                if (mean > peak) {
                    peak = mean;
                    peakX = x;
                    peakY = y;
                }
            }
        }
    } else {
        std::fill(means.begin(), means.end(), background);
    }
    if (peakX < 0 || peak - background < std::max(8.0, 5 * noise)) return FocusReading::failure(noStar());
    const double meanGate = 2 * meanNoise(means, w, h, noise);

    const int edgeRoom = std::min({peakX, peakY, w - 1 - peakX, h - 1 - peakY, int(kRadiusCap)});
    if (edgeRoom < 3) return FocusReading::failure(tooCloseToEdge());

    // The first window comes from the star's whole extent, so that a defocused disc or donut, whose
    // brightest spot lies anywhere on it, is measured round its middle. Then the centre and the
    // radius are taken in a window of a few half-flux radii; a window the profile does not fall
    // off in is widened up to the room to the edge.
    const StarExtent extent =
        starExtent(means, w, h, peakX, peakY, background + std::max(2 * noise, 0.2 * (peak - background)));
    const double room = std::min({extent.x, extent.y, w - 1 - extent.x, h - 1 - extent.y, kRadiusCap});
    double window = std::min(std::max(2 * extent.radius + 4, 4.0), room);
    struct Measured {
        double cx;
        double cy;
        double radius;
        HfrMoments sums;
    };
    std::optional<Measured> measured;
    for (int pass = 0; pass < 4; ++pass) {
        // The centre from the star itself: the sky's noise round a large disc would pull it.
        const auto [cx, cy] =
            centroidNear(crop, extent.x, extent.y, std::min(window, extent.radius + 4), background, noise);
        const std::optional<double> radius = measureRadius(crop, cx, cy, background, noise, window);
        if (!radius) {
            // A narrower window after a good pass keeps that pass.
            if (measured || window >= room) break;
            window = std::min(2 * window, room);
            continue;
        }
        const HfrMoments sums = momentsWithin(crop, means, cx, cy, *radius, background, meanGate);
        if (sums.flux <= 0) return FocusReading::failure(noStar());
        measured = Measured{cx, cy, *radius, sums};
        const double next = starWindow(sums.moment / sums.flux, room);
        if (std::abs(next - window) < 0.05 * window) break;
        window = next;
    }
    if (!measured) return FocusReading::failure(tooCloseToEdge());
    const HfrMoments& sums = measured->sums;

    // Less than a pixel's own spread: what is left of a pair of hot pixels or a cosmic-ray hit.
    if (sums.moment / sums.flux < kSmallestStarHfr) return FocusReading::failure(noStar());

    const double halfExcess = peakExcess(crop, measured->cx, measured->cy, background, peak - background) / 2;
    const std::optional<double> halfWidth =
        halfLevelRadius(crop, measured->cx, measured->cy, background, halfExcess, measured->radius);
    const double fwhm = 2 * halfWidth.value_or(0.5);
    return HfrResult{sums.moment / sums.flux * crop.scale(), fwhm * crop.scale(), sums.brightest >= 250,
                     crop.toVirtual(measured->cx, measured->cy)};
}
