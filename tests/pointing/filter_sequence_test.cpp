// The filter sequence: its stored queue, the panel's locks, and a run's progress with the
// simulated wheel on the manual clock.

#include "pointing/filter_sequence_controller.h"

#include "platform/debug_log.h"
#include "support/event_loop.h"
#include "support/log_lines.h"
#include "support/manual_clock.h"
#include "support/task_runner.h"
#include "support/temporary_preferences.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Each test drives the controller by calls alone: a manually advanced clock decides when a wheel
// move ends, temporary preferences hold what is saved, and the debug log shows what a run
// announced. Tests that need a particular queue build it through withQueue, which goes through the
// same toggles the panel uses, so the locks on the queue apply there too.
class FilterSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock.install();
        // The log outlives a single test, so without this reset the exact line counts checked
        // below would include earlier tests' lines.
        resetDebugLogForTests();
    }
    // Comparing labels instead of slots lets a failed check print readable text, with the blank
    // slot shown as a dash.
    static QStringList labels(const QList<FilterSlot>& wanted) {
        QStringList list;
        for (FilterSlot slot : wanted)
            list << filterSlotLabel(slot);
        return list;
    }
    // A controller whose queue was built through the panel's taps.
    std::unique_ptr<FilterSequenceController> withQueue(std::initializer_list<FilterSlot> wanted,
                                                        FilterCycleMode mode = FilterCycleMode::sequence) {
        // Each starts from the default queue, not from what an earlier one saved.
        for (const char* key : {FilterSequenceController::kSlotsKey, FilterSequenceController::kCycleModeKey,
                                FilterSequenceController::kArmedKey})
            prefs.store().remove(QString::fromLatin1(key));
        // The constructor reads the stored queue, mode and armed flag, so the keys have to be gone
        // before this line.
        auto controller = std::make_unique<FilterSequenceController>();
        // A toggle removes a slot that is already queued, so the wanted slots must not repeat.
        for (FilterSlot slot : wanted)
            controller->toggleSlot(slot);
        // This has to follow the additions: [—] becomes [—, L, R] and then [L, R]. Toggled first,
        // the blank would be the last slot, and the queue would fall back to blank instead of
        // losing it.
        controller->toggleSlot(FilterSlot::blank); // the default blank goes
        controller->setCycleMode(mode);
        return controller;
    }

    ManualClock clock;
    TemporaryPreferences prefs;
};

} // namespace

TEST_F(FilterSequenceTest, LabelsReadBackExactlyAndNothingElse) {
    // Matching is exact: a lower-case letter or a leading space gives no slot. An empty label
    // gives none either, so it is not read as blank.
    const std::pair<const char*, std::optional<FilterSlot>> rows[] = {
        {"L", FilterSlot::l}, {"R", FilterSlot::r},         {"G", FilterSlot::g},        {"B", FilterSlot::b},
        {"-", FilterSlot::blank}, {"blank", FilterSlot::blank}, {"l", std::nullopt},     {" L", std::nullopt},
        {"x", std::nullopt},  {"", std::nullopt},
    };
    for (const auto& [label, slot] : rows)
        EXPECT_EQ(filterSlotFromLabel(QString::fromUtf8(label)), slot) << label;
    // The em dash is the form the controller itself saves for blank, so it must be readable as
    // well as the typed forms above.
    EXPECT_EQ(filterSlotFromLabel(QStringLiteral("—")), FilterSlot::blank);
}

TEST_F(FilterSequenceTest, TheStoredQueueLoadsWithRepeatsAndBadTextKeepsTheDefault) {
    // Unknown entries are dropped one by one, so "R,q,G" keeps R and G, and only a text with no
    // known entry falls back to blank. "L,L" keeps both, though toggling could not build such a
    // queue.
    const std::pair<const char*, QStringList> rows[] = {
        {"x,y", {QStringLiteral("—")}},
        {"-,L", {QStringLiteral("—"), QStringLiteral("L")}},
        {"blank,L", {QStringLiteral("—"), QStringLiteral("L")}},
        {"L,L", {QStringLiteral("L"), QStringLiteral("L")}},
        {"R,q,G", {QStringLiteral("R"), QStringLiteral("G")}},
    };
    for (const auto& [stored, queue] : rows) {
        // The text is stored before the controller is built because the queue is loaded at
        // construction.
        prefs.store().setString(QString::fromLatin1(FilterSequenceController::kSlotsKey), QString::fromLatin1(stored));
        FilterSequenceController controller;
        EXPECT_EQ(labels(controller.queue()), queue) << stored;
    }
    prefs.store().setString(QString::fromLatin1(FilterSequenceController::kCycleModeKey), QStringLiteral("frame"));
    prefs.store().setBool(QString::fromLatin1(FilterSequenceController::kArmedKey), true);
    FilterSequenceController controller;
    EXPECT_EQ(controller.cycleMode(), FilterCycleMode::frame);
    EXPECT_TRUE(controller.armed());
}

