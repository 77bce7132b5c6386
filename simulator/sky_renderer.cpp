/*
 * Draws synthetic 8-bit grey pictures of the sky, either a small field through a telescope or the
 * whole sky through a fisheye lens. Both paths add Gaussian stars to a buffer of floats and hand
 * it to finish, which adds noise and hot pixels and clamps to bytes. A field takes its stars from
 * the catalogue and from generated cells, projected to pixels by starsIn; the whole sky uses the
 * catalogue alone. All randomness comes from the seed mixed with a cell, row or frame number, so
 * the same view gives the same picture.
 */
#include "sky_renderer.h"

#include "astronomy/polar_align_math.h"
#include "catalogues/bright_star_data_service.h"
#include "platform/assets.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kSkyRendererDegToRad = M_PI / 180.0;
// The magnitude whose star gives this total flux (8-bit units summed over its pixels).
constexpr double kSkyRendererZeroMag = 6.0;
// A star five magnitudes fainter has a hundredth of the flux: magnitude 11 gets 330.
constexpr double kSkyRendererZeroFlux = 33000.0;
// Must stay a power of two, because finish wraps its index with a bit mask of this size less one.
constexpr int kSkyRendererNoiseTable = 1 << 16;

// Spreads two numbers into one seed so that neighbouring cells, rows or frames get unrelated
// draws. Equal inputs give equal results, so changing a constant here changes every generated
// star, hot pixel and noise pattern.
quint32 skyRendererMix(quint32 a, quint32 b) {
    quint64 h = (quint64(a) << 32) ^ b ^ 0x9E3779B97F4A7C15ull;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return quint32(h);
}

} // namespace

SkyRenderer::SkyRenderer(QList<SkyStar> catalogue, quint32 seed, double faintPerSqDeg, double limitingMag)
    : _catalogue(std::move(catalogue)), _seed(seed), _faintPerSqDeg(faintPerSqDeg), _limitingMag(limitingMag) {
    QRandomGenerator random(skyRendererMix(seed, 0x5eed));
    _noise.resize(kSkyRendererNoiseTable);
    for (float& value : _noise) {
        const double u = random.generateDouble();
        const double v = random.generateDouble();
        // Box-Muller turns two uniform draws into one normal draw of sigma 1, which finish scales.
        // generateDouble stays below 1, so 1 - u never reaches 0 and the logarithm is finite.
        value = float(std::sqrt(-2 * std::log(1 - u)) * std::cos(2 * M_PI * v));
    }
}

// A missing or unreadable catalogue gives an empty list, not a failure: fields then show generated
// stars only, and the whole sky shows none.
QList<SkyRenderer::SkyStar> SkyRenderer::loadCatalogue() {
    QList<SkyStar> stars;
    const std::optional<QString> text = AssetReader::readText(QStringLiteral("assets/database/bright_stars.json"));
    if (!text) return stars;
    try {
        for (const BrightStar& star : BrightStarDataService::decode(*text))
            stars.append({star.ra(), star.dec(), star.mag()});
    } catch (...) {
        stars.clear();
    }
    return stars;
}

// One-degree cells of right ascension (at the equator) and declination; the stars of a cell come
// from the seed and the cell alone, so a field looks the same each time it is seen.
QList<SkyRenderer::SkyStar> SkyRenderer::faintStarsOfCell(int raCell, int decCell) const {
    QList<SkyStar> stars;
    // Generated stars start at magnitude 6.5, so a limit at or below it leaves no range to draw
    // from.
    if (_faintPerSqDeg <= 0 || _limitingMag <= 6.5) return stars;
    const double decLow = decCell;
    // Cells narrow toward the poles. At declination 60 the factor is about 0.49, so 300 stars per
    // square degree become 118 to 177 after the random spread.
    const double cellArea = std::max(0.0, std::cos((decLow + 0.5) * kSkyRendererDegToRad));
    // The declination part runs from 410 to 589, below the factor 1000, so each cell has a key of
    // its own as long as raCell is already wrapped to 0 to 359.
    QRandomGenerator random(skyRendererMix(_seed, quint32(raCell * 1000 + decCell + 500)));
    const int count = int(std::round(_faintPerSqDeg * cellArea * (0.8 + 0.4 * random.generateDouble())));
    // Star counts grow about 2.5 times per magnitude, so magnitudes are drawn along that slope.
    const double k = std::log(2.5);
    const double span = _limitingMag - 6.5;
    // Each star takes three draws in a fixed order. A higher density therefore adds stars after
    // the existing ones, and another magnitude limit leaves their positions alone.
    for (int i = 0; i < count; ++i) {
        const double u = random.generateDouble();
        // Inverts the cumulative count: u = 0 gives 6.5 and u near 1 gives the limit. With a limit
        // of 12, u = 0.5 gives about 11.25, so half the stars are fainter than that.
        const double mag = 6.5 + std::log(1 + u * (std::exp(k * span) - 1)) / k;
        const double dec = decLow + random.generateDouble();
        const double raDeg = raCell + random.generateDouble();
        stars.append({raDeg / 15.0, dec, mag});
    }
    return stars;
}

