#include "focus/bahtinov_analyzer.h"

#include "focus/hot_pixels.h"

#include "astronomy/angle_reduction.h"
#include "platform/formats.h"

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr double kDegree = M_PI / 180;
constexpr int kProfileBins = 360;  // 0.5 degree each over 180 degrees: a spike is a line through the star
constexpr int kMinPeakSeparation = 20; // 10 degrees: narrow masks put the outer spikes 15 degrees beside the central one
// A spike rises above the valleys beside it at least this share of the strongest spike's rise, and
// this many times the noise of the profile.
constexpr double kSpikeShareOfStrongest = 0.05;
constexpr double kSpikeNoises = 6;
// A rise of this many noise sigmas along the spikes is full confidence.
constexpr double kConfidenceNoiseScale = 10;
constexpr int kOffsetPasses = 12;

// Crop pixels, x to the right, y downward; an angle points along (cos, sin), its normal (-sin, cos).
class SpikeGeometry {
public:
    SpikeGeometry(const FocusCrop& crop, double cx, double cy, int innerRadius, int outerRadius)
        : _crop(crop), _cx(cx), _cy(cy), _r0(innerRadius), _r(outerRadius) {}

    // Bilinear sample; none unless all four neighbours lie inside the crop.
    std::optional<double> sample(double x, double y) const {
        const double fx0 = std::floor(x);
        const double fy0 = std::floor(y);
        if (!(fx0 >= 0 && fy0 >= 0 && fx0 + 1 < _crop.width() && fy0 + 1 < _crop.height())) return std::nullopt;
        const int x0 = int(fx0);
        const int y0 = int(fy0);
        const double fx = x - fx0;
        const double fy = y - fy0;
        return _crop.at(x0, y0) * (1 - fx) * (1 - fy) + _crop.at(x0 + 1, y0) * fx * (1 - fy) +
               _crop.at(x0, y0 + 1) * (1 - fx) * fy + _crop.at(x0 + 1, y0 + 1) * fx * fy;
    }

    // The mean brightness along the line through the star at the angle, from r0 to R on both sides.
    double linePower(double degrees) const {
        const double c = std::cos(degrees * kDegree);
        const double s = std::sin(degrees * kDegree);
        double sum = 0;
        int count = 0;
        for (int d = _r0; d <= _r; ++d) {
            for (int sign : {-1, 1}) {
                if (const std::optional<double> v = sample(_cx + sign * d * c, _cy + sign * d * s)) {
                    sum += *v;
                    ++count;
                }
            }
        }
        return count == 0 ? 0 : sum / count;
    }

    // The sideways position of the bright ridge of the spike line at the angle, along its normal:
    // the brightness-weighted mean offset above the threshold, iterated in a band that follows it.
    double lateralOffset(double degrees, double threshold) const {
        const double c = std::cos(degrees * kDegree);
        const double s = std::sin(degrees * kDegree);
        const int halfWidthLimit = std::clamp(int(roundHalfAwayFromZero(_r / 12.0)), 6, 20);
        double offset = 0;
        // A band narrower than a defocused spike creeps towards its ridge by a part of the way a pass.
        for (int pass = 0; pass < kOffsetPasses; ++pass) {
            double weight = 0;
            double moment = 0;
            for (int d = _r0; d <= _r; ++d) {
                const int halfWidth = std::min(halfWidthLimit, std::max(2, int(std::floor(0.12 * d))));
                for (int sign : {-1, 1}) {
                    const double alongX = _cx + sign * d * c;
                    const double alongY = _cy + sign * d * s;
                    for (int l = -halfWidth; l <= halfWidth; ++l) {
                        const double across = l + offset;
                        const std::optional<double> v = sample(alongX - across * s, alongY + across * c);
                        if (!v || *v <= threshold) continue;
                        weight += *v - threshold;
                        moment += across * (*v - threshold);
                    }
                }
            }
            if (weight <= 1e-6) return offset;
            const double next = moment / weight;
            if (std::abs(next - offset) < 0.01) return next;
            offset = next;
        }
        return offset;
    }

    // The spike line at the angle, shifted sideways by the offset, R to each side of the star.
    BahtinovSpike segment(double degrees, double offset) const {
        const double c = std::cos(degrees * kDegree);
        const double s = std::sin(degrees * kDegree);
        const double midX = _cx - offset * s;
        const double midY = _cy + offset * c;
        return {_crop.toVirtual(midX - _r * c, midY - _r * s), _crop.toVirtual(midX + _r * c, midY + _r * s)};
    }

private:
    const FocusCrop& _crop;
    double _cx;
    double _cy;
    int _r0;
    int _r;
};

