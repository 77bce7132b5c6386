#include "platform/debug_log.h"
#include "device/vantrel_frame.h"
#include "device/vantrel_link.h"

#include "../tests/support/steady_link_status.h"

#include <QObject>

#include <benchmark/benchmark.h>

#include <random>

namespace {

// A channel whose writes vanish; the queue benchmark never lets the runner get past its pause.
class NullChannel : public ByteChannel {
public:
    void add(const QByteArray&) override {}
    QCoro::Task<void> flush() override { co_return; }
    void close() override {}
    void destroy() override {}
    void listen(DataHandler, ErrorHandler, DoneHandler) override {}
};

// A stream of frames cut into chunks of random size, as a socket hands them over.
QList<QByteArray> chunkedStream(int code, qsizetype payloadSize, int frames, int maxChunk) {
    QByteArray payload(payloadSize, '\0');
    for (qsizetype i = 0; i < payloadSize; ++i) payload[i] = char(i * 13);
    QByteArray stream;
    for (int i = 0; i < frames; ++i) stream += VantrelFrame::createHeader(code, quint32(payloadSize)) + payload;
    std::mt19937 random(42);
    std::uniform_int_distribution<int> size(1, maxChunk);
    QList<QByteArray> chunks;
    for (qsizetype at = 0; at < stream.size();) {
        const qsizetype n = qMin<qsizetype>(size(random), stream.size() - at);
        chunks << stream.mid(at, n);
        at += n;
    }
    return chunks;
}

void decodeFrames(benchmark::State& bench, qsizetype payloadSize, int framesPerPass, int maxChunk) {
    resetDebugLogForTests();
    QObject lifetime;
    SteadyLinkStatus status(std::make_shared<NullChannel>());
    VantrelLink link(&lifetime, status);
    qint64 decoded = 0;
    qint64 payloadBytes = 0;
    // Code 1 is quiet, as the guider frames are; the 3 MB case uses it too, to measure decoding alone.
    link.dispatcher().setHandler(VantrelCommands::GET_IMAGE, [&](const QByteArray& payload) {
        ++decoded;
        payloadBytes += payload.size();
        benchmark::DoNotOptimize(payload.constData());
    });
    const QList<QByteArray> chunks = chunkedStream(1, payloadSize, framesPerPass, maxChunk);
    for (const QByteArray& chunk : chunks) link.receiver().onData(chunk); // reach the steady-state size
    const qint64 movedBefore = link.receiver().buffer().movedBytes();
    const int growthsBefore = link.receiver().buffer().growths();
    const qint64 decodedBefore = decoded;
    for (auto _ : bench) {
        for (const QByteArray& chunk : chunks) link.receiver().onData(chunk);
    }
    const double frames = double(decoded - decodedBefore);
    bench.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    // One copy out of the buffer per payload; compaction adds the rest.
    bench.counters["copied/frame"] =
        (double(payloadSize) * frames + double(link.receiver().buffer().movedBytes() - movedBefore)) / frames;
    bench.counters["moved/frame"] = double(link.receiver().buffer().movedBytes() - movedBefore) / frames;
    bench.counters["growths"] = link.receiver().buffer().growths() - growthsBefore;
    bench.SetBytesProcessed(qint64(frames) * (payloadSize + VantrelFrame::kHeaderSize));
}

} // namespace

// 640 x 480 guider frames (307,208 bytes on the wire) in chunks of 1 byte to 64 KiB.
static void BM_DecodeGuiderFrames(benchmark::State& bench) { decodeFrames(bench, 640 * 480, 50, 65536); }
BENCHMARK(BM_DecodeGuiderFrames)->Unit(benchmark::kMillisecond);

static void BM_DecodeThreeMegabytePayload(benchmark::State& bench) { decodeFrames(bench, 3000000, 4, 65536); }
BENCHMARK(BM_DecodeThreeMegabytePayload)->Unit(benchmark::kMillisecond);

// Queueing one command and choosing the next with 100 to 200 queued: the runner's cost per command
// apart from the write itself.
static void BM_QueueCommandWithHundredQueued(benchmark::State& bench) {
    resetDebugLogForTests();
    QObject lifetime;
    SteadyLinkStatus status(std::make_shared<NullChannel>());
    VantrelLink link(&lifetime, status);
    VantrelCommandQueue& queue = link.queue();
    // The first goes out at once; the runner then pauses, so later entries stay queued.
    queue.queueCommand(VantrelCommands::GET_HW_STATUS);
    const VantrelCommands mix[] = {VantrelCommands::GET_SCOPE_PARAMS, VantrelCommands::GET_IMAGE,
                                   VantrelCommands::TRACKED_OBJECT, VantrelCommands::GET_SKY_CAM_FRAME};
    for (int i = 0; i < 100; ++i) queue.queueCommand(mix[i % 4]);
    int i = 0;
    for (auto _ : bench) {
        queue.queueCommand(mix[i++ % 4], QByteArray("payload"));
        benchmark::DoNotOptimize(queue.nextIndex());
        if (queue.size() == 200) { // back to 100, once every 100 commands
            bench.PauseTiming();
            queue.clear();
            for (int k = 0; k < 100; ++k) queue.queueCommand(mix[k % 4]);
            bench.ResumeTiming();
        }
    }
}
BENCHMARK(BM_QueueCommandWithHundredQueued);
