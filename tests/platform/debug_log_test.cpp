/*
 * Checks a process-wide, bounded list of debug messages that is replaced on each append and
 * announced through a change signal. Listeners read the current list from the notifier, so a
 * pointer they keep goes on showing the older state. A repeated text is folded into one counted
 * line at the end instead of filling the list.
 */
#include "platform/debug_log.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

class DebugLogTest : public ::testing::Test {
protected:
    // The log outlives a test, so lines and repeat counts from an earlier one would upset the
    // sizes expected here.
    void SetUp() override { resetDebugLogForTests(); }
};

TEST_F(DebugLogTest, KeepsTheNewestHundredInOrder) {
    QStringList seenAfter101;
    QObject receiver;
    QObject::connect(&debugMessages(), &ChangeNotifier::changed, &receiver, [&] {
        // Takes one snapshot, right after the 101st append. The size test comes first, so last()
        // is not called on an empty list.
        if (debugMessages().value()->size() == kDebugLogCapacity && seenAfter101.isEmpty() &&
            debugMessages().value()->last() == QLatin1String("m101"))
            seenAfter101 = *debugMessages().value();
    });
    // The texts differ, so none are folded together, and 150 appends at a capacity of 100 leave
    // m51 to m150.
    for (int i = 1; i <= 150; ++i) addDebugMessage(QStringLiteral("m%1").arg(i));

    const QStringList& log = *debugMessages().value();
    ASSERT_EQ(log.size(), 100);
    EXPECT_EQ(log.first(), QStringLiteral("m51"));
    EXPECT_EQ(log.last(), QStringLiteral("m150"));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(log.at(i), QStringLiteral("m%1").arg(51 + i));
    ASSERT_EQ(seenAfter101.size(), 100);
    EXPECT_EQ(seenAfter101.first(), QStringLiteral("m2")); // the 101st append drops exactly the first
}

TEST_F(DebugLogTest, EveryAppendPublishesANewListAndNotifies) {
    QSignalSpy spy(&debugMessages(), &ChangeNotifier::changed);
    addDebugMessage(QStringLiteral("first"));
    // Keeps the first list alive across the second append, which must build a new list and leave
    // this one at one entry.
    const DebugMessageList held = debugMessages().value();
    addDebugMessage(QStringLiteral("second"));

    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(debugMessages().value()->size(), 2);
    EXPECT_EQ(held->size(), 1) << "a list a listener holds never changes";
    EXPECT_NE(held.get(), debugMessages().value().get());
}

// A once-a-second poll that logs the same lines keeps one line each, with its count, and the
// rest of the log stays.
TEST_F(DebugLogTest, ARepeatedTextIsKeptOnceWithItsCount) {
    addDebugMessage(QStringLiteral("Connected"));
    for (int i = 0; i < 150; ++i) {
        addDebugMessage(QStringLiteral("Simple response received: SUCCESS"));
        addDebugMessage(QStringLiteral("Tracked object request processed successfully by server"));
    }
    // A repeat moves its line to the end, so the two polled lines keep trading places and finish
    // in the order last logged, after "Connected". The 301 appends leave three lines.
    const QStringList expected{QStringLiteral("Connected"), QStringLiteral("Simple response received: SUCCESS (×150)"),
                               QStringLiteral("Tracked object request processed successfully by server (×150)")};
    EXPECT_EQ(*debugMessages().value(), expected);

    QSignalSpy spy(&debugMessages(), &ChangeNotifier::changed);
    addDebugMessage(QStringLiteral("Connected"));
    EXPECT_EQ(spy.count(), 1) << "a repeat still notifies";
    EXPECT_EQ(debugMessages().value()->last(), QStringLiteral("Connected (×2)")) << "moved to the end, newest";
    EXPECT_EQ(debugMessages().value()->size(), 3);

    // A text that merely looks like a counted line is a text of its own.
    addDebugMessage(QStringLiteral("Connected (×2)"));
    // The new entry now equals the displayed counted line, yet both stay. Repeats must therefore
    // be matched on the original text, not on the text with its count.
    EXPECT_EQ(debugMessages().value()->size(), 4);
    resetDebugLogForTests();
    addDebugMessage(QStringLiteral("Connected"));
    EXPECT_EQ(debugMessages().value()->last(), QStringLiteral("Connected")) << "a reset forgets the counts";
}

TEST_F(DebugLogTest, StoresTextsUnchanged) {
    addDebugMessage(QString());
    addDebugMessage(QStringLiteral("line one\nline two"));
    addDebugMessage(QStringLiteral("  padded  "));
    // QString compares null and empty as equal, so this shows that an empty message takes a line,
    // not which of the two is stored.
    const QStringList expected{QString(), QStringLiteral("line one\nline two"), QStringLiteral("  padded  ")};
    EXPECT_EQ(*debugMessages().value(), expected);
}

TEST_F(DebugLogTest, ListenerThatAppendsDuringNotificationSeesConsistentLists) {
    QObject receiver;
    int calls = 0;
    QObject::connect(&debugMessages(), &ChangeNotifier::changed, &receiver, [&] {
        // The guard limits this to one nested append; without it the listener would trigger itself
        // endlessly. The nested call runs inside the first notification, so "first" must already
        // be in the list for the order below to hold.
        if (++calls == 1) addDebugMessage(QStringLiteral("from listener"));
    });
    addDebugMessage(QStringLiteral("first"));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(*debugMessages().value(), (QStringList{QStringLiteral("first"), QStringLiteral("from listener")}));
}
