#pragma once

#include "focus/focus_crop.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <vector>

// Synthetic sensor frames whose right answers are known: Gaussian and Moffat stars integrated over
// each pixel, stars far from focus (discs, donuts), a sky with Gaussian read noise, hot pixels,
// Bahtinov-mask spike patterns, and the Moon at any phase. Values
// are rounded and clipped to 8 bits as a camera delivers them.
namespace synthetic_sky {

// One draw of a normal distribution of the given sigma (Box-Muller).
inline double normalNoise(QRandomGenerator& random, double sigma) {
    const double u = random.generateDouble();
    const double v = random.generateDouble();
    return sigma * std::sqrt(-2 * std::log(1 - u)) * std::cos(2 * M_PI * v);
}

// The flux-weighted mean radius of a circular Gaussian.
inline double gaussianHfr(double sigma) {
    return sigma * std::sqrt(M_PI / 2);
}
inline double gaussianFwhm(double sigma) {
    return 2 * std::sqrt(2 * std::log(2.0)) * sigma;
}

// The flux-weighted mean radius of a Moffat profile (1 + (r / alpha)^2)^-beta, by integration.
inline double moffatHfr(double alpha, double beta) {
    double flux = 0;
    double moment = 0;
    const double dr = alpha / 2000;
    for (double r = dr / 2; r < 200 * alpha; r += dr) {
        const double ring = std::pow(1 + (r / alpha) * (r / alpha), -beta) * r;
        flux += ring;
        moment += ring * r;
    }
    return moment / flux;
}

// The flux-weighted mean radius of a uniformly lit annulus between `hole` and `radius` (a flat
// disc for hole 0): 2/3 (R^3 - a^3) / (R^2 - a^2).
inline double annulusHfr(double radius, double hole = 0) {
    return 2.0 / 3.0 * (radius * radius * radius - hole * hole * hole) / (radius * radius - hole * hole);
}

class StarFrame {
public:
    StarFrame(int width, int height, double background = 20)
        : _width(width), _height(height), _values(size_t(width) * size_t(height), background) {}

    int width() const { return _width; }
    int height() const { return _height; }

    // A Gaussian star of the given peak (before pixel integration) centred at (x, y), pixel centres
    // at integers.
    StarFrame& addGaussian(double x, double y, double peak, double sigma) {
        const double twoSigma2 = 2 * sigma * sigma;
        return addProfile(x, y, 6 * sigma + 2, [&](double r2) { return peak * std::exp(-r2 / twoSigma2); });
    }

    StarFrame& addMoffat(double x, double y, double peak, double alpha, double beta) {
        const double a2 = alpha * alpha;
        return addProfile(x, y, alpha * 30 + 2, [&](double r2) { return peak * std::pow(1 + r2 / a2, -beta); });
    }

    // A star far from focus: a uniformly lit disc of the given radius, with a dark hole of radius
    // `hole` in its middle (the donut of a telescope with a central obstruction) when hole > 0.
    StarFrame& addDisc(double x, double y, double level, double radius, double hole = 0) {
        const double outer2 = radius * radius;
        const double inner2 = hole * hole;
        return addProfile(x, y, radius + 2, [&](double r2) { return r2 <= outer2 && r2 >= inner2 ? level : 0.0; });
    }

    // A star seen through a focuser: the annulus of the light cone's cross-section (outer radius
    // `radius`, the obstruction's shadow `hole` x radius) holding `flux` in all, blurred by seeing
    // of the given sigma. Near focus the annulus shrinks to a point and the seeing disc remains.
    StarFrame& addDefocusedStar(double x, double y, double flux, double radius, double hole, double seeing) {
        const int reach = int(std::ceil(radius + 4 * seeing + 2));
        const int side = 2 * reach + 1;
        const int x0 = int(std::round(x)) - reach;
        const int y0 = int(std::round(y)) - reach;
        std::vector<double> cone(size_t(side) * size_t(side), 0.0);
        const double outer2 = radius * radius;
        const double inner2 = hole * hole * outer2;
        double sum = 0;
        for (int py = 0; py < side; ++py) {
            for (int px = 0; px < side; ++px) {
                int lit = 0;
                for (int j = 0; j < 8; ++j) {
                    for (int i = 0; i < 8; ++i) {
                        const double dx = x0 + px - 0.4375 + 0.125 * i - x;
                        const double dy = y0 + py - 0.4375 + 0.125 * j - y;
                        const double r2 = dx * dx + dy * dy;
                        if (r2 <= outer2 && r2 >= inner2) ++lit;
                    }
                }
                cone[size_t(py) * size_t(side) + size_t(px)] = lit;
                sum += lit;
            }
        }
        // A cone narrower than the samples lands on the nearest pixel.
        if (sum == 0) {
            cone[size_t(reach) * size_t(side) + size_t(reach)] = 1;
            sum = 1;
        }
        for (double& v : cone)
            v *= flux / sum;
        blur(cone, side, seeing);
        for (int py = 0; py < side; ++py) {
            for (int px = 0; px < side; ++px) {
                if (x0 + px < 0 || y0 + py < 0 || x0 + px >= _width || y0 + py >= _height) continue;
                at(x0 + px, y0 + py) += cone[size_t(py) * size_t(side) + size_t(px)];
            }
        }
        return *this;
    }