// Local maxima of the circular profile, largest first, each at least the separation from those taken.
std::vector<int> findTopPeaks(const std::vector<double>& profile, int separation) {
    const int n = int(profile.size());
    std::vector<int> candidates;
    for (int i = 0; i < n; ++i) {
        const double v = profile[size_t(i)];
        if (v >= profile[size_t((i + n - 1) % n)] && v >= profile[size_t((i + 1) % n)]) candidates.push_back(i);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](int a, int b) { return profile[size_t(a)] > profile[size_t(b)]; });
    std::vector<int> taken;
    for (int candidate : candidates) {
        const bool apart = std::all_of(taken.begin(), taken.end(), [&](int other) {
            const int distance = std::abs(candidate - other);
            return std::min(distance, n - distance) >= separation;
        });
        if (!apart) continue;
        taken.push_back(candidate);
        if (taken.size() == 3) break;
    }
    return taken;
}

// The spike angle near a profile bin to a fraction of the 0.05 degree scan, in [0, 180).
double refineAngle(const SpikeGeometry& geometry, int bin) {
    const double theta = bin * 0.5;
    std::array<double, 21> y{};
    for (int k = 0; k <= 20; ++k) y[size_t(k)] = geometry.linePower(theta + (k - 10) * 0.05);
    const int kmax = int(std::max_element(y.begin(), y.end()) - y.begin());
    double delta = 0;
    if (kmax >= 1 && kmax <= 19) {
        const double curvature = y[size_t(kmax - 1)] - 2 * y[size_t(kmax)] + y[size_t(kmax + 1)];
        if (curvature < 0)
            delta = std::clamp(0.5 * (y[size_t(kmax - 1)] - y[size_t(kmax + 1)]) / curvature, -0.5, 0.5);
    }
    return reduceDegrees(2 * (theta + (kmax - 10 + delta) * 0.05)) / 2;
}

constexpr double kSaturatedLevel = 250;

// The middle of the largest patch of saturated pixels, or none when no patch holds more than a
// few: the star, not a hot pixel as bright or a spike that clips beside it.
std::optional<QPointF> saturatedCoreCentre(const FocusCrop& crop) {
    const int w = crop.width();
    const int h = crop.height();
    std::vector<char> seen(size_t(w) * size_t(h), 0);
    std::vector<int> patch;
    size_t largest = 0;
    QPointF centre;
    for (int start = 0; start < w * h; ++start) {
        if (seen[size_t(start)] || crop.pixels()[size_t(start)] < kSaturatedLevel) continue;
        seen[size_t(start)] = 1;
        patch.assign(1, start);
        double sumX = 0;
        double sumY = 0;
        for (size_t next = 0; next < patch.size(); ++next) {
            const int x = patch[next] % w;
            const int y = patch[next] / w;
            sumX += x;
            sumY += y;
            const int neighbours[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& [nx, ny] : neighbours) {
                if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                const int index = ny * w + nx;
                if (seen[size_t(index)] || crop.at(nx, ny) < kSaturatedLevel) continue;
                seen[size_t(index)] = 1;
                patch.push_back(index);
            }
        }
        if (patch.size() > largest) {
            largest = patch.size();
            centre = QPointF(sumX / double(patch.size()), sumY / double(patch.size()));
        }
    }
    if (largest < 5) return std::nullopt;
    return centre;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const qint64 last = qint64(values.size()) - 1;
    const qint64 index = std::clamp<qint64>(roundHalfAwayFromZero(double(last) * fraction), 0, last);
    return values[size_t(index)];
}

} // namespace

namespace {

const QString& bahtinovFarText() {
    static const QString text = QStringLiteral("Central spike offset − move toward Near");
    return text;
}
const QString& bahtinovNearText() {
    static const QString text = QStringLiteral("Central spike offset − move toward Far");
    return text;
}

// How far each of the three peaks rises above the higher of the two valleys beside it, the lowest
// points of the profile between it and its neighbouring peaks round the circle.
std::array<double, 3> spikeProminences(const std::vector<double>& profile, const std::vector<int>& peaks) {
    const int n = int(profile.size());
    std::array<int, 3> order{peaks[0], peaks[1], peaks[2]};
    std::sort(order.begin(), order.end());
    std::array<double, 3> valleys{}; // valleys[i]: between order[i] and the next peak round the circle
    for (size_t i = 0; i < 3; ++i) {
        const int from = order[i];
        const int to = i == 2 ? order[0] + n : order[i + 1];
        double lowest = profile[size_t(from)];
        for (int bin = from + 1; bin < to; ++bin) lowest = std::min(lowest, profile[size_t(bin % n)]);
        valleys[i] = lowest;
    }
    std::array<double, 3> rises{};
    for (size_t i = 0; i < 3; ++i) {
        const size_t index = size_t(std::find(order.begin(), order.end(), peaks[i]) - order.begin());
        const double before = valleys[(index + 2) % 3];
        const double after = valleys[index];
        rises[i] = profile[size_t(peaks[i])] - std::max(before, after);
    }
    return rises;
}

} // namespace

