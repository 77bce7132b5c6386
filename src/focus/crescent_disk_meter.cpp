#include "focus/crescent_disk_meter.h"

#include "platform/formats.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace {

// CrescentDiskMeter::isLit with a bright-limb angle, its cosine and sine taken once for the many
// points of a template or a disc.
class LitSide {
public:
    LitSide(double fraction, double angle)
        : _c(std::cos(angle)), _s(std::sin(angle)), _threshold(1 - 2 * std::clamp(fraction, 0.0, 1.0)) {}
    bool operator()(double x, double y) const { return x * x + y * y <= 1 && x * _c + y * _s > _threshold; }

private:
    double _c;
    double _s;
    double _threshold;
};

struct Meter {
    double level = 0;
    bool valid = false;
    double low = 0; // the 5th percentile the level is counted from
};

// The level of the lit pixels among the values: above a quarter of the way from the 5th percentile
// to the brightest. Values are 8-bit, so a histogram gives the order statistics exactly.
class LitMeter {
public:
    void add(quint8 value) {
        ++_histogram[value];
        ++_count;
    }

    // Many values at once: four interleaved tallies keep the increments of neighbouring equal
    // values from waiting on each other, which halves the time over a whole frame.
    void addAll(const std::vector<quint8>& values) {
        std::array<std::array<quint32, 256>, 4> tallies{};
        const size_t n = values.size();
        size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            ++tallies[0][values[i]];
            ++tallies[1][values[i + 1]];
            ++tallies[2][values[i + 2]];
            ++tallies[3][values[i + 3]];
            // Keep the 32-bit tallies from overflowing on huge frames.
            if ((i & 0x3FFFFFF) == 0 && i > 0) flush(tallies);
        }
        for (; i < n; ++i)
            ++tallies[0][values[i]];
        flush(tallies);
        _count += qint64(n);
    }

    Meter result() const {
        if (_count < 16) return {};
        const qint64 lowIndex = qint64(std::floor(0.05 * double(_count)));
        int low = 0;
        for (qint64 seen = 0; low < 256; ++low) {
            seen += _histogram[size_t(low)];
            if (seen > lowIndex) break;
        }
        int high = 255;
        while (high > 0 && _histogram[size_t(high)] == 0)
            --high;
        if (!(high > low + 8)) return {};
        const double threshold = low + 0.25 * (high - low);
        double sum = 0;
        qint64 lit = 0;
        for (int v = 0; v < 256; ++v) {
            if (v <= threshold || _histogram[size_t(v)] == 0) continue;
            sum += double(v - low) * double(_histogram[size_t(v)]);
            lit += _histogram[size_t(v)];
        }
        return {low + sum / double(lit), true, double(low)};
    }

private:
    void flush(std::array<std::array<quint32, 256>, 4>& tallies) {
        for (auto& tally : tallies) {
            for (size_t v = 0; v < 256; ++v)
                _histogram[v] += tally[v];
            tally.fill(0);
        }
    }

    std::array<qint64, 256> _histogram{};
    qint64 _count = 0;
};

struct WorkingImage {
    std::vector<quint8> pixels;
    int n = 0; // width
    int m = 0; // height
};

WorkingImage downsample(const std::vector<quint8>& luma, int width, int height) {
    WorkingImage image;
    image.n = std::min(width, 128);
    image.m = std::max(8, int(roundHalfAwayFromZero(double(height) * image.n / width)));
    image.pixels.resize(size_t(image.n) * size_t(image.m));
    for (int i = 0; i < image.m; ++i) {
        const int row = std::clamp(int(std::floor(double(height) * i / image.m)), 0, height - 1);
        for (int j = 0; j < image.n; ++j) {
            const int column = std::clamp(int(std::floor(double(width) * j / image.n)), 0, width - 1);
            image.pixels[size_t(i) * size_t(image.n) + size_t(j)] = luma[size_t(row) * size_t(width) + size_t(column)];
        }
    }
    return image;
}