QList<SkyRenderer::Placed> SkyRenderer::starsIn(const View& view) const {
    QList<Placed> placed;
    const double ra0 = view.raHours * 15 * kSkyRendererDegToRad;
    const double dec0 = view.decDeg * kSkyRendererDegToRad;
    const double scale = view.arcsecPerPixel / 3600.0 * kSkyRendererDegToRad; // radians per pixel
    // Radius in degrees of the circle around the frame, with a small margin. 1280 x 960 pixels at
    // 1 arcsecond give 800 / 3600 + 0.05, about 0.27.
    const double halfDiagonalDeg = std::hypot(view.width, view.height) / 2 * view.arcsecPerPixel / 3600.0 + 0.05;
    auto place = [&](const SkyStar& star) {
        const double ra = star.raHours * 15 * kSkyRendererDegToRad;
        const double dec = star.decDeg * kSkyRendererDegToRad;
        const double cosc = std::sin(dec0) * std::sin(dec) + std::cos(dec0) * std::cos(dec) * std::cos(ra - ra0);
        // cosc is the cosine of the star's distance from the centre. For fields less than 90
        // degrees in radius this test also keeps it positive, which the divisions below need.
        if (cosc <= std::cos(halfDiagonalDeg * kSkyRendererDegToRad)) return;
        // Gnomonic projection; xi grows to the east, which the picture shows to the left.
        const double xi = std::cos(dec) * std::sin(ra - ra0) / cosc;
        const double eta =
            (std::cos(dec0) * std::sin(dec) - std::sin(dec0) * std::cos(dec) * std::cos(ra - ra0)) / cosc;
        const double x = (view.width - 1) / 2.0 - xi / scale;
        const double y = (view.height - 1) / 2.0 - eta / scale;
        // Stars up to 20 pixels outside are kept, as their light can still spill into the frame.
        if (x < -20 || y < -20 || x > view.width + 20 || y > view.height + 20) return;
        placed.append({x, y, star.mag});
    };
    for (const SkyStar& star : _catalogue)
        place(star);
    const int decLow = int(std::floor(view.decDeg - halfDiagonalDeg));
    const int decHigh = int(std::floor(view.decDeg + halfDiagonalDeg));
    for (int decCell = std::max(-90, decLow); decCell <= std::min(89, decHigh); ++decCell) {
        // Uses the cell edge nearer the pole, where a field spans the most right ascension; the
        // floor of 0.01 avoids dividing by zero at the pole itself.
        const double cosDec = std::max(
            0.01, std::min(std::cos(decCell * kSkyRendererDegToRad), std::cos((decCell + 1) * kSkyRendererDegToRad)));
        // Within a degree of a pole the field can touch every right ascension, so all 360 cells
        // are searched.
        const double raHalf = std::abs(view.decDeg) + halfDiagonalDeg >= 89.0 ? 180.0 : halfDiagonalDeg / cosDec + 1;
        const int raLow = raHalf >= 180 ? 0 : int(std::floor(view.raHours * 15 - raHalf));
        const int raHigh = raHalf >= 180 ? 359 : int(std::floor(view.raHours * 15 + raHalf));
        for (int raCell = raLow; raCell <= raHigh; ++raCell) {
            // The remainder keeps the sign in C++, hence the added 360: cell -1 becomes 359 and
            // 360 becomes 0.
            const int wrapped = ((raCell % 360) + 360) % 360;
            for (const SkyStar& star : faintStarsOfCell(wrapped, decCell))
                place(star);
        }
    }
    return placed;
}

