/*
 * Drives the awaitable building blocks on a manual clock: a one-time completion, a wait for a Qt
 * signal, a slot for one pending request, a shared lazily loaded result and a guard for an object
 * that may die during an await. A test starts one or more coroutines, then completes, emits,
 * deletes or advances the clock, and looks at whether each coroutine is done and with what result.
 * Time moves only through advance, so a limit of two minutes costs no real waiting. The fixture
 * installs its clock before the test body runs, so every wait started there is timed by it.
 */
#include "platform/async.h"
#include "platform/sleep.h"
#include "support/manual_clock.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <stdexcept>

using testing_support::startTask;

namespace {

// Q_OBJECT in a .cpp file needs the generated async_test.moc included at the end of this file;
// without it the signals have no definitions.
class Emitter : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void number(int value);
    void pair(int value, const QString& text);
};

class AsyncTest : public ::testing::Test {
protected:
    ManualClock clock;
    void SetUp() override { clock.install(); }
};

TEST_F(AsyncTest, CompletionAnswersEveryAwaiterOnceAndEachTimeLimitSeparately) {
    Completion<int> completion;
    auto patient = startTask(completion.wait(5000));
    // The limit of 100 ms ends only this wait; the completion itself stays open for the other two.
    auto hasty = startTask(completion.wait(100));
    auto unlimited = startTask(completion.wait(-1));

    clock.advance(100);
    EXPECT_TRUE(hasty->done);
    EXPECT_EQ(hasty->result(), std::nullopt);
    EXPECT_FALSE(patient->done);

    // The first answer wins: 7 is kept, and the later 8 and the later nothing are both turned down
    // with false.
    EXPECT_TRUE(completion.complete(7));
    EXPECT_FALSE(completion.complete(8));
    EXPECT_FALSE(completion.completeWithNothing());
    EXPECT_EQ(patient->result(), 7);
    EXPECT_EQ(unlimited->result(), 7);
    EXPECT_EQ(clock.armedAlarmCount(), 0) << "answered waits drop their time limits";

    auto late = startTask(completion.wait(0));
    EXPECT_EQ(late->result(), 7) << "a completed completion answers at once";
}

TEST_F(AsyncTest, CompletionWithNothingAnswersNoAnswer) {
    Completion<int> completion;
    auto waiting = startTask(completion.wait(1000));
    auto noWait = startTask(completion.wait(0));
    // A limit of 0 on an open completion gives up at once, without the clock moving. On a
    // completed one it still yields the value, as the late wait in the test above shows.
    EXPECT_TRUE(noWait->done);
    EXPECT_EQ(noWait->result(), std::nullopt);
    completion.completeWithNothing();
    EXPECT_TRUE(waiting->done);
    EXPECT_EQ(waiting->result(), std::nullopt);
}