// The image less a smooth sky: the medians of 8 x 8 cells interpolated between cell centres.
std::vector<double> skyResidual(const WorkingImage& image) {
    const int n = image.n;
    const int m = image.m;
    std::array<std::array<double, 8>, 8> sky{};
    std::vector<quint8> cell;
    for (int r = 0; r < 8; ++r) {
        const int rowFirst = int(std::floor(m * r / 8.0));
        const int rowLast = int(std::ceil(m * (r + 1) / 8.0)) - 1;
        for (int c = 0; c < 8; ++c) {
            const int columnFirst = int(std::floor(n * c / 8.0));
            const int columnLast = int(std::ceil(n * (c + 1) / 8.0)) - 1;
            cell.clear();
            for (int y = rowFirst; y <= rowLast; ++y)
                for (int x = columnFirst; x <= columnLast; ++x)
                    cell.push_back(image.pixels[size_t(y) * size_t(n) + size_t(x)]);
            if (cell.empty()) continue;
            std::nth_element(cell.begin(), cell.begin() + qsizetype(cell.size() / 2), cell.end());
            sky[size_t(r)][size_t(c)] = cell[cell.size() / 2];
        }
    }
    std::vector<double> residual(image.pixels.size());
    for (int i = 0; i < m; ++i) {
        const double fy = (i + 0.5) * 8 / m - 0.5;
        const int r = std::clamp(int(std::floor(fy)), 0, 6);
        const double wy = std::clamp(fy - r, 0.0, 1.0);
        for (int j = 0; j < n; ++j) {
            const double fx = (j + 0.5) * 8 / n - 0.5;
            const int c = std::clamp(int(std::floor(fx)), 0, 6);
            const double wx = std::clamp(fx - c, 0.0, 1.0);
            const double level =
                (1 - wy) * ((1 - wx) * sky[size_t(r)][size_t(c)] + wx * sky[size_t(r)][size_t(c + 1)]) +
                wy * ((1 - wx) * sky[size_t(r + 1)][size_t(c)] + wx * sky[size_t(r + 1)][size_t(c + 1)]);
            residual[size_t(i) * size_t(n) + size_t(j)] =
                std::max(0.0, double(image.pixels[size_t(i) * size_t(n) + size_t(j)]) - level);
        }
    }
    return residual;
}

struct Match {
    bool accepted = false;
    double x = 0;
    double y = 0;
    double radius = 0;
    double radiusFrac = 0;
};

// The lit-disk template that sits on the brightest residual: three radii around the expected one,
// three angles around the expected one, centres on a grid over the middle 60 % of the image.
Match templateMatch(const std::vector<double>& residual, int n, int m, double fraction, double radiusFrac,
                    double angle) {
    const double side = std::min(n, m);
    const double r0 = std::clamp(radiusFrac, 0.04, 0.45) * side;
    const std::array<int, 3> radii{std::max(4, int(roundHalfAwayFromZero(0.75 * r0))),
                                   std::max(5, int(roundHalfAwayFromZero(r0))),
                                   std::max(6, int(roundHalfAwayFromZero(1.35 * r0)))};
    const std::array<double, 3> angles{angle, angle + 0.35, angle - 0.35};
    double frameMean = 0;
    for (double v : residual)
        frameMean += v;
    frameMean /= double(residual.size());

    double bestScore = -1;
    double bestX = n / 2.0;
    double bestY = m / 2.0;
    int bestRadius = radii[1];
    std::vector<std::pair<int, int>> lit;
    std::vector<std::ptrdiff_t> offsets;
    for (int r : radii) {
        const int spacing = std::max(2, r / 3);
        for (double a : angles) {
            lit.clear();
            const LitSide isLit(fraction, a);
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx)
                    if (isLit(double(dx) / r, double(dy) / r)) lit.push_back({dx, dy});
            offsets.clear();
            for (const auto& [dx, dy] : lit)
                offsets.push_back(std::ptrdiff_t(dy) * n + dx);
            for (int y = int(std::floor(0.2 * m)); y < int(std::ceil(0.8 * m)); y += spacing) {
                for (int x = int(std::floor(0.2 * n)); x < int(std::ceil(0.8 * n)); x += spacing) {
                    double sum = 0;
                    int count = 0;
                    if (x >= r && y >= r && x + r < n && y + r < m) {
                        // The whole template inside the image: no pixel to test.
                        const double* centre = residual.data() + std::ptrdiff_t(y) * n + x;
                        for (const std::ptrdiff_t offset : offsets)
                            sum += centre[offset];
                        count = int(offsets.size());
                    } else {
                        for (const auto& [dx, dy] : lit) {
                            const int px = x + dx;
                            const int py = y + dy;
                            if (px < 0 || py < 0 || px >= n || py >= m) continue;
                            sum += residual[size_t(py) * size_t(n) + size_t(px)];
                            ++count;
                        }
                    }
                    if (count < 8) continue;
                    const double score = sum / count;
                    if (score > bestScore) {
                        bestScore = score;
                        bestX = x;
                        bestY = y;
                        bestRadius = r;
                    }
                }
            }
        }
    }
    return {bestScore > 1.35 * frameMean + 6, bestX, bestY, double(bestRadius), bestRadius / side};
}

