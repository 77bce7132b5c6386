/*
 * Sums sky, noise and stars in one buffer of doubles and rounds and clips only in the copy bytes()
 * makes, so overlapping stars add up in full and more can be added after a read.
 */
#pragma once

#include <QByteArray>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>

// Synthetic 8-bit guider frames: a noisy sky background with Gaussian stars added on top.
class SyntheticFrame {
public:
    SyntheticFrame(int width, int height, int background = 20, int noise = 0, quint32 seed = 1)
        : _width(width), _height(height), _pixels(std::vector<double>(size_t(width) * height, background)) {
        if (noise > 0) {
            QRandomGenerator random(seed);
            // Uniform whole steps from -noise to +noise: noise 3 draws 0..6, less 3. The same seed
            // repeats the same frame.
            for (double& v : _pixels) v += random.bounded(2 * noise + 1) - noise;
        }
    }

    void addStar(double x, double y, double peak, double sigma = 1.5) {
        // At five sigma the star has fallen to about 4e-6 of its peak; sigma 1.5 gives 8 pixels.
        const int reach = int(std::ceil(sigma * 5));
        for (int py = std::max(0, int(y) - reach); py <= std::min(_height - 1, int(y) + reach); ++py) {
            for (int px = std::max(0, int(x) - reach); px <= std::min(_width - 1, int(x) + reach); ++px) {
                const double r2 = (px - x) * (px - x) + (py - y) * (py - y);
                at(px, py) += peak * std::exp(-r2 / (2 * sigma * sigma));
            }
        }
    }

    double& at(int x, int y) { return _pixels[size_t(y) * _width + x]; }

    QByteArray bytes() const {
        QByteArray out(qsizetype(_pixels.size()), '\0');
        // The long bounds match lround's result, as std::clamp needs a single type.
        for (size_t i = 0; i < _pixels.size(); ++i) out[qsizetype(i)] = char(std::clamp(std::lround(_pixels[i]), 0L, 255L));
        return out;
    }

    int width() const { return _width; }
    int height() const { return _height; }

private:
    int _width;
    int _height;
    std::vector<double> _pixels;
};