SkyRenderer::Frame SkyRenderer::render(const View& view) const {
    const int w = view.width;
    const int h = view.height;
    // Floats let overlapping light add up past 255 and keep fractions until finish rounds them.
    std::vector<float> values(size_t(w) * size_t(h), float(view.skyLevel));
    const double sigma = std::max(0.4, view.sigmaPixels);
    const double twoSigma2 = 2 * sigma * sigma;
    for (const Placed& star : starsIn(view)) {
        const double flux =
            view.fluxScale * kSkyRendererZeroFlux * std::pow(10.0, -0.4 * (star.mag - kSkyRendererZeroMag));
        // The flux is fixed, so a blurred star is wider and dimmer. Magnitude 6 at a sigma of 2
        // pixels and a flux scale of 1 peaks near 1313, far above white.
        const double peak = flux / (M_PI * twoSigma2);
        if (peak < 0.3) continue;
        // Distance at which the star falls to 0.1 units, plus a pixel. For a peak of 1313 and a
        // sigma of 2 it is about 9.7 pixels.
        const double reach = sigma * std::sqrt(2 * std::log(std::max(1.0, peak / 0.1))) + 1;
        const int x0 = std::max(0, int(std::floor(star.x - reach)));
        const int x1 = std::min(w - 1, int(std::ceil(star.x + reach)));
        const int y0 = std::max(0, int(std::floor(star.y - reach)));
        const int y1 = std::min(h - 1, int(std::ceil(star.y + reach)));
        for (int py = y0; py <= y1; ++py) {
            for (int px = x0; px <= x1; ++px) {
                // 2 x 2 samples a pixel keep a sharp star's centroid where it belongs.
                double sum = 0;
                for (int j = 0; j < 2; ++j) {
                    for (int i = 0; i < 2; ++i) {
                        const double dx = px - 0.25 + 0.5 * i - star.x;
                        const double dy = py - 0.25 + 0.5 * j - star.y;
                        sum += std::exp(-(dx * dx + dy * dy) / twoSigma2);
                    }
                }
                values[size_t(py) * size_t(w) + size_t(px)] += float(peak * sum / 4);
            }
        }
        if (view.bahtinovMask && star.mag < 8.5) {
            // Two outer spikes at +-25 degrees of the central one, which moves sideways out of focus.
            const double amplitude = std::min(120.0, peak * 0.25 + 30);
            const double shift = view.bahtinovShift;
            // Each entry holds an angle in degrees and a sideways offset in pixels; the outer two
            // lie 25 degrees either side of 30.
            const double spikes[3][2] = {{5, 0}, {55, 0}, {30, shift}};
            const int half = std::min(120, std::max(w, h) / 4);
            // Defocus blurs the spikes as it blurs the star.
            const double width = std::max(1.0, view.sigmaPixels);
            const double reach = 4 * width;
            for (const auto& spike : spikes) {
                const double c = std::cos(spike[0] * kSkyRendererDegToRad);
                const double s = std::sin(spike[0] * kSkyRendererDegToRad);
                // Moves the spike's origin at right angles to its direction, so the sign of the
                // shift decides the side on which the middle spike leaves the crossing.
                const double ox = star.x - spike[1] * s;
                const double oy = star.y + spike[1] * c;
                for (int py = std::max(0, int(star.y) - half); py <= std::min(h - 1, int(star.y) + half); ++py) {
                    for (int px = std::max(0, int(star.x) - half); px <= std::min(w - 1, int(star.x) + half); ++px) {
                        const double along = (px - ox) * c + (py - oy) * s;
                        const double across = -(px - ox) * s + (py - oy) * c;
                        if (std::abs(across) > reach) continue;
                        // Brightness along the spike falls from full at its origin to one half at
                        // a distance of half pixels.
                        const double fade = 1 / (1 + std::abs(along) / half);
                        values[size_t(py) * size_t(w) + size_t(px)] +=
                            float(amplitude * fade * std::exp(-across * across / (2 * width * width)));
                    }
                }
            }
        }
    }
    return finish(values, w, h, view.noiseSigma, view.frameNumber, view.hotPixels);
}

