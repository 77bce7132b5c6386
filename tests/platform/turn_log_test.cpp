#include "platform/turn_log.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

#include <ctime>

namespace {

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Holds the loop thread for this much processor time, however loaded the machine is.
void spinFor(double cpuMs) {
    const double until = threadCpuMs() + cpuMs;
    while (threadCpuMs() < until) {
    }
}

// Runs the loop until done, then a few more passes so the last turn closes.
void runUntil(const bool& done) {
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

} // namespace

// A long timer turn and a long queued call are each logged once with what ran in them; the short
// turns around them are not.
TEST(TurnLogTest, LogsTheLongTurnsWithTheirReceiverAndEventType) {
    QStringList lines;
    TurnLog log(20, [&](const QString& line) { lines.append(line); });
    QFile owner;
    QTimer timer(&owner);
    timer.setSingleShot(true);
    QBuffer queuedTo;
    bool done = false;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        spinFor(30);
        QMetaObject::invokeMethod(
            &queuedTo,
            [&] {
                spinFor(25);
                QTimer::singleShot(5, &owner, [&] { done = true; });
            },
            Qt::QueuedConnection);
    });
    timer.start(1);
    runUntil(done);

    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("QTimer in QFile/Timer"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("QBuffer/MetaCall"))) << lines[1].toStdString();
    for (const QString& line : lines) EXPECT_TRUE(line.startsWith(QStringLiteral("Turn log: a turn of "))) << line.toStdString();
}

// Many small dispatches that together make a long turn show as one line with their count, and a
// log below its threshold stays quiet.
TEST(TurnLogTest, SumsAlikeDispatchesOfOneTurn) {
    QStringList lines;
    QStringList quiet;
    TurnLog log(20, [&](const QString& line) { lines.append(line); });
    TurnLog high(1000, [&](const QString& line) { quiet.append(line); });
    QBuffer queuedTo;
    bool done = false;
    for (int i = 0; i < 6; ++i)
        QMetaObject::invokeMethod(&queuedTo, [] { spinFor(5); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(&queuedTo, [&] { QTimer::singleShot(5, &queuedTo, [&] { done = true; }); },
                              Qt::QueuedConnection);
    runUntil(done);

    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("QBuffer/MetaCall ×7 "))) << lines[0].toStdString();
    EXPECT_TRUE(quiet.isEmpty());
}
