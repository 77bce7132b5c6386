#pragma once

#include "focus/focus_crop.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <vector>

// Synthetic sensor frames whose right answers are known: Gaussian and Moffat stars integrated over
// each pixel, a sky with Gaussian read noise, hot pixels, and Bahtinov-mask spike patterns. Values
// are rounded and clipped to 8 bits as a camera delivers them.
namespace synthetic_sky {

// One draw of a normal distribution of the given sigma (Box-Muller).
inline double normalNoise(QRandomGenerator& random, double sigma) {
    const double u = random.generateDouble();
    const double v = random.generateDouble();
    return sigma * std::sqrt(-2 * std::log(1 - u)) * std::cos(2 * M_PI * v);
}

// The flux-weighted mean radius of a circular Gaussian.
inline double gaussianHfr(double sigma) { return sigma * std::sqrt(M_PI / 2); }
inline double gaussianFwhm(double sigma) { return 2 * std::sqrt(2 * std::log(2.0)) * sigma; }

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

class StarFrame {
public:
    StarFrame(int width, int height, double background = 20) : _width(width), _height(height),
        _values(size_t(width) * size_t(height), background) {}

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
        for (double& v : _values) v += normalNoise(random, sigma);
        return *this;
    }

    double& at(int x, int y) { return _values[size_t(y) * size_t(_width) + size_t(x)]; }

    // The 8-bit values, rounded and clipped.
    std::vector<double> pixels() const {
        std::vector<double> out(_values.size());
        std::transform(_values.begin(), _values.end(), out.begin(),
                       [](double v) { return std::clamp(std::round(v), 0.0, 255.0); });
        return out;
    }

    // The frame as a crop of its own size.
    FocusCrop crop(double scale = 1) const { return FocusCrop(pixels(), _width, _height, 0, 0, _width, _height, scale); }

private:
    // Adds a radial profile, averaged over 4 x 4 points of every pixel as a sensor integrates it.
    template <typename Profile>
    StarFrame& addProfile(double x, double y, double reach, Profile&& profile) {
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
    double central = 30;      // degrees
    double maskDegrees = 25;  // the outer spikes at central -+ this
    double offset = 0;        // sideways shift of the central spike along its normal (pixels)
    double background = 20;
    double noise = 3;
    double amplitude = 40;
    double spikeWidth = 1.3;
    double starPeak = 230;
    double starSigma = 2.5;
    quint32 seed = 9;

    StarFrame frame() const {
        StarFrame frame(size, size, background);
        frame.addGaussian(starX, starY, starPeak, starSigma);
        frame.addSpike(starX, starY, central - maskDegrees, 0, amplitude, spikeWidth, size);
        frame.addSpike(starX, starY, central + maskDegrees, 0, amplitude, spikeWidth, size);
        frame.addSpike(starX, starY, central, offset, amplitude, spikeWidth, size);
        if (noise > 0) frame.addNoise(noise, seed);
        return frame;
    }
    FocusCrop crop() const { return frame().crop(); }
};

} // namespace synthetic_sky
