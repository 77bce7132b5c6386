/*
 * Scores how steep the brightness edges of a crop are. Sparse samples give the sky level and the
 * peak, all pixels above a threshold between them give the target's mean brightness, and the
 * squared gradients that clear the noise gate are summed and divided by that brightness squared.
 */
#include "focus/sharpness_analyzer.h"

#include <algorithm>
#include <cmath>

// The weights sum to zero, so flat areas and even slopes cancel out. Their squares sum to 36, so
// noise of sigma s gives responses of sigma 6s, whose mean size is 6s / sqrt(pi / 2): a mean of
// 9.6 reads as about 2.
double SharpnessAnalyzer::estimateNoise(const FocusCrop& crop) {
    const int w = crop.width();
    const int h = crop.height();
    if (w < 3 || h < 3) return 0.5;
    double sum = 0;
    for (int y = 1; y <= h - 2; ++y) {
        for (int x = 1; x <= w - 2; ++x) {
            const double response = crop.at(x - 1, y - 1) - 2 * crop.at(x, y - 1) + crop.at(x + 1, y - 1) -
                                    2 * crop.at(x - 1, y) + 4 * crop.at(x, y) - 2 * crop.at(x + 1, y) +
                                    crop.at(x - 1, y + 1) - 2 * crop.at(x, y + 1) + crop.at(x + 1, y + 1);
            sum += std::abs(response);
        }
    }
    const double sigma = sum * std::sqrt(M_PI / 2) / (6.0 * (w - 2) * (h - 2));
    return std::max(0.5, sigma);
}

FocusReading SharpnessAnalyzer::analyze(const FocusCrop& crop) {
    const int w = crop.width();
    const int h = crop.height();
    if (w <= 7 || h <= 7) return FocusReading::failure(QStringLiteral("Pick box too small"));

    std::vector<double> samples = crop.sparseSamples();
    std::sort(samples.begin(), samples.end());
    // The 5th percentile stands for the sky, so a few dark pixels do not set it.
    const double low = samples[size_t(std::floor(0.05 * double(samples.size())))];
    const double high = samples.back();
    const QString noTarget = QStringLiteral("No bright target in pick box");
    if (high - low < 15) return FocusReading::failure(noTarget);

    // With low 20 and high 220, pixels above 70 count as target.
    const double threshold = low + 0.25 * (high - low);
    double excess = 0;
    qint64 count = 0;
    for (double v : crop.pixels()) {
        if (v <= threshold) continue;
        excess += v - low;
        ++count;
    }
    if (count == 0) return FocusReading::failure(noTarget);
    const double level = excess / double(count);

    // Squared to compare with g2 without a root: noise 2 gives 400, so gradients must exceed 20.
    const double gate = std::pow(10 * estimateNoise(crop), 2);
    double energy = 0;
    for (int y = 1; y <= h - 2; ++y) {
        for (int x = 1; x <= w - 2; ++x) {
            const double gx = (crop.at(x + 1, y - 1) + 2 * crop.at(x + 1, y) + crop.at(x + 1, y + 1)) -
                              (crop.at(x - 1, y - 1) + 2 * crop.at(x - 1, y) + crop.at(x - 1, y + 1));
            const double gy = (crop.at(x - 1, y + 1) + 2 * crop.at(x, y + 1) + crop.at(x + 1, y + 1)) -
                              (crop.at(x - 1, y - 1) + 2 * crop.at(x, y - 1) + crop.at(x + 1, y - 1));
            const double g2 = gx * gx + gy * gy;
            if (g2 > gate) energy += g2;
        }
    }
    // Doubling the brightness above low quadruples both energy and level squared, which cancels.
    // Level is never zero, as each counted pixel exceeds low by over a quarter of a range of at
    // least 15. The area includes the sky, so scores compare only between crops of equal size.
    const double score = energy * 1000 / (double(w - 2) * double(h - 2)) / (level * level);
    return SharpnessResult{score, high >= 250, crop.toVirtual(w / 2.0, h / 2.0)};
}