TEST_F(FilterSequenceTest, TheQueueNeverEmptiesAndEveryChangeIsSaved) {
    FilterSequenceController controller;
    controller.toggleSlot(FilterSlot::l);
    EXPECT_EQ(labels(controller.queue()), (QStringList{QStringLiteral("—"), QStringLiteral("L")}))
        << "L is added after the blank slot";
    controller.toggleSlot(FilterSlot::blank);
    // The queue is [L] here, so this toggle would empty it; blank takes the place instead.
    controller.toggleSlot(FilterSlot::l);
    EXPECT_EQ(labels(controller.queue()), QStringList{QStringLiteral("—")}) << "removing the last slot leaves blank";
    controller.toggleSlot(FilterSlot::r);
    controller.setCycleMode(FilterCycleMode::frame);
    // Arming comes last because an armed controller ignores changes to the slots and the mode.
    controller.toggleArmed();

    // Reading through the reopened store checks what was saved, not what the controller still
    // holds in its fields.
    Preferences& reopened = prefs.reopen();
    EXPECT_EQ(reopened.getString(QString::fromLatin1(FilterSequenceController::kSlotsKey)).valueOr(QString()),
              QStringLiteral("—,R"));
    EXPECT_EQ(reopened.getString(QString::fromLatin1(FilterSequenceController::kCycleModeKey)).valueOr(QString()),
              QStringLiteral("frame"));
    EXPECT_TRUE(reopened.getBool(QString::fromLatin1(FilterSequenceController::kArmedKey)).valueOr(false));
    // Arming by hand logs the queue only; the line written by begin adds the mode and the number
    // of shots.
    EXPECT_EQ(loggedLines("Filter sequence armed: ").last(), QStringLiteral("Filter sequence armed: — → R"));
}

TEST_F(FilterSequenceTest, ArmedRunningOrMovingLocksTheChoices) {
    auto controller = withQueue({FilterSlot::l, FilterSlot::r});
    controller->toggleArmed();
    // Both calls are dropped without an error, so the lock can only be seen by the unchanged queue
    // and mode.
    controller->toggleSlot(FilterSlot::g);
    controller->setCycleMode(FilterCycleMode::frame);
    EXPECT_EQ(labels(controller->queue()), (QStringList{QStringLiteral("L"), QStringLiteral("R")}));
    EXPECT_EQ(controller->cycleMode(), FilterCycleMode::sequence);

    // Being armed locks the choices but not the wheel. The task runs up to its first wait at once,
    // so moving is already set before the clock advances.
    auto moving = testing_support::startTask(controller->moveTo(FilterSlot::r));
    EXPECT_TRUE(controller->moving());
    controller->toggleArmed();
    EXPECT_TRUE(controller->armed()) << "the armed flag is locked while the wheel turns";
    clock.advance(MockFilterHardware::kMoveMs);
    // Waiting for done avoids relying on the task finishing inside the clock's advance.
    ASSERT_TRUE(testing_support::waitUntil([&] { return moving->done; }));
    EXPECT_FALSE(controller->moving());
    controller->toggleArmed();
    EXPECT_FALSE(controller->armed());
}

TEST_F(FilterSequenceTest, SequenceModeRunsOnePassPerFilter) {
    auto controller = withQueue({FilterSlot::l, FilterSlot::r, FilterSlot::g});
    // Two shots for each of three filters make 3 × 2 = 6. In this mode one completion stands for a
    // filter's whole run of two, so three completions end the sequence, not six.
    ASSERT_TRUE(controller->begin(2));
    EXPECT_EQ(controller->totalShots(), 6);
    EXPECT_EQ(loggedLines("Filter sequence armed: ").last(),
              QStringLiteral("Filter sequence armed: L → R → G (sequence, 6 shots)"));
    EXPECT_EQ(controller->activeSlot(), FilterSlot::l);
    // True means another run is to follow and the active slot has already moved on to it.
    EXPECT_TRUE(controller->onCaptureCompleted());
    EXPECT_EQ(controller->activeSlot(), FilterSlot::r);
    EXPECT_EQ(loggedLines("Filter sequence: next ").last(), QStringLiteral("Filter sequence: next R (2/3)"));
    EXPECT_TRUE(controller->onCaptureCompleted());
    EXPECT_FALSE(controller->onCaptureCompleted()) << "the third run ends it";
    EXPECT_FALSE(controller->running());
    EXPECT_EQ(loggedLines("Filter sequence finished after 3 filter(s)").size(), 1);
}