// Moves the centre onto the bright limb: along lit directions, the offset where the residual drops
// most from just inside to just outside the edge.
std::pair<double, double> refineLimb(const std::vector<double>& residual, int n, int m, double cx, double cy, double r,
                                     double fraction, double angle) {
    if (r < 4) return {cx, cy};
    const double reach = std::clamp(0.22 * r, 2.0, 8.0);
    const auto at = [&](double x, double y) {
        const int px = std::clamp(int(roundHalfAwayFromZero(x)), 0, n - 1);
        const int py = std::clamp(int(roundHalfAwayFromZero(y)), 0, m - 1);
        return residual[size_t(py) * size_t(n) + size_t(px)];
    };
    double shiftX = 0;
    double shiftY = 0;
    int counted = 0;
    for (int k = 0; k * 0.12 < 2 * M_PI; ++k) {
        const double t = k * 0.12;
        const double c = std::cos(t);
        const double s = std::sin(t);
        if (!CrescentDiskMeter::isLit(true, c, s, fraction, angle)) continue;
        double bestDifference = 0;
        double bestOffset = 0;
        bool any = false;
        for (double u = -reach; u <= reach; u += 1) {
            const double inside = at(cx + (r + u - 1) * c, cy + (r + u - 1) * s);
            const double outside = at(cx + (r + u + 1) * c, cy + (r + u + 1) * s);
            if (!any || inside - outside > bestDifference) {
                bestDifference = inside - outside;
                bestOffset = u;
                any = true;
            }
        }
        if (bestDifference <= 4) continue;
        shiftX += bestOffset * c;
        shiftY += bestOffset * s;
        ++counted;
    }
    if (counted < 8) return {cx, cy};
    return {cx + std::clamp(shiftX / counted, -0.2 * r, 0.2 * r), cy + std::clamp(shiftY / counted, -0.2 * r, 0.2 * r)};
}

// The disc found to a fraction of a working pixel. The template steps its centres a third of a
// radius apart and matches a straight terminator, which leaves the centre of a thin crescent well
// off. Along rays over the whole circle this finds where the working image rises above halfway
// from the sky to the lit level, walking in from the sky. A point counts on the lit limb where the
// picture brightens away from the Sun (at the terminator it brightens towards it) and the lit band
// behind it is thick enough to show a whole edge (not in the cusps); it is then placed on the full
// picture between samples a quarter pixel apart. A circle is fitted to those points (least squares
// of x^2 + y^2 + D x + E y + F), points far off it dropped, three times from the improved circle.
struct DiscCircle {
    double x = 0;
    double y = 0;
    double radius = 0;
};

struct LimbPoint {
    double x = 0;
    double y = 0;
};

