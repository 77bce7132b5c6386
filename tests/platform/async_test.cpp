#include "platform/async.h"
#include "platform/sleep.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

class Emitter : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void number(int value);
    void pair(int value, const QString& text);
};

// What a coroutine produced, once it has finished.
template <typename T>
struct Outcome {
    bool done = false;
    T value{};
};

template <typename T>
QCoro::Task<> collect(QCoro::Task<T> task, Outcome<T>& out) {
    out.value = co_await task;
    out.done = true;
}

using Answer = Outcome<std::optional<int>>;

class AsyncTest : public ::testing::Test {
protected:
    ManualClock clock;
    void SetUp() override { clock.install(); }
};

TEST_F(AsyncTest, CompletionAnswersEveryAwaiterOnceAndEachTimeLimitSeparately) {
    Completion<int> completion;
    Answer patient, hasty, unlimited;
    collect(completion.wait(5000), patient);
    collect(completion.wait(100), hasty);
    collect(completion.wait(-1), unlimited);

    clock.advance(100);
    EXPECT_TRUE(hasty.done);
    EXPECT_EQ(hasty.value, std::nullopt);
    EXPECT_FALSE(patient.done);

    EXPECT_TRUE(completion.complete(7));
    EXPECT_FALSE(completion.complete(8));
    EXPECT_FALSE(completion.completeWithNothing());
    EXPECT_EQ(patient.value, 7);
    EXPECT_EQ(unlimited.value, 7);
    EXPECT_EQ(clock.armedAlarmCount(), 0) << "answered waits drop their time limits";

    Answer late;
    collect(completion.wait(0), late);
    EXPECT_EQ(late.value, 7) << "a completed completion answers at once";
}

TEST_F(AsyncTest, CompletionWithNothingAnswersNoAnswer) {
    Completion<int> completion;
    Answer waiting, noWait;
    collect(completion.wait(1000), waiting);
    collect(completion.wait(0), noWait);
    EXPECT_TRUE(noWait.done);
    EXPECT_EQ(noWait.value, std::nullopt);
    completion.completeWithNothing();
    EXPECT_TRUE(waiting.done);
    EXPECT_EQ(waiting.value, std::nullopt);
}