BahtinovResult BahtinovAnalyzer::alignedTo(const BahtinovResult& result, double referenceAngle) {
    if (!result.hasOverlay()) return result;
    if (std::abs(reduceSignedDegrees(result.centralAngle() - referenceAngle)) <= 135) return result;
    BahtinovFocusState state = result.state();
    QString message = result.message();
    if (state == BahtinovFocusState::far) {
        state = BahtinovFocusState::near;
        message = bahtinovNearText();
    } else if (state == BahtinovFocusState::near) {
        state = BahtinovFocusState::far;
        message = bahtinovFarText();
    }
    const double turned = reduceDegrees(result.centralAngle() + 180);
    return BahtinovResult(state, -result.errorPx(), result.confidence(), result.center(), result.source(), message,
                          result.spikes(), result.centerLine(), turned);
}

BahtinovResult BahtinovAnalyzer::analyze(const FocusCrop& frame, const QString& source, double inFocusPx,
                                         std::optional<double> referenceAngle) {
    const int w = frame.width();
    const int h = frame.height();
    if (w < 32 || h < 32) return BahtinovResult::failure(QStringLiteral("Pick box too small"), source);

    const auto [background, noise] = frame.backgroundAndNoise();
    // A hot pixel as bright as a saturated star would be taken for it.
    const std::optional<FocusCrop> cleaned = hotPixelsCleaned(frame, background, noise);
    const FocusCrop& crop = cleaned ? *cleaned : frame;
    double peak = 0;
    size_t peakIndex = 0;
    const std::vector<double>& pixels = crop.pixels();
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (pixels[i] > peak) {
            peak = pixels[i];
            peakIndex = i;
        }
    }
    if (peak - background < std::max(5 * noise, 8.0))
        return BahtinovResult::failure(QStringLiteral("No star in pick box"), source);
    const int peakX = int(peakIndex % size_t(w));
    const int peakY = int(peakIndex / size_t(w));

    // The star centre: the weighted mean of the bright pixels of a window around the peak, the
    // window moved onto that centre and the mean taken again. A saturated star's first brightest
    // pixel is the top left of its flat core; one window there reaches further along the spikes on
    // that side and pulls the centre off the star, so the lines no longer run along the spikes.
    const int window = std::max(12, std::min(w, h) / 25);
    double cx = peakX;
    double cy = peakY;
    // A saturated star is a flat disc, often wider than the window: its centre is the disc's.
    const std::optional<QPointF> core = peak >= kSaturatedLevel ? saturatedCoreCentre(crop) : std::nullopt;
    if (core) {
        cx = core->x();
        cy = core->y();
    }
    for (int pass = 0; pass < 3 && !core; ++pass) {
        const int windowX = int(std::lround(cx));
        const int windowY = int(std::lround(cy));
        double weight = 0;
        double sumX = 0;
        double sumY = 0;
        for (int y = std::max(0, windowY - window); y <= std::min(h - 1, windowY + window); ++y) {
            for (int x = std::max(0, windowX - window); x <= std::min(w - 1, windowX + window); ++x) {
                const double excess = crop.at(x, y) - background;
                if (excess < 0.35 * (peak - background)) continue;
                weight += excess;
                sumX += excess * x;
                sumY += excess * y;
            }
        }
        if (weight <= 0) break;
        const double nextX = sumX / weight;
        const double nextY = sumY / weight;
        const bool settled = std::lround(nextX) == windowX && std::lround(nextY) == windowY;
        cx = nextX;
        cy = nextY;
        if (settled) break;
    }

    const int outer = std::min(int(std::floor(std::min({cx, cy, w - 1 - cx, h - 1 - cy}))) - 2, kMaxRadius);
    if (outer < 20) return BahtinovResult::failure(QStringLiteral("Star too close to pick box edge"), source);
    const int inner = std::max(3, int(roundHalfAwayFromZero(0.12 * outer)));
    const SpikeGeometry geometry(crop, cx, cy, inner, outer);

    std::vector<double> profile(kProfileBins);
    for (int i = 0; i < kProfileBins; ++i) profile[size_t(i)] = geometry.linePower(i * 0.5);
    const std::vector<int> peaks = findTopPeaks(profile, kMinPeakSeparation);
    if (peaks.size() < 3) return BahtinovResult::failure(QStringLiteral("No Bahtinov triple-spike pattern"), source);
    // Each of the three must be a spike, not a ripple of the noise or the halo: a defocused star's
    // central spike passes beside it, and the third peak is then whatever the sky offers. Measuring
    // that as a spike reads about zero, "aligned", for a star far from focus.
    // A spike's rise is measured from the valleys beside it, not from the profile's median: a
    // saturated star's halo and its wide spikes fill most directions and lift the median to the
    // spikes' level.
    const std::array<double, 3> rises = spikeProminences(profile, peaks);
    const double strongest = *std::max_element(rises.begin(), rises.end());
    // The profile's noise: the pixels' over the samples of one line.
    const double profileNoise = noise / std::sqrt(2.0 * (outer - inner + 1));
    for (const double rise : rises) {
        if (rise < kSpikeShareOfStrongest * strongest || rise < kSpikeNoises * profileNoise)
            return BahtinovResult::failure(QStringLiteral("No Bahtinov triple-spike pattern"), source);
    }
    const double median = percentile(profile, 0.5);

    std::array<double, 3> angles{};
    for (size_t i = 0; i < 3; ++i) angles[i] = refineAngle(geometry, peaks[i]);
    std::sort(angles.begin(), angles.end());
    // The central spike lies opposite the widest gap between the three lines.
    const std::array<double, 3> gaps{angles[1] - angles[0], angles[2] - angles[1], 180 - angles[2] + angles[0]};
    size_t widest = 0;
    for (size_t i = 1; i < 3; ++i)
        if (gaps[i] > gaps[widest]) widest = i;
    const size_t centralIndex = widest == 0 ? 2 : widest == 1 ? 0 : 1;
    const double centralFitted = angles[centralIndex];
    std::vector<double> others;
    for (size_t i = 0; i < 3; ++i) {
        if (i == centralIndex) continue;
        // A line's direction is defined to a half turn: the one within a quarter turn of the central.
        others.push_back(centralFitted + reduceSignedDegreesClosed(2 * (angles[i] - centralFitted)) / 2);
    }
    std::sort(others.begin(), others.end());
    double lower = others[0];
    double upper = others[1];
    if (!(std::abs((upper - centralFitted) - (centralFitted - lower)) <= 8))
        return BahtinovResult::failure(QStringLiteral("Spikes not symmetric — not a Bahtinov pattern"), source);
    // The sign of the error is that of the offset along the normal of the central direction. The
    // fitted central angle of a defocused pattern wobbles by degrees, so near 0 or 180 degrees it
    // would wrap and turn the sign from frame to frame; the outer spikes' bisector is steady to a
    // small fraction of a degree, so the direction is the one whose bisector lies in [0, 180).
    double central = centralFitted;
    const double bisector = (lower + upper) / 2;
    if (bisector < 0 || bisector >= 180) {
        const double turn = bisector < 0 ? 180 : -180;
        central += turn;
        lower += turn;
        upper += turn;
    }

    const double threshold = background + noise;
    const double lowerOffset = geometry.lateralOffset(lower, threshold);
    const double centralOffset = geometry.lateralOffset(central, threshold);
    const double upperOffset = geometry.lateralOffset(upper, threshold);
    std::vector<BahtinovSpike> spikes{geometry.segment(lower, lowerOffset), geometry.segment(central, centralOffset),
                                      geometry.segment(upper, upperOffset)};
    const double midline = (lowerOffset + upperOffset) * 0.5;
    const double errorPx = (centralOffset - midline) * crop.scale();

    // The spikes' mean rise above the profile's median in units of the pixel noise: the sky level
    // itself says nothing about how clearly they stand out.
    const double peakPower = (profile[size_t(peaks[0])] + profile[size_t(peaks[1])] + profile[size_t(peaks[2])]) / 3;
    const double raw = median > 0.001 ? (peakPower - median) / noise : 0;
    const double confidence = std::clamp(raw / kConfidenceNoiseScale, 0.0, 1.0);

    BahtinovFocusState state;
    QString message;
    if (confidence < 0.12) {
        state = BahtinovFocusState::unknown;
        message = QStringLiteral("Weak diffraction pattern");
    } else if (std::abs(errorPx) <= inFocusPx) {
        state = BahtinovFocusState::inFocus;
        message = QStringLiteral("Spikes aligned");
    } else if (errorPx >= 0) {
        state = BahtinovFocusState::far;
        message = bahtinovFarText();
    } else {
        state = BahtinovFocusState::near;
        message = bahtinovNearText();
    }
    const BahtinovSpike centerLine = geometry.segment(central, midline);
    const BahtinovResult result(state, errorPx, confidence, crop.toVirtual(cx, cy), source, message,
                                std::move(spikes), QLineF(centerLine.start, centerLine.end), central);
    return referenceAngle ? alignedTo(result, *referenceAngle) : result;
}

