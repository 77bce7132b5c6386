#include "ssh/terminal_buffer.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QStringDecoder>

#include <benchmark/benchmark.h>

namespace {

// About 1 MB of what a busy shell prints: coloured listings, window-title commands, cursor
// moves, progress lines ended by carriage returns, CRLF line ends.
QByteArray escapeHeavyOutput() {
    QByteArray out;
    int line = 0;
    while (out.size() < 1'000'000) {
        out += "\x1b]0;pi@korvo: ~/korvo\x07";
        out += "\x1b[01;34mphotos_" + QByteArray::number(line) + "\x1b[0m  \x1b[01;32mrun.sh\x1b[0m  ";
        out += "\x1b[38;5;208mguider.log\x1b[0m\r\n";
        out += "progress " + QByteArray::number(line % 100) + "%\r\x1b[K";
        out += "\x1b[?2004h\x1b[01;32mpi@korvo\x1b[00m:\x1b[01;34m~\x1b[00m$ \x1b[?2004l\r\n";
        ++line;
    }
    return out;
}

// Chunks as a socket delivers them: cut without regard to sequences or characters.
QByteArrayList chunked(const QByteArray& data, qsizetype size) {
    QByteArrayList chunks;
    for (qsizetype at = 0; at < data.size(); at += size) chunks.push_back(data.mid(at, size));
    return chunks;
}

} // namespace

// What the event loop does per shell chunk: decode, strip, append, cut the buffer back.
// Goal: over 100 MB/s.
static void BM_ShellOutputIntoTerminalBuffer(benchmark::State& state) {
    const QByteArray data = escapeHeavyOutput();
    const QByteArrayList chunks = chunked(data, 4093);
    for (auto _ : state) {
        TerminalBuffer buffer;
        QStringDecoder decoder(QStringConverter::Utf8);
        for (const QByteArray& chunk : chunks) {
            const QString text = decoder.decode(chunk);
            if (buffer.writeShellOutput(text)) buffer.trim();
        }
        benchmark::DoNotOptimize(buffer.text().size());
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_ShellOutputIntoTerminalBuffer)->Unit(benchmark::kMillisecond);