    StarFrame& addHotPixel(int x, int y, double value) {
        at(x, y) = value;
        return *this;
    }

    // A bright line through (x, y) at the angle (degrees, x right, y down) shifted sideways along
    // its normal (-sin, cos) by `offset`, with a Gaussian cross-section of the given sigma, fading
    // to half its amplitude `halfLength` pixels from the star.
    StarFrame& addSpike(double x, double y, double degrees, double offset, double amplitude, double width,
                        double halfLength = 1e9) {
        const double c = std::cos(degrees * M_PI / 180);
        const double s = std::sin(degrees * M_PI / 180);
        const double ox = x - offset * s;
        const double oy = y + offset * c;
        for (int py = 0; py < _height; ++py) {
            for (int px = 0; px < _width; ++px) {
                const double along = (px - ox) * c + (py - oy) * s;
                const double across = -(px - ox) * s + (py - oy) * c;
                if (std::abs(across) > 6 * width + 2) continue;
                const double fade = 1 / (1 + std::abs(along) / halfLength);
                at(px, py) += amplitude * fade * std::exp(-across * across / (2 * width * width));
            }
        }
        return *this;
    }

    // Gaussian read noise of the given sigma on every pixel.
    StarFrame& addNoise(double sigma, quint32 seed) {
        QRandomGenerator random(seed);
        for (double& v : _values)
            v += normalNoise(random, sigma);
        return *this;
    }

    // The same read noise drawn from one shared table of normal draws, each row from a place the
    // seed picks: much cheaper, for the long runs of frames of a live view.
    StarFrame& addTableNoise(double sigma, quint32 seed) {
        static const std::vector<double> table = [] {
            QRandomGenerator random(77);
            std::vector<double> draws(size_t(1) << 16);
            for (double& v : draws)
                v = normalNoise(random, 1);
            return draws;
        }();
        QRandomGenerator random(seed);
        const size_t mask = table.size() - 1;
        for (int y = 0; y < _height; ++y) {
            size_t index = random.bounded(quint32(table.size()));
            const size_t stride = 1 + 2 * size_t(random.bounded(4000u));
            double* row = _values.data() + size_t(y) * size_t(_width);
            for (int x = 0; x < _width; ++x) {
                row[x] += sigma * table[index];
                index = (index + stride) & mask;
            }
        }
        return *this;
    }

    double& at(int x, int y) { return _values[size_t(y) * size_t(_width) + size_t(x)]; }

    // The flux-weighted mean distance from (x, y) of all light above the background, before noise,
    // rounding and clipping: the half-flux radius of what was added.
    double meanRadiusAbout(double x, double y, double background) const {
        double flux = 0;
        double moment = 0;
        for (int py = 0; py < _height; ++py) {
            for (int px = 0; px < _width; ++px) {
                const double excess = _values[size_t(py) * size_t(_width) + size_t(px)] - background;
                flux += excess;
                moment += excess * std::hypot(px - x, py - y);
            }
        }
        return moment / flux;
    }

    // The 8-bit values, rounded and clipped.
    std::vector<double> pixels() const {
        std::vector<double> out(_values.size());
        std::transform(_values.begin(), _values.end(), out.begin(),
                       [](double v) { return std::clamp(std::round(v), 0.0, 255.0); });
        return out;
    }