// Changes values in place. The order matters: noise is added first, hot pixels then replace what
// is there, and clamping comes last.
SkyRenderer::Frame SkyRenderer::finish(std::vector<float>& values, int w, int h, double noiseSigma, quint32 frameNumber,
                                       int hotPixels) const {
    const quint32 frameKey = skyRendererMix(_seed, frameNumber);
    if (noiseSigma > 0) {
        // Each row starts at its own place in the table and steps through it with an odd stride, so
        // no two rows share a run of draws (which would show as columns).
        const size_t stride = 1 + 2 * ((frameKey >> 16) % 3967);
        for (int y = 0; y < h; ++y) {
            size_t index = skyRendererMix(frameKey, quint32(y)) & (kSkyRendererNoiseTable - 1);
            float* row = values.data() + size_t(y) * size_t(w);
            for (int x = 0; x < w; ++x) {
                row[x] += float(noiseSigma) * _noise[index];
                index = (index + stride) & (kSkyRendererNoiseTable - 1);
            }
        }
    }
    // Hot pixels sit in the same places in every frame of a camera.
    QRandomGenerator hot(skyRendererMix(_seed, 0x407));
    // Three draws per pixel in a fixed order also fix its brightness, 200 to 255, from frame to
    // frame. Both w and h must be above 0 here.
    for (int i = 0; i < hotPixels; ++i) {
        const int x = int(hot.bounded(quint32(w)));
        const int y = int(hot.bounded(quint32(h)));
        values[size_t(y) * size_t(w) + size_t(x)] = float(200 + hot.bounded(56u));
    }
    Frame frame{w, h, QByteArray(qsizetype(w) * h, '\0')};
    char* out = frame.gray.data();
    for (size_t i = 0; i < values.size(); ++i)
        out[i] = char(quint8(std::clamp(std::lround(values[i]), 0L, 255L)));
    return frame;
}

SkyRenderer::Frame SkyRenderer::renderAllSky(const AllSkyView& view) const {
    // The floor of 64 keeps the radius below at 24 or more, so it can be divided by.
    const int size = std::max(64, view.size);
    const double centre = (size - 1) / 2.0;
    const double radius = size / 2.0 - 8;
    std::vector<float> values(size_t(size) * size_t(size), 0.0f);
    // The sky brightens toward the horizon; the corners outside the lens stay black.
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double r = std::hypot(x - centre, y - centre) / radius;
            if (r <= 1) values[size_t(y) * size_t(size) + size_t(x)] = float(view.skyLevel * (1 + 1.5 * r * r * r));
        }
    }
    const double lst = localSiderealHours(view.unixSeconds, view.longitude);
    const double sigma = 0.9;
    for (const SkyStar& star : _catalogue) {
        const Vec3 v = horizonVector(star.raHours, star.decDeg, lst, view.latitude);
        if (v.z <= 0) continue;
        // Runs from 0 overhead to 1 at the horizon and is linear in angle: a star 45 degrees up
        // lands half way out.
        const double zenithDistance = std::acos(std::clamp(v.z, -1.0, 1.0)) / (M_PI / 2);
        const double azimuth = std::atan2(v.y, v.x); // from north through east
        // Looking up: east is to the left of north.
        const double sx = centre - zenithDistance * radius * std::sin(azimuth);
        const double sy = centre - zenithDistance * radius * std::cos(azimuth);
        // Low stars dim through more air.
        const double extinction = std::pow(10.0, -0.4 * 0.25 / std::max(0.05, v.z));
        // The scale here is 6000 at magnitude 0, separate from the constants used for a field.
        const double flux = view.fluxScale * 6000.0 * std::pow(10.0, -0.4 * star.mag) * extinction;
        const double peak = flux / (2 * M_PI * sigma * sigma);
        if (peak < 0.3) continue;
        // Three pixels are more than three sigma at 0.9, so the cut edge of the box hardly shows.
        for (int py = int(sy) - 3; py <= int(sy) + 3; ++py) {
            for (int px = int(sx) - 3; px <= int(sx) + 3; ++px) {
                if (px < 0 || py < 0 || px >= size || py >= size) continue;
                const double d2 = (px - sx) * (px - sx) + (py - sy) * (py - sy);
                values[size_t(py) * size_t(size) + size_t(px)] += float(peak * std::exp(-d2 / (2 * sigma * sigma)));
            }
        }
    }
    return finish(values, size, size, view.noiseSigma, view.frameNumber, 0);
}

QByteArray SkyRenderer::jpeg(const Frame& frame, int quality) {
    // The image wraps the frame's bytes without copying them, so the frame must live until save is
    // done. The row length is passed because QImage otherwise expects rows padded to four bytes,
    // which would skew widths not divisible by four.
    QImage image(reinterpret_cast<const uchar*>(frame.gray.constData()), frame.width, frame.height, frame.width,
                 QImage::Format_Grayscale8);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}