TEST_F(AsyncTest, AwaitSignalYieldsArgumentsTimesOutAndEndsWithItsSender) {
    auto* emitter = new Emitter;
    Answer one;
    Outcome<std::optional<std::tuple<int, QString>>> both;
    collect(awaitSignal(emitter, &Emitter::number, 1000), one);
    collect(awaitSignal(emitter, &Emitter::pair, 1000), both);
    Q_EMIT emitter->number(3);
    Q_EMIT emitter->pair(4, QStringLiteral("four"));
    EXPECT_EQ(one.value, 3);
    EXPECT_EQ(both.value, std::make_tuple(4, QStringLiteral("four")));

    Q_EMIT emitter->number(5); // the finished waits are disconnected

    Answer timedOut;
    collect(awaitSignal(emitter, &Emitter::number, 120'000), timedOut);
    clock.advance(119'999);
    EXPECT_FALSE(timedOut.done);
    clock.advance(1);
    EXPECT_TRUE(timedOut.done);
    EXPECT_EQ(timedOut.value, std::nullopt);

    Answer senderGone;
    collect(awaitSignal(emitter, &Emitter::number, 1000), senderGone);
    delete emitter;
    EXPECT_TRUE(senderGone.done);
    EXPECT_EQ(senderGone.value, std::nullopt);
    EXPECT_EQ(clock.armedAlarmCount(), 0);
}

struct PolicyCase {
    const char* name;
    PendingPolicy policy;
    bool secondSends;
    std::optional<int> firstAnswer;
    std::optional<int> secondAnswer;
    bool firstAnsweredBeforeReply;
};

class PendingSlotPolicyTest : public AsyncTest, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(PendingSlotPolicyTest, SecondRequestWhileOneIsPending) {
    const PolicyCase& c = GetParam();
    PendingSlot<int> slot(c.policy);
    PendingRequest<int> first = slot.begin();
    ASSERT_TRUE(first.shouldSend());
    Answer firstAnswer, secondAnswer;
    collect(first.wait(10'000), firstAnswer);

    PendingRequest<int> second = slot.begin();
    EXPECT_EQ(second.shouldSend(), c.secondSends);
    EXPECT_EQ(second.isRefused(), c.policy == PendingPolicy::Refuse);
    collect(second.wait(10'000), secondAnswer);
    EXPECT_EQ(firstAnswer.done, c.firstAnsweredBeforeReply);
    EXPECT_EQ(secondAnswer.done, c.policy == PendingPolicy::Refuse) << "only a refusal answers at once";

    EXPECT_TRUE(slot.complete(42));
    EXPECT_FALSE(slot.isPending());
    clock.advance(10'000); // whoever is still waiting runs into the time limit
    EXPECT_TRUE(firstAnswer.done && secondAnswer.done);
    EXPECT_EQ(firstAnswer.value, c.firstAnswer);
    EXPECT_EQ(secondAnswer.value, c.secondAnswer);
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
    Answer opener, joiner;
    collect(slot.begin().wait(10'000), opener);
    clock.advance(5000);
    collect(slot.begin().wait(-1), joiner);

    clock.advance(5000);
    EXPECT_EQ(opener.value, std::nullopt);
    EXPECT_TRUE(joiner.done);
    EXPECT_EQ(joiner.value, std::nullopt);
    EXPECT_FALSE(slot.isPending());
    EXPECT_FALSE(slot.complete(1)) << "a late reply finds nobody waiting";
    EXPECT_TRUE(slot.begin().shouldSend()) << "a stale request is never joined";
}

TEST_F(AsyncTest, AJoinersShorterTimeLimitEndsOnlyItsOwnWait) {
    PendingSlot<int> slot(PendingPolicy::Join);
    Answer opener, joiner;
    collect(slot.begin().wait(10'000), opener);
    collect(slot.begin().wait(100), joiner);
    clock.advance(100);
    EXPECT_TRUE(joiner.done);
    EXPECT_TRUE(slot.isPending());
    slot.complete(5);
    EXPECT_EQ(opener.value, 5);
}

TEST_F(AsyncTest, ClearAnswersPendingAndReplacedRequestsWithNothingAtOnce) {
    PendingSlot<int> slot(PendingPolicy::Replace);
    Answer replaced, current;
    collect(slot.begin().wait(-1), replaced);
    collect(slot.begin().wait(-1), current);
    slot.clear();
    EXPECT_TRUE(replaced.done && current.done);
    EXPECT_EQ(replaced.value, std::nullopt);
    EXPECT_EQ(current.value, std::nullopt);
    EXPECT_FALSE(slot.isPending());
}

TEST_F(AsyncTest, AFailedSendReleasesTheSlot) {
    PendingSlot<int> slot(PendingPolicy::Join);
    PendingRequest<int> request = slot.begin();
    Answer joiner;
    collect(slot.begin().wait(-1), joiner);
    request.release();
    EXPECT_TRUE(joiner.done);
    EXPECT_EQ(joiner.value, std::nullopt);
    EXPECT_TRUE(slot.begin().shouldSend());
}

TEST_F(AsyncTest, AnAnsweredCallerCanAskAgainFromItsContinuation) {
    PendingSlot<int> slot(PendingPolicy::Refuse);
    QList<std::optional<int>> answers;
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
        co_return *(co_await gate.wait(-1));
    });
    Outcome<int> first, second, third;
    collect(result.get(), first);
    collect(result.get(), second);
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(result.isLoading());
    gate.complete(9);
    EXPECT_EQ(first.value, 9);
    EXPECT_EQ(second.value, 9);
    EXPECT_TRUE(result.hasResult());

    collect(result.get(), third);
    EXPECT_TRUE(third.done);
    EXPECT_EQ(third.value, 9);
    EXPECT_EQ(loads, 1);
}

TEST_F(AsyncTest, SharedPendingResultLoadsAgainAfterAFailureOrAnException) {
    int loads = 0;
    SharedPendingResult<int> result(
        [&]() -> QCoro::Task<int> {
            co_await sleepFor(10);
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

    Outcome<int> failed, good, kept;
    collect(result.get(), failed);
    clock.advance(10);
    EXPECT_EQ(failed.value, -1);
    EXPECT_FALSE(result.hasResult());

    collect(result.get(), good);
    clock.advance(10);
    collect(result.get(), kept);
    EXPECT_EQ(good.value, 3);
    EXPECT_EQ(kept.value, 3);
    EXPECT_EQ(loads, 3);
}

TEST_F(AsyncTest, SharedPendingResultAnswersItsCallersAfterItsOwnerIsGone) {
    auto result = std::make_unique<SharedPendingResult<int>>([]() -> QCoro::Task<int> {
        co_await sleepFor(10);
        co_return 4;
    });
    Outcome<int> caller;
    collect(result->get(), caller);
    result.reset();
    clock.advance(10);
    EXPECT_EQ(caller.value, 4);
}

TEST_F(AsyncTest, AliveGuardTellsWhetherTheObjectSurvivedTheAwait) {
    auto* screen = new QObject;
    bool touched = false, sawGone = false;
    auto work = [&](QObject* self) -> QCoro::Task<> {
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