    // The 8-bit values as a gray JPEG, as a live view sends them.
    QByteArray jpeg(int quality = 90) const {
        QImage image(_width, _height, QImage::Format_Grayscale8);
        for (int y = 0; y < _height; ++y) {
            const double* values = _values.data() + size_t(y) * size_t(_width);
            uchar* line = image.scanLine(y);
            for (int x = 0; x < _width; ++x) {
                const double v = values[x] + 0.5; // rounded and clipped to 8 bits, as pixels() does
                line[x] = v <= 0 ? 0 : v >= 255 ? 255 : uchar(v);
            }
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", quality);
        return bytes;
    }

    // The frame as a crop of its own size.
    FocusCrop crop(double scale = 1) const {
        return FocusCrop(pixels(), _width, _height, 0, 0, _width, _height, scale);
    }

private:
    // A separable Gaussian blur of a square patch, its edges taken as dark.
    static void blur(std::vector<double>& patch, int side, double sigma) {
        if (sigma <= 0) return;
        const int taps = int(std::ceil(4 * sigma));
        std::vector<double> kernel(size_t(2 * taps + 1));
        double total = 0;
        for (int k = -taps; k <= taps; ++k)
            total += kernel[size_t(k + taps)] = std::exp(-k * k / (2 * sigma * sigma));
        for (double& k : kernel)
            k /= total;
        std::vector<double> pass(patch.size(), 0.0);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                for (int k = -taps; k <= taps; ++k)
                    if (x + k >= 0 && x + k < side)
                        pass[size_t(y) * size_t(side) + size_t(x)] +=
                            kernel[size_t(k + taps)] * patch[size_t(y) * size_t(side) + size_t(x + k)];
        std::fill(patch.begin(), patch.end(), 0.0);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                for (int k = -taps; k <= taps; ++k)
                    if (y + k >= 0 && y + k < side)
                        patch[size_t(y) * size_t(side) + size_t(x)] +=
                            kernel[size_t(k + taps)] * pass[size_t(y + k) * size_t(side) + size_t(x)];
    }

    // Adds a radial profile, averaged over 4 x 4 points of every pixel as a sensor integrates it.
    template <typename Profile> StarFrame& addProfile(double x, double y, double reach, Profile&& profile) {
        const int x0 = std::max(0, int(std::floor(x - reach)));
        const int x1 = std::min(_width - 1, int(std::ceil(x + reach)));
        const int y0 = std::max(0, int(std::floor(y - reach)));
        const int y1 = std::min(_height - 1, int(std::ceil(y + reach)));
        for (int py = y0; py <= y1; ++py) {
            for (int px = x0; px <= x1; ++px) {
                double sum = 0;
                for (int j = 0; j < 4; ++j) {
                    for (int i = 0; i < 4; ++i) {
                        const double dx = px - 0.375 + 0.25 * i - x;
                        const double dy = py - 0.375 + 0.25 * j - y;
                        sum += profile(dx * dx + dy * dy);
                    }
                }
                at(px, py) += sum / 16;
            }
        }
        return *this;
    }

    int _width;
    int _height;
    std::vector<double> _values;
};

// A star seen through a Bahtinov mask: the star, two outer spikes crossing at it `maskDegrees` to
// each side of the central spike's angle, and the central spike shifted sideways by `offset`.
struct BahtinovPattern {
    int size = 200;
    double starX = 100.3;
    double starY = 99.6;
    double central = 30;     // degrees
    double maskDegrees = 25; // the outer spikes at central -+ this
    double offset = 0;       // sideways shift of the central spike along its normal (pixels)
    double background = 20;
    double noise = 3;
    double amplitude = 40;
    double spikeWidth = 1.3;
    double starPeak = 230;
    double starSigma = 2.5;
    quint32 seed = 9;

    StarFrame frame() const { return frame(size, size); }
    // The pattern on a frame of another size, the star where starX and starY put it.
    StarFrame frame(int width, int height) const {
        StarFrame frame(width, height, background);
        frame.addGaussian(starX, starY, starPeak, starSigma);
        frame.addSpike(starX, starY, central - maskDegrees, 0, amplitude, spikeWidth, size);
        frame.addSpike(starX, starY, central + maskDegrees, 0, amplitude, spikeWidth, size);
        frame.addSpike(starX, starY, central, offset, amplitude, spikeWidth, size);
        if (noise > 0) frame.addNoise(noise, seed);
        return frame;
    }
    FocusCrop crop() const { return frame().crop(); }
};

// A Moon as a camera sees it: a disc whose lit part ends at the terminator, the half ellipse
// through the cusps, so that the lit area is the illuminated fraction of the disc. Pixels are
// integrated over 4 x 4 points, with read noise, as 8-bit luma. The right answer is the disc's
// centre and radius as given.
struct SyntheticMoon {
    int width = 640;
    int height = 480;
    double cx = 320;
    double cy = 240;
    double radius = 100;
    double fraction = 1; // illuminated fraction 0..1
    double angle = 0;    // image angle (radians, x right, y down) from the centre to the bright limb
    double lit = 210;
    double earthshine = 16; // the dark side
    double sky = 10;
    double noise = 3;
    quint32 seed = 1;

    // Whether a point (in radii from the centre) lies on the lit part of the disc: towards the Sun
    // from the terminator, whose distance from the centre line is (1 - 2 fraction) of the half
    // chord there.
    bool isLit(double u, double v) const {
        const double r2 = u * u + v * v;
        if (r2 > 1) return false;
        const double along = u * std::cos(angle) + v * std::sin(angle);
        const double across = -u * std::sin(angle) + v * std::cos(angle);
        return along >= (1 - 2 * std::clamp(fraction, 0.0, 1.0)) * std::sqrt(std::max(0.0, 1 - across * across));
    }

    std::vector<quint8> luma() const {
        QRandomGenerator random(seed);
        std::vector<quint8> out(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                double sum = 0;
                for (int j = 0; j < 4; ++j) {
                    for (int i = 0; i < 4; ++i) {
                        const double u = (x - 0.375 + 0.25 * i - cx) / radius;
                        const double v = (y - 0.375 + 0.25 * j - cy) / radius;
                        sum += u * u + v * v > 1 ? sky : isLit(u, v) ? lit : earthshine;
                    }
                }
                const double value = sum / 16 + normalNoise(random, noise);
                out[size_t(y) * size_t(width) + size_t(x)] = quint8(std::clamp(std::round(value), 0.0, 255.0));
            }
        }
        return out;
    }
};

} // namespace synthetic_sky
