#include "platform/debug_log.h"
#include "device/vantrel_frame.h"
#include "device/vantrel_link.h"
#include "device/grayscale_image_provider.h"
#include "platform/byte_codec.h"
#include "platform/io_byte_channel.h"

#include "../tests/support/steady_link_status.h"

#include <QObject>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <benchmark/benchmark.h>

#include "bench_child.h"
#include "null_channel.h"
#include "turn_probe.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <random>

namespace {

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

// Runs the event loop until the task ends (or ten seconds pass) and gives its result.
template <typename T>
std::optional<T> runToEnd(QCoro::Task<T> task) {
    auto result = std::make_shared<std::optional<T>>();
    auto done = std::make_shared<bool>(false);
    [](QCoro::Task<T> running, std::shared_ptr<std::optional<T>> out, std::shared_ptr<bool> finished) -> QCoro::Task<> {
        try {
            out->emplace(co_await std::move(running));
        } catch (...) {
        }
        *finished = true;
    }(std::move(task), result, done);
    QElapsedTimer waited;
    waited.start();
    while (!*done && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return *result;
}

// A guider frame's payload: width and height (big-endian u16), a u32 sequence, the gray pixels.
QByteArray guiderPayload(int width, int height, quint32 sequence) {
    ByteWriter header;
    header.u16(quint16(width)).u16(quint16(height)).u32(sequence);
    QByteArray payload = header.data();
    payload.resize(8 + qsizetype(width) * height);
    for (qsizetype i = 8; i < payload.size(); ++i) payload[i] = char((i * 7) & 0x3f);
    return payload;
}

// What the guider view does with a frame: an image provider over its pixels, converted on a worker.
QCoro::Task<> showGuiderFrame(GrayscaleImageProvider provider, std::shared_ptr<int> shown) {
    const QImage image = co_await provider.load();
    benchmark::DoNotOptimize(image.constBits());
    ++*shown;
}

// A server on 127.0.0.1 that sends 640 x 480 guider frames as fast as the socket takes them, and
// one connection's pass over them: the real channel, receiver and dispatcher decode them, and each
// frame is shown through an image provider.
class GuiderLoopback {
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;
    static constexpr int kFrames = 40;

    GuiderLoopback() {
        resetDebugLogForTests();
        for (int i = 0; i < kFrames; ++i) {
            const QByteArray payload = guiderPayload(kWidth, kHeight, quint32(i));
            _frameBytes << VantrelFrame::createHeader(vantrelCode(VantrelCommands::GET_IMAGE), quint32(payload.size())) +
                               payload;
        }
        _listening = _server.listen(QHostAddress::LocalHost, 0);
        // The server sends the next frame once the socket has taken the last, as a device streams them.
        QObject::connect(&_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* peer = _server.nextPendingConnection()) {
                auto next = std::make_shared<int>(0);
                auto sendNext = [peer, next, this] {
                    if (peer->bytesToWrite() == 0 && *next < _frameBytes.size()) peer->write(_frameBytes.at((*next)++));
                };
                QObject::connect(peer, &QTcpSocket::bytesWritten, peer, sendNext);
                sendNext();
            }
        });
    }

    bool listening() const { return _listening; }

    // One connection's frames; the frames shown, or none when the connection failed.
    std::optional<int> pass() {
        auto shown = std::make_shared<int>(0);
        auto handler = [shown](const QByteArray& payload) {
            ByteReader reader(payload);
            const int width = reader.u16();
            const int height = reader.u16();
            (void)reader.u32();
            showGuiderFrame(GrayscaleImageProvider(payload.sliced(8), width, height), shown);
        };
        std::optional<std::shared_ptr<IoByteChannel>> channel =
            runToEnd(IoByteChannel::connectTo(QStringLiteral("127.0.0.1"), _server.serverPort(), std::chrono::seconds(5)));
        if (!channel) return std::nullopt;
        QObject lifetime;
        SteadyLinkStatus status(*channel);
        VantrelLink link(&lifetime, status);
        link.dispatcher().setHandler(VantrelCommands::GET_IMAGE, handler);
        (*channel)->listen([&link](const QByteArray& chunk) { link.receiver().onData(chunk); }, nullptr, nullptr);
        QElapsedTimer waited;
        waited.start();
        while (*shown < kFrames && waited.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        (*channel)->destroy();
        for (QTcpSocket* peer : _server.findChildren<QTcpSocket*>()) peer->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return *shown;
    }

private:
    QList<QByteArray> _frameBytes;
    QTcpServer _server;
    bool _listening = false;
};

// A fresh process's first connection under the turn probe: prints its longest turn, wall and
// processor time.
int guiderFramesTurnsChild() {
    GuiderLoopback loopback;
    if (!loopback.listening()) return 1;
    TurnProbe probe;
    probe.start();
    const std::optional<int> shown = loopback.pass();
    probe.stop();
    if (!shown) return 1;
    std::printf("%.3f %.3f\n", probe.longestWallMs(), probe.longestCpuMs());
    return 0;
}
const bool kGuiderFramesTurnsChild = registerBenchChild("guider-frames-turns", guiderFramesTurnsChild);

} // namespace

// A connection with guider frames arriving, 640 x 480 frames as fast as the socket takes them: the
// rate of frames decoded and shown. Without the turn probe, whose zero timer takes CPU from the
// workers and would slow the rate measured.
static void BM_GuiderFramesOverLoopback(benchmark::State& bench) {
    GuiderLoopback loopback;
    if (!loopback.listening()) {
        bench.SkipWithError("cannot listen on 127.0.0.1");
        return;
    }
    qint64 frames = 0;
    for (auto _ : bench) {
        const std::optional<int> shown = loopback.pass();
        if (!shown) {
            bench.SkipWithError("cannot connect to 127.0.0.1");
            return;
        }
        frames += *shown;
    }
    bench.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GuiderFramesOverLoopback)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same connection's longest event-loop turn, each iteration a fresh process's first
// connection. Goal: no turn over 16 ms ("longest_turn_cpu_ms" counts the loop thread's own work;
// "longest_turn_ms" adds the time a busy machine took the thread away).
static void BM_GuiderFramesOverLoopbackLongestTurn(benchmark::State& bench) {
    reportWorstTurnOfFreshProcesses(bench, "guider-frames-turns");
}
BENCHMARK(BM_GuiderFramesOverLoopbackLongestTurn)->Unit(benchmark::kMillisecond)->Iterations(5);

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
