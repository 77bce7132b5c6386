/*
 * Gives the fuzz targets a headless Qt process, a clock that moves only when told to, and a reader
 * that turns raw input into typed values. libFuzzer calls the initializer once before the first
 * input. A target that drives a client installs the clock and the socketless opener first, and
 * settles once the client is gone, so that timers and posted work do not spill into the next
 * input. The reader never runs past the end: it yields zeros or shorter arrays instead.
 */
#include "fuzz_support.h"

#include "device/vantrel_connection.h"
#include "platform/debug_log.h"
#include "platform/preferences.h"
#include "support/manual_clock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace fuzz {

namespace {

void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) std::fprintf(stderr, "Qt fatal: %s\n", qPrintable(message));
}

} // namespace

void initialize() {
    static bool done = false;
    if (done) return;
    done = true;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietMessages);
    // QGuiApplication keeps references to argc and argv, so they must outlive this call.
    static int argc = 1;
    static char name[] = "korvo-fuzz";
    static char* argv[] = {name, nullptr};
    // Painting and image decoding want a GUI application; nothing is ever shown.
    new QGuiApplication(argc, argv);
    // Nothing a target stores (the device id, preferences) reaches the user's own folders.
    QStandardPaths::setTestModeEnabled(true);
    static QTemporaryDir folder;
    Preferences::useFolderForTests(folder.path());
}

void runPostedEvents() {
    for (int round = 0; round < 8; ++round) {
        // Sampled before the wait, since a worker that ends during it may have posted results that
        // need another round.
        const bool workersBusy = QThreadPool::globalInstance()->activeThreadCount() > 0;
        QThreadPool::globalInstance()->waitForDone(1000);
        // processEvents called outside a running event loop leaves deleteLater objects alone, so
        // they are flushed explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A round that found nothing to do ends it; the rounds after it would find nothing either.
        const bool handled = QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents);
        if (!workersBusy && !handled) break;
    }
}

ManualClock& manualClock() {
    // Never deleted, so it outlasts whatever still holds it at exit; the static pointer keeps it
    // reachable for the leak check.
    static ManualClock* clock = &(new ManualClock())->install();
    return *clock;
}

void settle() {
    ManualClock& clock = manualClock();
    runPostedEvents();
    // Jumps from alarm to alarm: with alarms due in 200 and 5000 ms it advances 200, then 4800.
    // The step limit ends timers that rearm themselves, and an alarm over an hour ahead is left
    // pending.
    for (int step = 0; step < 64; ++step) {
        const std::optional<qint64> next = clock.msUntilNextAlarm();
        if (!next || *next > 3'600'000) break;
        clock.advance(*next);
        runPostedEvents();
    }
    // Each input starts on an empty debug log: what one logged neither changes how the next is
    // logged nor stays behind, so an input frees what it allocated and the leak check stays quiet.
    resetDebugLogForTests();
}

void openNoDeviceSockets() {
    static const bool installed = [] {
        VantrelConnection::setChannelOpenerForTests(
            [](QString, quint16, int) -> QCoro::Task<ByteChannelPtr> { co_return ByteChannelPtr(); });
        return true;
    }();
    (void)installed;
}

quint8 Input::u8() { return _at < _size ? quint8(_data[_at++]) : 0; }

quint16 Input::u16() {
    // Read in its own statement because the operands of | have no fixed order. Bytes 01 02 give
    // 258; a lone last 01 gives 256.
    const quint16 high = u8();
    return quint16(high << 8 | u8());
}

double Input::extremeDouble() {
    using limits = std::numeric_limits<double>;
    static const double table[] = {
        0.0, -0.0, 1e300, -1e300, limits::infinity(), -limits::infinity(), limits::quiet_NaN(), -limits::quiet_NaN(),
        limits::max(), -limits::max(), limits::min(), limits::denorm_min(), 24.0, -0.0001, 23.999999999999996, 360.0,
        -360.0, 90.0000001, -90.0000001, 180.0, -180.0, 1e17, -1e17, 9223372036854775808.0, -9223372036854775808.0,
        1e13, 5e18, 1e19, 2147483648.0, -2147483649.0, 4294967296.0, 86400.0 * 365 * 1e6, 0.5, -1.0, 1.0, 12.0,
    };
    constexpr quint8 count = sizeof table / sizeof table[0];
    const quint8 pick = u8();
    // Picks 0 to 35 take the table, so 12 gives 24.0; higher ones take eight raw bytes, and those
    // missing at the end stay zero.
    if (pick < count) return table[pick];
    const QByteArray raw = bytes(8);
    quint64 bits = 0;
    std::memcpy(&bits, raw.constData(), size_t(raw.size()));
    return std::bit_cast<double>(bits);
}

QByteArray Input::extremeNumberText() {
    static const char* const table[] = {
        "0", "-0", "1e300", "-1e300", "1e400", "-1e400", "1e-400", "24", "24.0000001", "-0.0001", "90.0000001",
        "-90.0000001", "360", "-180.0000001", "1e17", "9223372036854775807", "9223372036854775808",
        "-9223372036854775809", "18446744073709551616", "5e18", "1e13", "4.9e-324", "2147483648", "0.5", "-1", "12",
    };
    constexpr quint8 count = sizeof table / sizeof table[0];
    const quint8 pick = u8();
    if (pick < count) return table[pick];
    // Free bytes that need not form a number, so the JSON around them may not parse.
    return chunk();
}

QByteArray Input::bytes(qsizetype count) {
    const qsizetype take = std::min(count, remaining());
    // A negative size would make QByteArray look for a terminator the input need not have, hence
    // the clamp to 0.
    QByteArray out(_data + _at, std::max<qsizetype>(take, 0));
    _at += std::max<qsizetype>(take, 0);
    return out;
}

} // namespace fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::initialize();
    return 0;
}