TEST_F(AsyncTest, AwaitSignalYieldsArgumentsTimesOutAndEndsWithItsSender) {
    auto* emitter = new Emitter;
    auto one = startTask(awaitSignal(emitter, &Emitter::number, 1000));
    auto both = startTask(awaitSignal(emitter, &Emitter::pair, 1000));
    Q_EMIT emitter->number(3);
    Q_EMIT emitter->pair(4, QStringLiteral("four"));
    // A signal with one argument yields the bare value; one with two arguments yields them as a
    // tuple.
    EXPECT_EQ(one->result(), 3);
    EXPECT_EQ(both->result(), std::make_tuple(4, QStringLiteral("four")));

    Q_EMIT emitter->number(5); // the finished waits are disconnected

    auto timedOut = startTask(awaitSignal(emitter, &Emitter::number, 120'000));
    // Stops one millisecond short of the limit, so the next advance of 1 pins the timeout to
    // exactly 120,000 ms.
    clock.advance(119'999);
    EXPECT_FALSE(timedOut->done);
    clock.advance(1);
    EXPECT_TRUE(timedOut->done);
    EXPECT_EQ(timedOut->result(), std::nullopt);

    auto senderGone = startTask(awaitSignal(emitter, &Emitter::number, 1000));
    // Deleting the sender ends the wait right away with no value, long before its 1000 ms are
    // over, and also drops its alarm.
    delete emitter;
    EXPECT_TRUE(senderGone->done);
    EXPECT_EQ(senderGone->result(), std::nullopt);
    EXPECT_EQ(clock.armedAlarmCount(), 0);
}

// One row per policy: what happens when a second request begins while the first is pending, and
// what each of the two callers holds after the reply 42 and the time limit. An empty answer means
// that this caller got nothing.
struct PolicyCase {
    const char* name;
    PendingPolicy policy;
    bool secondSends;
    std::optional<int> firstAnswer;
    std::optional<int> secondAnswer;
    // Tells CompleteOldWithNothing from Replace. Both leave the first caller without a value, but
    // under Replace it is still waiting when the reply arrives.
    bool firstAnsweredBeforeReply;
};

class PendingSlotPolicyTest : public AsyncTest, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(PendingSlotPolicyTest, SecondRequestWhileOneIsPending) {
    const PolicyCase& c = GetParam();
    PendingSlot<int> slot(c.policy);
    PendingRequest<int> first = slot.begin();
    // The first request finds the slot free, so it is the one to send whatever the policy.
    ASSERT_TRUE(first.shouldSend());
    auto firstAnswer = startTask(first.wait(10'000));

    PendingRequest<int> second = slot.begin();
    EXPECT_EQ(second.shouldSend(), c.secondSends);
    EXPECT_EQ(second.isRefused(), c.policy == PendingPolicy::Refuse);
    auto secondAnswer = startTask(second.wait(10'000));
    EXPECT_EQ(firstAnswer->done, c.firstAnsweredBeforeReply);
    EXPECT_EQ(secondAnswer->done, c.policy == PendingPolicy::Refuse) << "only a refusal answers at once";

    // The slot counts as answered here even under Replace, where the first caller may still be
    // waiting; the reply belongs to the current request only.
    EXPECT_TRUE(slot.complete(42));
    EXPECT_FALSE(slot.isPending());
    clock.advance(10'000); // whoever is still waiting runs into the time limit
    EXPECT_TRUE(firstAnswer->done && secondAnswer->done);
    EXPECT_EQ(firstAnswer->result(), c.firstAnswer);
    EXPECT_EQ(secondAnswer->result(), c.secondAnswer);
}

INSTANTIATE_TEST_SUITE_P(
    Policies, PendingSlotPolicyTest,
    ::testing::Values(PolicyCase{"Join", PendingPolicy::Join, false, 42, 42, false},
                      PolicyCase{"Replace", PendingPolicy::Replace, true, std::nullopt, 42, false},
                      PolicyCase{"CompleteOldWithNothing", PendingPolicy::CompleteOldWithNothing, true, std::nullopt,
                                 42, true},
                      PolicyCase{"Refuse", PendingPolicy::Refuse, false, 42, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AsyncTest, TheOpenersTimeLimitEndsTheRequestForEveryoneWhoJoined) {
    PendingSlot<int> slot(PendingPolicy::Join);
    auto opener = startTask(slot.begin().wait(10'000));
    clock.advance(5000);
    // Joins at 5000 ms with no limit of its own, yet ends at 10,000 ms, because the request it
    // joined lives only as long as the opener's limit allows.
    auto joiner = startTask(slot.begin().wait(-1));

    clock.advance(5000);
    EXPECT_EQ(opener->result(), std::nullopt);
    EXPECT_TRUE(joiner->done);
    EXPECT_EQ(joiner->result(), std::nullopt);
    EXPECT_FALSE(slot.isPending());
    EXPECT_FALSE(slot.complete(1)) << "a late reply finds nobody waiting";
    EXPECT_TRUE(slot.begin().shouldSend()) << "a stale request is never joined";
}

TEST_F(AsyncTest, AJoinersShorterTimeLimitEndsOnlyItsOwnWait) {
    PendingSlot<int> slot(PendingPolicy::Join);
    auto opener = startTask(slot.begin().wait(10'000));
    // The reverse of the test above: the joiner leaves after 100 ms, while the request stays
    // pending and the opener still receives 5.
    auto joiner = startTask(slot.begin().wait(100));
    clock.advance(100);
    EXPECT_TRUE(joiner->done);
    EXPECT_TRUE(slot.isPending());
    slot.complete(5);
    EXPECT_EQ(opener->result(), 5);
}

TEST_F(AsyncTest, ClearAnswersPendingAndReplacedRequestsWithNothingAtOnce) {
    PendingSlot<int> slot(PendingPolicy::Replace);
    auto replaced = startTask(slot.begin().wait(-1));
    // Under Replace this second request takes over the slot, but the first caller keeps waiting
    // without a limit. Clearing must therefore reach both, or the replaced one would never end.
    auto current = startTask(slot.begin().wait(-1));
    slot.clear();
    EXPECT_TRUE(replaced->done && current->done);
    EXPECT_EQ(replaced->result(), std::nullopt);
    EXPECT_EQ(current->result(), std::nullopt);
    EXPECT_FALSE(slot.isPending());
}

TEST_F(AsyncTest, AFailedSendReleasesTheSlot) {
    PendingSlot<int> slot(PendingPolicy::Join);
    PendingRequest<int> request = slot.begin();
    auto joiner = startTask(slot.begin().wait(-1));
    // Stands for a send that did not go out: whoever joined is let go with nothing, and the next
    // begin() may send again.
    request.release();
    EXPECT_TRUE(joiner->done);
    EXPECT_EQ(joiner->result(), std::nullopt);
    EXPECT_TRUE(slot.begin().shouldSend());
}

TEST_F(AsyncTest, AnAnsweredCallerCanAskAgainFromItsContinuation) {
    PendingSlot<int> slot(PendingPolicy::Refuse);
    QList<std::optional<int>> answers;
    // Each round begins a new request as soon as the previous one is answered. Refuse makes this
    // strict: if the slot still counted as pending while it resumes its waiter, the second begin()
    // would be refused and shouldSend() would be false.
    auto poller = [&]() -> QCoro::Task<> {
        for (int i = 0; i < 2; ++i) {
            PendingRequest<int> request = slot.begin();
            EXPECT_TRUE(request.shouldSend());
            answers << co_await request.wait(1000);
        }
    };
    poller();
    slot.complete(1); // the poller asks again while this call is still running
    slot.complete(2);
    EXPECT_EQ(answers, (QList<std::optional<int>>{1, 2}));
}

TEST_F(AsyncTest, SharedPendingResultLoadsOnceForConcurrentCallersAndKeepsTheResult) {
    int loads = 0;
    Completion<int> gate;
    SharedPendingResult<int> result([&]() -> QCoro::Task<int> {
        ++loads;
        // Holds the load open until the test completes the gate, so that two callers can arrive
        // during one load. The wait has no limit and the gate is completed with 9, so the optional
        // holds a value when it is dereferenced.
        co_return *(co_await gate.wait(-1));
    });
    auto first = startTask(result.get());
    auto second = startTask(result.get());
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(result.isLoading());
    gate.complete(9);
    EXPECT_EQ(first->result(), 9);
    EXPECT_EQ(second->result(), 9);
    EXPECT_TRUE(result.hasResult());

    auto third = startTask(result.get());
    EXPECT_TRUE(third->done);
    EXPECT_EQ(third->result(), 9);
    EXPECT_EQ(loads, 1);
}

TEST_F(AsyncTest, SharedPendingResultLoadsAgainAfterAFailureOrAnException) {
    int loads = 0;
    SharedPendingResult<int> result(
        [&]() -> QCoro::Task<int> {
            co_await sleepFor(10);
            // The load number picks the outcome: the first throws, the second returns -1, the
            // third returns 3.
            if (++loads == 1) throw std::runtime_error("unreachable");
            co_return loads == 2 ? -1 : 3;
        },
        [](const int& value) { return value < 0; });

    bool threw = false;
    auto thrower = [&]() -> QCoro::Task<> {
        try {
            co_await result.get();
        } catch (const std::runtime_error&) {
            threw = true;
        }
    };
    thrower();
    clock.advance(10);
    EXPECT_TRUE(threw);
    EXPECT_FALSE(result.hasResult());

    auto failed = startTask(result.get());
    clock.advance(10);
    EXPECT_EQ(failed->result(), -1);
    EXPECT_FALSE(result.hasResult());

    auto good = startTask(result.get());
    clock.advance(10);
    // Asked for after the third load has finished, so it gets the kept 3 and the load count stays
    // at 3.
    auto kept = startTask(result.get());
    EXPECT_EQ(good->result(), 3);
    EXPECT_EQ(kept->result(), 3);
    EXPECT_EQ(loads, 3);
}

TEST_F(AsyncTest, SharedPendingResultAnswersItsCallersAfterItsOwnerIsGone) {
    auto result = std::make_unique<SharedPendingResult<int>>([]() -> QCoro::Task<int> {
        co_await sleepFor(10);
        co_return 4;
    });
    auto caller = startTask(result->get());
    // The owner goes while its load is still sleeping; the load must not depend on it, since the
    // caller is still owed the 4.
    result.reset();
    clock.advance(10);
    EXPECT_EQ(caller->result(), 4);
}

TEST_F(AsyncTest, AliveGuardTellsWhetherTheObjectSurvivedTheAwait) {
    auto* screen = new QObject;
    bool touched = false, sawGone = false;
    auto work = [&](QObject* self) -> QCoro::Task<> {
        // The guard has to be made before the await, while the object still exists. After
        // resuming, self may dangle, so the guard is asked before anything touches it.
        AliveGuard alive(self);
        co_await sleepFor(100);
        if (!alive) {
            sawGone = true;
            co_return;
        }
        touched = true;
    };
    work(screen);
    delete screen;
    clock.advance(100);
    EXPECT_TRUE(sawGone);
    EXPECT_FALSE(touched);
}

} // namespace

#include "async_test.moc"