std::optional<DiscCircle> fitCircle(const std::vector<LimbPoint>& points) {
    if (points.size() < 8) return std::nullopt;
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, sz = 0, sxz = 0, syz = 0;
    for (const LimbPoint& p : points) {
        const double z = p.x * p.x + p.y * p.y;
        sx += p.x, sy += p.y, sxx += p.x * p.x, syy += p.y * p.y, sxy += p.x * p.y, sz += z, sxz += p.x * z,
            syz += p.y * z;
    }
    // Normal equations of x D + y E + F = -(x^2 + y^2), by Cramer's rule.
    const double a[3][3] = {{sxx, sxy, sx}, {sxy, syy, sy}, {sx, sy, double(points.size())}};
    const double b[3] = {-sxz, -syz, -sz};
    const auto det = [](const double q[3][3]) {
        return q[0][0] * (q[1][1] * q[2][2] - q[1][2] * q[2][1]) - q[0][1] * (q[1][0] * q[2][2] - q[1][2] * q[2][0]) +
               q[0][2] * (q[1][0] * q[2][1] - q[1][1] * q[2][0]);
    };
    const double d = det(a);
    if (!(std::abs(d) > 1e-9)) return std::nullopt;
    double solution[3];
    for (int column = 0; column < 3; ++column) {
        double q[3][3];
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                q[row][col] = col == column ? b[row] : a[row][col];
        solution[column] = det(q) / d;
    }
    const double x = -solution[0] / 2;
    const double y = -solution[1] / 2;
    const double radius2 = x * x + y * y - solution[2];
    if (!(radius2 > 0)) return std::nullopt;
    return DiscCircle{x, y, std::sqrt(radius2)};
}

// The fit again without the points more than a pixel and three times the median miss off it.
std::optional<DiscCircle> fitCircleWithoutStrays(std::vector<LimbPoint> points) {
    const std::optional<DiscCircle> first = fitCircle(points);
    if (!first) return std::nullopt;
    std::vector<double> misses;
    for (const LimbPoint& p : points)
        misses.push_back(std::abs(std::hypot(p.x - first->x, p.y - first->y) - first->radius));
    std::vector<double> sorted = misses;
    std::nth_element(sorted.begin(), sorted.begin() + qsizetype(sorted.size() / 2), sorted.end());
    const double limit = std::max(1.0, 3 * sorted[sorted.size() / 2]);
    std::vector<LimbPoint> kept;
    for (size_t i = 0; i < points.size(); ++i)
        if (misses[i] <= limit) kept.push_back(points[i]);
    if (kept.size() == points.size()) return first;
    return fitCircle(kept);
}

// The picture between pixel centres, none outside. Inside, floor is the truncation to an integer,
// which takes no call into the maths library.
inline std::optional<double> bilinear(const std::vector<quint8>& pixels, int width, int height, double x, double y) {
    if (!(x >= 0 && y >= 0 && x < width - 1 && y < height - 1)) return std::nullopt;
    const int x0 = int(x);
    const int y0 = int(y);
    const size_t i = size_t(y0) * size_t(width) + size_t(x0);
    const double fx = x - x0;
    const double fy = y - y0;
    const double top = pixels[i] * (1 - fx) + pixels[i + 1] * fx;
    const double bottom = pixels[i + size_t(width)] * (1 - fx) + pixels[i + size_t(width) + 1] * fx;
    return top * (1 - fy) + bottom * fy;
}

// The full picture, for placing limb points finer than the working image's pixels.
struct SourceImage {
    const std::vector<quint8>& luma;
    int width = 0;
    int height = 0;
};

// Where the picture rises above `half` walking in from the sky along the ray from (x, y) outward in
// direction (c, s), searched within `reach` either side of (x, y); all in source pixels. None
// when no such edge with some light behind it lies there.
std::optional<double> edgeAlongRay(const SourceImage& source, double x, double y, double c, double s, double reach,
                                   double half) {
    constexpr double kStep = 0.25;
    constexpr int kBehind = 4;
    bool hasPrevious = false;
    double previous = 0;
    for (double t = reach; t >= -reach; t -= kStep) {
        const std::optional<double> v = bilinear(source.luma, source.width, source.height, x + t * c, y + t * s);
        if (!v) {
            hasPrevious = false;
            continue;
        }
        if (hasPrevious && previous < half && *v >= half) {
            bool lit = true;
            for (int k = 1; k <= kBehind && lit; ++k) {
                const std::optional<double> behind = bilinear(source.luma, source.width, source.height,
                                                              x + (t - k * kStep) * c, y + (t - k * kStep) * s);
                lit = behind && *behind >= half;
            }
            if (lit) return t + kStep * (*v - half) / (*v - previous);
        }
        hasPrevious = true;
        previous = *v;
    }
    return std::nullopt;
}

