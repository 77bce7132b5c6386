// The half-flux radius beside SEP (Source Extractor as a library), the star measure astronomers'
// tools share: the same 640 x 480 crop, the application's whole reading against SEP's background,
// extraction of the crop's stars and flux radius of the brightest.

#include "focus/hfr_analyzer.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
// The C library's header declares no C linkage of its own.
extern "C" {
#include <sep.h>
}

#include <cmath>
#include <vector>

namespace sep_peer {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Sky 20 with Gaussian noise 2.5 in whole grey levels, a star of sigma `sigma` in the middle with
// fainter ones about and a few hot pixels, as a live view's pick box gives it.
std::vector<double> starCrop(double sigma) {
    std::vector<double> pixels(size_t(kWidth) * kHeight);
    QRandomGenerator random(7);
    struct Star {
        double x, y, peak, sigma;
    };
    const std::vector<Star> stars{{320.4, 239.7, 300 * 1.5 * 1.5 / (sigma * sigma), sigma},
                                  {120.2, 80.6, 12, 1.6},
                                  {520.8, 380.1, 10, 1.8},
                                  {500.3, 120.5, 8, 1.5}};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double u1 = std::max(1e-12, random.generateDouble()), u2 = random.generateDouble();
            double v = 20 + 2.5 * std::sqrt(-2 * std::log(u1)) * std::cos(2 * M_PI * u2);
            for (const Star& s : stars) {
                const double d2 = (x - s.x) * (x - s.x) + (y - s.y) * (y - s.y);
                if (d2 < 900 * s.sigma * s.sigma / 4) v += s.peak * std::exp(-d2 / (2 * s.sigma * s.sigma));
            }
            pixels[size_t(y) * kWidth + size_t(x)] = std::clamp(std::round(v), 0.0, 255.0);
        }
    for (const auto& [x, y] : {std::pair{60, 400}, std::pair{300, 30}, std::pair{610, 250}})
        pixels[size_t(y) * kWidth + size_t(x)] = 255;
    return pixels;
}

// SEP's reading of the brightest star: the background mesh, its subtraction, the extraction and the
// half-flux radius within six of its semi-major axes.
double sepHalfFluxRadius(const std::vector<float>& source) {
    std::vector<float> data = source;
    sep_image image{};
    image.data = data.data();
    image.dtype = SEP_TFLOAT;
    image.w = kWidth;
    image.h = kHeight;
    sep_bkg* background = nullptr;
    if (sep_background(&image, 64, 64, 3, 3, 0.0, &background) != 0) return 0;
    sep_bkg_subarray(background, data.data(), SEP_TFLOAT);
    image.noiseval = background->globalrms;
    image.noise_type = SEP_NOISE_STDDEV;
    sep_catalog* catalog = nullptr;
    double radius = 0;
    const float kernel[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
    if (sep_extract(&image, 1.5f, SEP_THRESH_REL, 5, kernel, 3, 3, SEP_FILTER_CONV, 32, 0.005, 1, 1.0, &catalog) == 0) {
        int brightest = -1;
        for (int i = 0; i < catalog->nobj; ++i)
            if (brightest < 0 || catalog->flux[i] > catalog->flux[brightest]) brightest = i;
        if (brightest >= 0) {
            const double fraction = 0.5;
            short flag = 0;
            sep_flux_radius(&image, catalog->x[brightest], catalog->y[brightest], 6.0 * catalog->a[brightest], 0, 5, 0,
                            nullptr, &fraction, 1, &radius, &flag);
        }
        sep_catalog_free(catalog);
    }
    sep_bkg_free(background);
    return radius;
}

// Times `repeat` runs of each side per iteration: the iteration's time is the application's, and
// the counters hold both sides' microseconds a reading and the application's share of SEP's cost.
void hfrAgainstSep(benchmark::State& state, double sigma) {
    const std::vector<double> pixels = starCrop(sigma);
    const FocusCrop crop(pixels, kWidth, kHeight, 0, 0, kWidth, kHeight, 1);
    const std::vector<float> floats(pixels.begin(), pixels.end());
    constexpr int repeat = 10;
    double oursNs = 0, sepNs = 0;
    double oursHfr = 0, sepHfr = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < repeat; ++i) {
            FocusReading reading = HfrAnalyzer::analyze(crop);
            benchmark::DoNotOptimize(reading);
            oursHfr = reading.isValid() ? reading.value() : 0;
        }
        const qint64 ours = timer.nsecsElapsed();
        timer.restart();
        for (int i = 0; i < repeat; ++i) {
            sepHfr = sepHalfFluxRadius(floats);
            benchmark::DoNotOptimize(sepHfr);
        }
        const qint64 theirs = timer.nsecsElapsed();
        oursNs += double(ours);
        sepNs += double(theirs);
        state.SetIterationTime(double(ours) / repeat * 1e-9);
    }
    const double readings = double(state.iterations()) * repeat;
    state.counters["korvo_us"] = oursNs / readings / 1e3;
    state.counters["sep_us"] = sepNs / readings / 1e3;
    state.counters["ratio"] = sepNs > 0 ? oursNs / sepNs : 0.0;
    state.counters["korvo_hfr"] = oursHfr;
    state.counters["sep_hfr"] = sepHfr;
}

} // namespace sep_peer

using sep_peer::hfrAgainstSep;

// A focused star (sigma 1.5), one a little out (sigma 3) and one far out (sigma 6).
BENCHMARK_CAPTURE(hfrAgainstSep, Crop640x480Focused, 1.5)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(hfrAgainstSep, Crop640x480Blurred, 3.0)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(hfrAgainstSep, Crop640x480FarOut, 6.0)->UseManualTime()->Unit(benchmark::kMicrosecond);