BahtinovFrame BahtinovAnalyzer::pickFrame(const std::optional<QByteArray>& ccdLive,
                                          const std::optional<QByteArray>& ccdPreview,
                                          const std::optional<QByteArray>& dslrLive,
                                          const std::optional<QByteArray>& dslrPreview, bool preferPreview) {
    struct Stream {
        const std::optional<QByteArray>* bytes;
        const char* label;
    };
    std::vector<Stream> order;
    if (preferPreview) order.insert(order.end(), {{&dslrPreview, "DSLR preview"}, {&ccdPreview, "CCD preview"}});
    order.insert(order.end(), {{&dslrLive, "DSLR live view"},
                               {&ccdLive, "CCD live view"},
                               {&dslrPreview, "DSLR preview"},
                               {&ccdPreview, "CCD preview"}});
    for (const Stream& stream : order) {
        if (*stream.bytes && !(*stream.bytes)->isEmpty()) return {*stream.bytes, QString::fromUtf8(stream.label)};
    }
    return {std::nullopt, QString()};
}

namespace {

// Everything the worker sees, copied in one record.
struct AnalyzeArgs {
    std::optional<QByteArray> bytes;
    std::optional<GrayRegion> raw;
    QString source;
    std::optional<double> pickX;
    std::optional<double> pickY;
    std::optional<double> pickSize;
    double inFocusPx;
    std::optional<double> referenceAngle;
};

BahtinovResult analyzeOnWorker(const AnalyzeArgs& args) {
    std::optional<QPointF> center;
    std::optional<double> size;
    if (args.pickX && args.pickY && args.pickSize) {
        center = QPointF(*args.pickX, *args.pickY);
        size = args.pickSize;
    }
    const FocusCropResult cut = args.raw ? FocusCrop::fromGrayscale(*args.raw, center, size)
                                         : FocusCrop::fromJpeg(args.bytes.value_or(QByteArray()), center, size);
    if (!cut.crop) return BahtinovResult::failure(cut.error, args.source);
    return BahtinovAnalyzer::analyze(*cut.crop, args.source, args.inFocusPx, args.referenceAngle);
}

AnalyzeArgs packArgs(std::optional<QByteArray> bytes, std::optional<GrayRegion> raw, std::optional<QPointF> pickCenter,
                     std::optional<double> pickSize, QString source, double inFocusPx,
                     std::optional<double> referenceAngle) {
    AnalyzeArgs args{std::move(bytes), std::move(raw), std::move(source), std::nullopt, std::nullopt, pickSize,
                     inFocusPx, referenceAngle};
    if (pickCenter) {
        args.pickX = pickCenter->x();
        args.pickY = pickCenter->y();
    }
    return args;
}

} // namespace

BahtinovResult measureBahtinovFrame(const std::optional<QByteArray>& bytes, const std::optional<GrayRegion>& raw,
                                    std::optional<QPointF> pickCenter, std::optional<double> pickSize,
                                    const QString& source, double inFocusPx, std::optional<double> referenceAngle) {
    return analyzeOnWorker(packArgs(bytes, raw, pickCenter, pickSize, source, inFocusPx, referenceAngle));
}

QCoro::Task<BahtinovResult> analyzeBahtinovFrame(std::optional<QByteArray> bytes, std::optional<GrayRegion> raw,
                                                 std::optional<QPointF> pickCenter, std::optional<double> pickSize,
                                                 QString source, double inFocusPx,
                                                 std::optional<double> referenceAngle) {
    AnalyzeArgs args = packArgs(std::move(bytes), std::move(raw), pickCenter, pickSize, std::move(source), inFocusPx,
                                referenceAngle);
    // A named future: GCC 12 destroys a temporary under co_await too early.
    QFuture<BahtinovResult> analysing = QtConcurrent::run([args = std::move(args)] { return analyzeOnWorker(args); });
    co_return co_await analysing;
}