// A picture the limb rays walk over: the working image, or the full picture for a crescent too
// thin for the working image.
struct RayGrid {
    const std::vector<quint8>& pixels;
    int width = 0;
    int height = 0;
};

// A limb point in the grid's pixels, with the direction of the ray that found it.
struct RayEdge {
    double x = 0;
    double y = 0;
    double c = 0;
    double s = 0;
};

// Along 180 rays from (cx, cy) over the whole circle, walking in from `reach` `step` grid pixels a
// step: where the picture first rises above `half` with a lit band of three steps behind it (not in
// the cusps), brightening inward along the ray and, on a crescent, away from the Sun (the
// terminator brightens towards it). With `sunSideOnly` the rays that face away from the Sun, which
// cannot meet the lit limb, are not walked.
std::vector<RayEdge> limbEdgesOnRays(const RayGrid& grid, double cx, double cy, double reach, double step, double half,
                                     bool fullyLit, double sunX, double sunY, bool sunSideOnly = false) {
    constexpr int kBandSamples = 3;
    const auto sample = [&](double x, double y) { return bilinear(grid.pixels, grid.width, grid.height, x, y); };
    std::vector<double> values;
    std::vector<RayEdge> edges;
    for (int k = 0; k < 180; ++k) {
        const double t = k * 2 * M_PI / 180;
        const double c = std::cos(t);
        const double s = std::sin(t);
        if (sunSideOnly && c * sunX + s * sunY < -0.5) continue;
        values.clear();
        double rhoFirst = 0;
        // The first sample at or above half after the sky, once the band behind it is sampled too.
        size_t crossing = 0;
        for (int j = 0; reach - j * step >= 0; ++j) {
            const double rho = reach - j * step;
            const std::optional<double> v = sample(cx + rho * c, cy + rho * s);
            if (!v) {
                if (!values.empty()) break;
                continue;
            }
            if (values.empty()) rhoFirst = rho;
            values.push_back(*v);
            if (crossing == 0 && values.size() > 1 && *v >= half) crossing = values.size() - 1;
            if (values.front() >= half) break;
            if (crossing > 0 && values.size() >= std::max(crossing, size_t(2)) + size_t(kBandSamples)) break;
        }
        if (values.size() < size_t(kBandSamples) + 2 || values.front() >= half || crossing == 0) continue;
        const size_t i = crossing;
        if (i + size_t(kBandSamples) > values.size()) continue;
        bool band = true;
        for (size_t j = i; j < i + size_t(kBandSamples); ++j)
            band = band && values[j] >= half;
        if (!band) continue;
        const double outside = values[i - 1];
        const double inside = values[i];
        const double rho = rhoFirst - step * double(i) + step * (inside - half) / (inside - outside);
        const double x = cx + rho * c;
        const double y = cy + rho * s;
        const std::optional<double> east = sample(x + 1, y);
        const std::optional<double> west = sample(x - 1, y);
        const std::optional<double> south = sample(x, y + 1);
        const std::optional<double> north = sample(x, y - 1);
        if (!east || !west || !south || !north) continue;
        const double gx = *east - *west;
        const double gy = *south - *north;
        const double g = std::hypot(gx, gy);
        if (!(g > 0)) continue;
        if (gx * c + gy * s > -0.5 * g) continue;
        if (!fullyLit && gx * sunX + gy * sunY > -0.3 * g) continue;
        edges.push_back({x, y, c, s});
    }
    return edges;
}

