/*
 * Checks the manual clock that the timing tests rely on, and timers and sleeps on top of it, with
 * a last test on the system clock. Advancing the manual clock steps from deadline to deadline,
 * running each due handler with the time set to its own deadline. Timers and coroutine sleeps
 * share one queue, ordered by deadline and then by start. A clock must be installed before a timer
 * is started, since the timer is armed on whichever clock is current.
 */
#include "platform/clock.h"
#include "platform/sleep.h"
#include "platform/timer.h"
#include "support/event_loop.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

namespace {

class ManualClockTest : public ::testing::Test {
protected:
    // Declared before owner and so destroyed after it: the timers that owner holds are gone before
    // the clock they run on.
    ManualClock clock;
    QObject owner;
    QStringList fired;

    void SetUp() override { clock.install(); }

    Timer* timerNamed(const QString& name) {
        auto* timer = new Timer(&owner);
        // This is the timer's first connection, and Qt calls slots in connection order, so the
        // name is recorded before any handler a test adds later.
        QObject::connect(timer, &Timer::timeout, &owner, [this, name] { fired << name; });
        return timer;
    }
};

TEST_F(ManualClockTest, FiresDueTimersInDeadlineOrderAndEqualDeadlinesInStartOrder) {
    timerNamed("c")->start(300);
    timerNamed("a1")->start(100);
    timerNamed("b")->start(200);
    timerNamed("a2")->start(100);
    timerNamed("late")->start(1000);

    clock.advance(99);
    EXPECT_TRUE(fired.isEmpty());
    clock.advance(201);
    EXPECT_EQ(fired, (QStringList{"a1", "a2", "b", "c"}));
    EXPECT_EQ(clock.armedAlarmCount(), 1);
    // The clock stands at 300 and the remaining timer is due at 1000, which leaves 700.
    EXPECT_EQ(clock.msUntilNextAlarm(), 700);
}

TEST_F(ManualClockTest, HandlersSeeTheDeadlineAsNowAndTheirNewTimersFireWithinTheSameAdvance) {
    const qint64 start = clock.monotonicMs();
    const qint64 startUtc = clock.nowUtcMicros();
    QList<qint64> seenAt;
    Timer* second = timerNamed("second");
    Timer* first = timerNamed("first");
    QObject::connect(first, &Timer::timeout, &owner, [&] {
        seenAt << clock.monotonicMs() - start;
        // A single-shot timer already counts as inactive while its handler runs, so the handler
        // can start it again.
        EXPECT_FALSE(first->isActive());
        second->start(50); // due at 150, inside this advance
        timerNamed("beyond")->start(500);
    });
    QObject::connect(second, &Timer::timeout, &owner, [&] { seenAt << clock.monotonicMs() - start; });
    first->start(100);

    clock.advance(200);
    EXPECT_EQ(fired, (QStringList{"first", "second"}));
    EXPECT_EQ(seenAt, (QList<qint64>{100, 150}));
    EXPECT_EQ(clock.monotonicMs() - start, 200);
    EXPECT_EQ(clock.nowUtcMicros() - startUtc, 200'000);
}

TEST_F(ManualClockTest, PeriodicTimersReArmFromTheirDeadlineUntilStopped) {
    Timer* tick = timerNamed("tick");
    int ticks = 0;
    QObject::connect(tick, &Timer::timeout, &owner, [&] {
        if (++ticks == 3) tick->stop();
    });
    tick->startPeriodic(1000);
    clock.advance(2500);
    // Fires at 1000 and 2000; the third fire at 3000 lies beyond 2500. The next advance would
    // reach 12,500, but the handler stops the timer at its third tick.
    EXPECT_EQ(ticks, 2);
    EXPECT_TRUE(tick->isActive());
    clock.advance(10'000);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(tick->isActive());
}

TEST_F(ManualClockTest, RestartingStoppingAndDestroyingATimerCancelItsPendingFire) {
    Timer* restarted = timerNamed("restarted");
    restarted->start(100);
    clock.advance(80);
    restarted->start(100); // now due 180
    Timer* stopped = timerNamed("stopped");
    stopped->start(10);
    stopped->stop();
    Timer* destroyed = timerNamed("destroyed");
    destroyed->start(10);
    delete destroyed;

    // Reaches 179, past the first deadline of 100 and the two cancelled ones at 90, and one short
    // of the new deadline at 180.
    clock.advance(99);
    EXPECT_TRUE(fired.isEmpty());
    clock.advance(1);
    EXPECT_EQ(fired, QStringList{"restarted"});
}

TEST_F(ManualClockTest, ATimerDeletedByItsOwnHandlerDoesNotDisturbTheOthers) {
    Timer* selfDeleting = timerNamed("self");
    // Runs after the recording slot, so "self" is logged once before the timer deletes itself. The
    // other timer, due at the same moment, must still fire.
    QObject::connect(selfDeleting, &Timer::timeout, &owner, [selfDeleting] { delete selfDeleting; });
    selfDeleting->startPeriodic(10);
    timerNamed("other")->start(10);
    clock.advance(30);
    EXPECT_EQ(fired, (QStringList{"self", "other"}));
}

TEST_F(ManualClockTest, SingleShotRunsOnceAndIsDroppedWhenItsContextDies) {
    int ran = 0;
    auto* context = new QObject;
    Timer::singleShot(100, &owner, [&] { ++ran; });
    // Adds 100 instead of 1, so a wrong run of this callback would show as 101 and not pass for a
    // second run of the other.
    Timer::singleShot(100, context, [&] { ran += 100; });
    delete context;
    clock.advance(1000);
    EXPECT_EQ(ran, 1);
}

TEST_F(ManualClockTest, ACoroutineSleepingTwoMinutesResumesOnAdvanceWithoutWaiting) {
    QStringList steps;
    auto sleeper = [&]() -> QCoro::Task<> {
        steps << "before";
        co_await sleepFor(120'000);
        steps << "after";
    };
    sleeper();
    EXPECT_EQ(steps, QStringList{"before"});
    clock.advance(119'999);
    EXPECT_EQ(steps, QStringList{"before"});
    clock.advance(1);
    EXPECT_EQ(steps, (QStringList{"before", "after"}));
}

TEST_F(ManualClockTest, SleepsAndTimersShareOneOrder) {
    // The name is taken by value to be copied into the coroutine's frame; a reference to the
    // caller's temporary would dangle once the coroutine suspends.
    auto sleeper = [&](int ms, QString name) -> QCoro::Task<> {
        co_await sleepFor(ms);
        fired << name;
    };
    sleeper(200, "sleep200");
    timerNamed("timer100")->start(100);
    sleeper(100, "sleep100");
    clock.advance(200);
    EXPECT_EQ(fired, (QStringList{"timer100", "sleep100", "sleep200"}));
}

TEST_F(ManualClockTest, SetNowMovesOnlyTheWallTime) {
    const qint64 mono = clock.monotonicMs();
    timerNamed("t")->start(10);
    clock.setNowUtcMicros(42);
    EXPECT_EQ(clock.nowUtcMicros(), 42);
    EXPECT_EQ(clock.monotonicMs(), mono);
    clock.advance(10);
    // 42 plus 10 ms, which is 10,000 microseconds.
    EXPECT_EQ(clock.nowUtcMicros(), 10'042);
    EXPECT_EQ(fired, QStringList{"t"});
}

TEST_F(ManualClockTest, ATimerStartedOnADestroyedClockRunsOnTheNextOneInstalled) {
    Timer* timer = timerNamed("t");
    {
        // Takes the place of the fixture's clock. Its end brings back the system clock, not the
        // fixture's, so clock has to be installed again below.
        ManualClock shortLived;
        shortLived.install();
        timer->start(10);
    }
    EXPECT_EQ(dynamic_cast<ManualClock*>(&Clock::instance()), nullptr) << "the system clock is back";
    clock.install();
    timer->start(10);
    clock.advance(10);
    EXPECT_EQ(fired, QStringList{"t"});
}

TEST(SystemClock, TimersAndSleepsRunOnTheEventLoop) {
    // Uses no fixture, so the system clock should be current; stopping here keeps the test from
    // waiting on a manual clock that nobody advances.
    ASSERT_EQ(dynamic_cast<ManualClock*>(&Clock::instance()), nullptr);
    const qint64 before = Clock::instance().nowUtcMicros();
    EXPECT_GT(before, ManualClock::kDefaultStartUtcMicros);

    QObject owner;
    // Declared after its parent, so it is destroyed first and takes itself off the parent's child
    // list; in the other order the parent would delete a stack object.
    Timer timer(&owner);
    timer.start(1);
    EXPECT_TRUE(testing_support::waitForSignal(&timer, &Timer::timeout));
    EXPECT_FALSE(timer.isActive());

    bool woke = false;
    auto sleeper = [&]() -> QCoro::Task<> {
        co_await sleepFor(1);
        woke = true;
    };
    sleeper();
    EXPECT_TRUE(testing_support::waitUntil([&] { return woke; }));
}

} // namespace
