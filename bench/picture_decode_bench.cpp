#include "focus/focus_crop.h"
#include "platform/incoming_image_decode.h"

#include "../tests/support/lying_pictures.h"

#include <benchmark/benchmark.h>

namespace {

// One lying picture refused by a use, as the decoder meets it on a worker.
void refuseLie(benchmark::State& bench, int index) {
    const lying_pictures::Lie lie = lying_pictures::lies().at(size_t(index));
    bench.SetLabel(lie.name);
    for (auto _ : bench) {
        const IncomingImage decoded = IncomingImageDecode::decode(lie.bytes, kLiveViewPictures);
        if (decoded.outcome != IncomingImageOutcome::refused) bench.SkipWithError("the lie was not refused");
        benchmark::DoNotOptimize(decoded.image);
    }
}

} // namespace

// Each lying picture of the tests' table refused by the live view: a refusal is read from the
// header alone. Goal: under 1 ms each (a 65535 x 512 GIF decoded as it claimed took 1.2 to 1.8 s
// and 128 MiB; a baseline 16384 x 8192 JPEG of three one-component scans held 390 MiB, and a
// progressive 8192 x 8192 one of 100 scans took 3.3 s and 130 MiB).
static void BM_LyingPictureRefused(benchmark::State& bench) {
    refuseLie(bench, int(bench.range(0)));
}
BENCHMARK(BM_LyingPictureRefused)->DenseRange(0, int(lying_pictures::lies().size()) - 1)->Unit(benchmark::kMicrosecond);

// The costliest JPEG of several scans a use still decodes: 2048 x 2048 gray in 64 scans over all
// its blocks, the decoding work's bound. Goal: well under a second.
static void BM_JpegOfScansAtTheWorkBound(benchmark::State& bench) {
    const QByteArray frame = lying_pictures::jpegOfRefinements(QSize(2048, 2048), 64);
    for (auto _ : bench) {
        const IncomingImage decoded =
            IncomingImageDecode::decode(frame, kLiveViewPictures, IncomingImageDecode::within(QSize(640, 480)));
        if (!decoded.ok()) bench.SkipWithError("the picture did not decode");
        benchmark::DoNotOptimize(decoded.image);
    }
}
BENCHMARK(BM_JpegOfScansAtTheWorkBound)->Unit(benchmark::kMillisecond);

// A 6000 x 4000 live frame decoded for a 636 x 476 display, and whole for comparison. Goal: the
// display's decoding well under a tenth of the whole one's.
static void BM_LargeFrameAtTheDisplaysSize(benchmark::State& bench) {
    const bool whole = bench.range(0) != 0;
    const QByteArray frame = lying_pictures::encoded(QSize(6000, 4000), "JPEG");
    const QSize display(636, 476);
    const IncomingImagePlan plan = whole ? IncomingImagePlan() : [display](QSize) {
        return std::optional<IncomingImageShape>({QRect(), display});
    };
    bench.SetLabel(whole ? "whole" : "at 636 x 476");
    for (auto _ : bench) {
        const IncomingImage decoded = IncomingImageDecode::decode(frame, kLiveViewPictures, plan);
        if (!decoded.ok()) bench.SkipWithError("the frame did not decode");
        benchmark::DoNotOptimize(decoded.image);
    }
}
BENCHMARK(BM_LargeFrameAtTheDisplaysSize)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A focus frame whose GIF header claims a 2 x 2 image on an 8000 x 512 screen: the crop is planned
// from the screen, reduced to 640 x 41. Goal: under 50 ms (the whole screen became the crop before,
// 4.1 s and 540 MB at 65535 x 512).
static void BM_FocusFrameOnAWideGifScreen(benchmark::State& bench) {
    const QByteArray frame = lying_pictures::gif(QSize(8000, 512));
    for (auto _ : bench) {
        const FocusCropResult cut = FocusCrop::fromJpeg(frame, std::nullopt, std::nullopt);
        if (!cut.crop) bench.SkipWithError("no crop");
        benchmark::DoNotOptimize(cut.crop);
    }
}
BENCHMARK(BM_FocusFrameOnAWideGifScreen)->Unit(benchmark::kMillisecond);