TEST_F(FilterSequenceTest, FrameModeInterleavesTheFiltersShotByShot) {
    auto controller = withQueue({FilterSlot::l, FilterSlot::r}, FilterCycleMode::frame);
    EXPECT_EQ(controller->activeSlot(), FilterSlot::l) << "the first slot while idle";
    // Three shots for each of two filters are split into 3 × 2 = 6 runs of one shot, with the
    // filter changing after each.
    ASSERT_TRUE(controller->begin(3));
    QStringList seen{filterSlotLabel(*controller->activeSlot())};
    // Counting starts at one because begin opens the first run itself; the loop then adds five.
    int runs = 1;
    while (controller->onCaptureCompleted()) {
        seen << filterSlotLabel(*controller->activeSlot());
        ++runs;
    }
    EXPECT_EQ(seen.join(QString()), QStringLiteral("LRLRLR"));
    EXPECT_EQ(runs, 6);
    EXPECT_EQ(loggedLines("Filter sequence finished after 6 interleaved shot(s)").size(), 1);
}

TEST_F(FilterSequenceTest, BeginPlansAtLeastOneFramePerFilterAndSaysShotInTheSingular) {
    auto three = withQueue({FilterSlot::l, FilterSlot::r, FilterSlot::g});
    // A count of 0 is raised to one shot per filter, which gives 3 × 1 = 3.
    ASSERT_TRUE(three->begin(0));
    EXPECT_EQ(three->totalShots(), 3);
    auto one = withQueue({FilterSlot::b});
    ASSERT_TRUE(one->begin(1));
    EXPECT_EQ(loggedLines("Filter sequence armed: ").last(), QStringLiteral("Filter sequence armed: B (sequence, 1 shot)"));
}

TEST_F(FilterSequenceTest, AUserStopEndsTheRunAndTheNextCompletionClearsIt) {
    auto controller = withQueue({FilterSlot::l, FilterSlot::r});
    controller->markUserStopped();
    EXPECT_EQ(loggedLines("Filter sequence cancelled by user").size(), 0) << "nothing runs: nothing to cancel";
    controller->begin(1);
    controller->markUserStopped();
    EXPECT_TRUE(controller->userStopped());
    EXPECT_FALSE(controller->running());
    // A completion that arrives after the stop starts nothing and uses up the flag, so the stop
    // does not carry over into a later run.
    EXPECT_FALSE(controller->onCaptureCompleted());
    EXPECT_FALSE(controller->userStopped());
}

TEST_F(FilterSequenceTest, PrepareNextStartTurnsTheWheelToTheActiveSlotOnTheClock) {
    auto controller = withQueue({FilterSlot::g, FilterSlot::b}, FilterCycleMode::frame);
    controller->begin(1);
    auto first = testing_support::startTask(controller->prepareNextStart());
    // Stopping one millisecond short and then adding the last one pins the end of the move to
    // exactly kMoveMs.
    clock.advance(MockFilterHardware::kMoveMs - 1);
    // Events are processed so that a move ending too early would have its chance to show.
    testing_support::processEvents();
    EXPECT_FALSE(first->done);
    clock.advance(1);
    ASSERT_TRUE(testing_support::waitUntil([&] { return first->done; }));
    EXPECT_EQ(*first->value, FilterSlot::g);
    // The simulated wheel starts at blank, hence the move from the dash to G.
    EXPECT_EQ(loggedLines("Filter mock: ").join(u'|'),
              QStringLiteral("Filter mock: moving — → G|Filter mock: now at G"));
    EXPECT_EQ(loggedLines("Filter sequence: applying ").join(u'|'), QStringLiteral("Filter sequence: applying G"));
}

namespace {

// A wheel whose move always fails, and without needing the clock.
class JammedWheel : public FilterHardware {
public:
    QCoro::Task<> setPosition(FilterSlot) override {
        throw std::runtime_error("jammed");
        // The unreachable co_return makes this function a coroutine, so the exception is stored in
        // the task and appears when it is awaited instead of leaving the call directly.
        co_return;
    }
};

} // namespace

TEST_F(FilterSequenceTest, AFailingWheelClearsMovingAndPassesTheFailureOn) {
    FilterSequenceController controller(std::make_shared<JammedWheel>());
    auto move = testing_support::startTask(controller.moveTo(FilterSlot::r));
    ASSERT_TRUE(testing_support::waitUntil([&] { return move->done; }));
    EXPECT_TRUE(move->error);
    // A moving flag left set after the failure would keep the controls locked for good.
    EXPECT_FALSE(controller.moving());
}