DiscCircle refineDiscCircle(const WorkingImage& image, const SourceImage& source, DiscCircle circle, double fraction,
                            double angle, double sky, double litLevel) {
    // Source pixels per working pixel.
    const double scaleX = double(source.width) / image.n;
    const double scaleY = double(source.height) / image.m;
    const double scale = std::max(scaleX, scaleY);
    if (!(litLevel > sky + 8)) return circle;
    const double half = (sky + litLevel) / 2;
    // A full disc has no terminator: its whole rim is limb.
    const bool fullyLit = fraction >= 1;
    const double sunX = std::cos(angle);
    const double sunY = std::sin(angle);
    std::vector<LimbPoint> points;
    for (int pass = 0; pass < 3; ++pass) {
        const double r = circle.radius;
        if (r < 4) return circle;
        // From 3 radii out (or the image's edge) inward to the centre at first: the template's
        // circle may be well inside a disc larger than expected. Later the fitted circle is close.
        const double reach = (pass == 0 ? 3 : 1.6) * r;
        points.clear();
        // A crescent whose lit band is only a few working pixels thick at its widest leaves no
        // band on the working image's rays: they walk the full picture instead.
        if (!fullyLit && 2 * fraction * r < 4 && scale > 1) {
            // Steps of an eighth of the band's widest, placed to a quarter pixel afterwards.
            const double step = std::clamp(fraction * r * scale / 4, 0.5, 0.5 * scale);
            for (const RayEdge& edge :
                 limbEdgesOnRays({source.luma, source.width, source.height}, circle.x * scaleX, circle.y * scaleY,
                                 reach * scale, step, half, fullyLit, sunX, sunY, true)) {
                const double fine = edgeAlongRay(source, edge.x, edge.y, edge.c, edge.s, 1.5 * step, half).value_or(0);
                points.push_back({(edge.x + fine * edge.c) / scaleX, (edge.y + fine * edge.s) / scaleY});
            }
        } else {
            for (const RayEdge& edge : limbEdgesOnRays({image.pixels, image.n, image.m}, circle.x, circle.y, reach, 0.5,
                                                       half, fullyLit, sunX, sunY)) {
                // The same edge in the full picture, within a few working pixels of it.
                const double ux = edge.c * scaleX;
                const double uy = edge.s * scaleY;
                const double length = std::hypot(ux, uy);
                const std::optional<double> fine =
                    edgeAlongRay(source, edge.x * scaleX, edge.y * scaleY, ux / length, uy / length, 1.5 * scale, half);
                if (fine) {
                    points.push_back({edge.x + *fine * ux / length / scaleX, edge.y + *fine * uy / length / scaleY});
                } else {
                    points.push_back({edge.x, edge.y});
                }
            }
        }
        const std::optional<DiscCircle> fit = fitCircleWithoutStrays(points);
        if (!fit) return circle;
        // A fit that wandered off (another bright object on the rays, a straight edge) keeps the
        // circle it started from.
        if (fit->radius < 0.5 * r || fit->radius > 2 * r ||
            std::hypot(fit->x - circle.x, fit->y - circle.y) > std::max(r, fit->radius))
            return circle;
        const bool settled =
            std::hypot(fit->x - circle.x, fit->y - circle.y) < 0.01 && std::abs(fit->radius - r) < 0.01;
        circle = *fit;
        if (settled) break;
    }
    return circle;
}

CrescentMeterResult hold(double radiusFrac) {
    return {CrescentMeterMode::hold, 0, false, 0.5, 0.5, radiusFrac};
}

} // namespace

QString crescentMeterModeName(CrescentMeterMode mode) {
    switch (mode) {
    case CrescentMeterMode::frame:
        return QStringLiteral("frame");
    case CrescentMeterMode::disk:
        return QStringLiteral("disk");
    case CrescentMeterMode::hold:
        break;
    }
    return QStringLiteral("hold");
}

double CrescentDiskMeter::radiusFracFor(double semiDiameterFrac) {
    const double fraction = semiDiameterFrac > 0 ? semiDiameterFrac : 0.25;
    return std::clamp(fraction, 0.04, 0.45);
}

double CrescentDiskMeter::illuminationAngle(bool westSide, double moonDecDeg, double moonRaHours, double sunDecDeg,
                                            double sunRaHours) {
    const double toRadians = M_PI / 180;
    const double moonDec = moonDecDeg * toRadians;
    const double sunDec = sunDecDeg * toRadians;
    const double deltaRa = (sunRaHours - moonRaHours) * 15 * toRadians;
    const double chi =
        std::atan2(std::cos(sunDec) * std::sin(deltaRa),
                   std::sin(sunDec) * std::cos(moonDec) - std::cos(sunDec) * std::sin(moonDec) * std::cos(deltaRa));
    return std::atan2(-std::cos(chi), -std::sin(chi)) + (westSide ? M_PI : 0);
}

