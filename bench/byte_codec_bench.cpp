#include "platform/byte_codec.h"

#include <benchmark/benchmark.h>

// A guider frame: an 8-byte header (width, height as big-endian u16, a u32 sequence) and the gray
// pixels. The reader must take the pixels as a view, so one frame costs a few bounds checks.
static void BM_ReadGuiderFrame(benchmark::State& state) {
    QByteArray frame(307'208, '\x40');
    ByteWriter header;
    header.u16(640).u16(480).u32(7);
    frame.replace(0, 8, header.data());
    for (auto _ : state) {
        ByteReader r(frame);
        const quint16 width = r.u16();
        const quint16 height = r.u16();
        const quint32 sequence = r.u32();
        const QByteArrayView pixels = r.bytes(qsizetype(width) * height);
        benchmark::DoNotOptimize(sequence);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::DoNotOptimize(r.ok());
    }
}
BENCHMARK(BM_ReadGuiderFrame);

// Field-by-field reading over a whole frame, the worst case of a table-like payload.
static void BM_ReadFrameAsU16(benchmark::State& state) {
    const QByteArray frame(307'208, '\x40');
    for (auto _ : state) {
        ByteReader r(frame, Endian::Little);
        quint32 sum = 0;
        while (r.remaining() >= 2) sum += r.u16();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * frame.size());
}
BENCHMARK(BM_ReadFrameAsU16);