bool CrescentDiskMeter::wantsDisk(bool moonMode, int profile, double moonElongationDeg, double moonPhase,
                                  double sunAltDeg) {
    switch (profile) {
    case 1:
    case 3:
    case 5:
    case 6:
        return true;
    case 0:
        return moonMode && (moonPhase <= 0.15 || moonElongationDeg < 40 || sunAltDeg > -6);
    default:
        return false;
    }
}

bool CrescentDiskMeter::isLit(bool forward, double x, double y, double fraction, std::optional<double> angle) {
    if (x * x + y * y > 1) return false;
    const double u = angle ? x * std::cos(*angle) + y * std::sin(*angle) : (forward ? x : -x);
    return u > 1 - 2 * std::clamp(fraction, 0.0, 1.0);
}

std::vector<quint8> CrescentDiskMeter::lumaFromRgba(const QByteArray& rgba, int width, int height) {
    const qint64 pixels = std::min<qint64>(qint64(std::max(0, width)) * std::max(0, height), rgba.size() / 4);
    std::vector<quint8> luma(size_t(std::max<qint64>(0, pixels)));
    const auto* bytes = reinterpret_cast<const uchar*>(rgba.constData());
    for (qint64 i = 0; i < pixels; ++i)
        luma[size_t(i)] = quint8((77 * bytes[4 * i] + 150 * bytes[4 * i + 1] + 29 * bytes[4 * i + 2]) >> 8);
    return luma;
}

CrescentMeterResult CrescentDiskMeter::analyzeLuma(const std::vector<quint8>& luma, int width, int height,
                                                   const CrescentScene& scene) {
    const double rf = radiusFracFor(scene.semiDiameterFrac);
    if (width < 8 || height < 8 || qint64(luma.size()) != qint64(width) * height) return hold(rf);
    const bool disk =
        wantsDisk(scene.moonMode, scene.profile, scene.moonElongationDeg, scene.moonPhase, scene.sunAltDeg);
    if (!scene.forceDisk && !disk) {
        LitMeter meter;
        meter.addAll(luma);
        const Meter frame = meter.result();
        return {CrescentMeterMode::frame, frame.level, frame.valid, 0.5, 0.5, rf};
    }
    // Forced onto the disk in a scene that is not: meter it as fully lit.
    const double fraction = scene.forceDisk && !disk ? 1.0 : scene.moonPhase;
    // Without a bright-limb angle the waxing sense gives the lit side, as the lit test does.
    const double angle = std::isfinite(scene.illuminationAngle) ? scene.illuminationAngle : scene.waxing ? 0.0 : M_PI;

    const WorkingImage image = downsample(luma, width, height);
    const std::vector<double> residual = skyResidual(image);
    const Match match = templateMatch(residual, image.n, image.m, fraction, rf, angle);
    if (!match.accepted) return hold(rf);
    double x = match.x;
    double y = match.y;
    if (scene.useLimb) std::tie(x, y) = refineLimb(residual, image.n, image.m, x, y, match.radius, fraction, angle);

    // The level is metered over the template's circle; the centre and radius reported are the limb's.
    LitMeter meter;
    const LitSide litSide(fraction, angle);
    for (int row = 0; row < image.m; ++row) {
        for (int column = 0; column < image.n; ++column) {
            if (litSide((column - x) / match.radius, (row - y) / match.radius))
                meter.add(image.pixels[size_t(row) * size_t(image.n) + size_t(column)]);
        }
    }
    const Meter lit = meter.result();
    // The limb lies halfway from the sky (the frame's darkest part) to that lit level, which the
    // dark side does not change; the lit level of the frame where a thin crescent leaves the
    // template too few lit pixels.
    LitMeter frameMeter;
    frameMeter.addAll(image.pixels);
    const Meter frameLevels = frameMeter.result();
    const DiscCircle limb = frameLevels.valid
                                ? refineDiscCircle(image, {luma, width, height}, {x, y, match.radius}, fraction, angle,
                                                   frameLevels.low, lit.valid ? lit.level : frameLevels.level)
                                : DiscCircle{x, y, match.radius};
    return {CrescentMeterMode::disk, lit.level,        lit.valid,
            limb.x / image.n,        limb.y / image.m, limb.radius / std::min(image.n, image.m)};
}
