/*
 * Follows messages from DisplaySnackBar::show() to the status line of an open camera pane. open()
 * binds the pane as the receiver and dispose() releases it; with none bound, the text goes to the
 * console. Time passes only through the fixture's clock, so the tests can check the last
 * millisecond of a message and the first one after it. They also cover countdowns, the row shown
 * once a message ends, and the log that keeps each text.
 */
#include "platform/display_snack_bar.h"
#include "support/camera_pane_fixture.h"

#include <QtGlobal>

namespace {

class StatusLineTest : public CameraPaneFixture {
protected:
    std::optional<QString> message() const { return pane->statusMessage(); }
};

TEST_F(StatusLineTest, PlainMessageShowsForItsDurationThenTheCaptureButtonsReturn) {
    open();
    EXPECT_EQ(pane->statusRow(), StatusLineRow::captureButtons);
    DisplaySnackBar::show(QStringLiteral("Plate solve failed"));
    EXPECT_EQ(message(), "Plate solve failed");
    EXPECT_EQ(pane->statusRow(), StatusLineRow::message);
    // The default duration is 5000 ms: the message still stands at 4999 and is gone at 5000.
    clock.advance(4999);
    EXPECT_TRUE(message());
    clock.advance(1);
    EXPECT_FALSE(message());
    EXPECT_EQ(pane->statusRow(), StatusLineRow::captureButtons);
}

TEST_F(StatusLineTest, ASecondMessageReplacesTheFirstAndStaysItsOwnFullTime) {
    open();
    DisplaySnackBar::show(QStringLiteral("first"));
    clock.advance(2000);
    DisplaySnackBar::show(QStringLiteral("second"), 6000);
    EXPECT_EQ(message(), "second");
    // The first message would have ended 3000 ms into the second, so a leftover timer from it
    // would show up here as a message cleared too early.
    clock.advance(5999);
    EXPECT_EQ(message(), "second");
    clock.advance(1);
    EXPECT_FALSE(message());
}

TEST_F(StatusLineTest, CountdownCountsDownEachSecondAndClears) {
    struct Case {
        QString text;
        int countdown;
        QString base;
    };
    const Case cases[] = {
        {QStringLiteral("Mount is slewing"), 3, QStringLiteral("Mount is slewing")},
        // A suffix already counting is counted again from the new value.
        {QStringLiteral("Rotating for 40s "), 12, QStringLiteral("Rotating")},
        // Only a suffix at the very end counts as one.
        {QStringLiteral("Wait for 3s then go"), 2, QStringLiteral("Wait for 3s then go")},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The countdown decides how long the message stays, not the 5000 ms: a count of 3 clears
        // after 3 seconds and a count of 12 after 12.
        DisplaySnackBar::show(c.text, 5000, c.countdown);
        for (int left = c.countdown; left >= 1; --left) {
            // The text always carries exactly one counting suffix: "Rotating for 40s " with a
            // count of 12 starts as "Rotating for 12s", while "Wait for 3s then go" keeps its
            // middle and gains " for 2s".
            EXPECT_EQ(message(), c.base + QStringLiteral(" for %1s").arg(left));
            clock.advance(1000);
        }
        EXPECT_FALSE(message());
    }
}

TEST_F(StatusLineTest, ZeroOrNegativeCountdownIsAPlainMessage) {
    open();
    // No suffix is added for these values, and the given duration of 2000 ms applies again.
    for (const int countdown : {0, -4}) {
        DisplaySnackBar::show(QStringLiteral("Hold on"), 2000, countdown);
        EXPECT_EQ(message(), "Hold on");
        clock.advance(2000);
        EXPECT_FALSE(message());
    }
}

TEST_F(StatusLineTest, MessageTakesTheChatInputRowUntilItClears) {
    open();
    pane->panels().toggleMode(PanelId::chats);
    EXPECT_EQ(pane->statusRow(), StatusLineRow::chatInput);
    DisplaySnackBar::show(QStringLiteral("Saved"));
    EXPECT_EQ(pane->statusRow(), StatusLineRow::message);
    clock.advance(5000);
    EXPECT_EQ(pane->statusRow(), StatusLineRow::chatInput);
}

// Kept outside the test because Qt takes a plain function as its message handler, which cannot
// capture a local list. It outlives a single test, so it is cleared before use.
QStringList consoleLines;
void recordConsole(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (text.startsWith(QLatin1String("DisplaySnackBar:"))) consoleLines << text;
}

TEST_F(StatusLineTest, WithNoPaneBoundTheTextGoesToTheConsoleOnly) {
    consoleLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordConsole);
    // Sent before open(), so no pane is bound yet; the second message covers the time after
    // dispose().
    DisplaySnackBar::show(QStringLiteral("Plate solve failed"));
    open();
    pane->dispose();
    DisplaySnackBar::show(QStringLiteral("After the pane"));
    // The handler applies to the whole process, so the earlier one must be put back before the
    // test ends.
    qInstallMessageHandler(previous);
    EXPECT_EQ(consoleLines, (QStringList{QStringLiteral("DisplaySnackBar: no handler bound (Plate solve failed)"),
                                         QStringLiteral("DisplaySnackBar: no handler bound (After the pane)")}));
    EXPECT_FALSE(message());
}

TEST_F(StatusLineTest, UnbindingWithAnotherPanesHandlerKeepsTheBinding) {
    open();
    // Never opened, so it was never bound. Unbinding with it must compare the handler and leave
    // the shown pane's binding alone.
    CameraPaneController other(CameraPaneServices{device, ssh}, {});
    DisplaySnackBar::unbind(&other);
    DisplaySnackBar::show(QStringLiteral("still here"));
    EXPECT_EQ(message(), "still here");
    // A pane that never started has nothing to unbind; the shown one keeps the line.
    other.dispose();
    DisplaySnackBar::show(QStringLiteral("again"));
    EXPECT_EQ(message(), "again");
}

TEST_F(StatusLineTest, TearDownStopsTheCountdown) {
    open();
    DisplaySnackBar::show(QStringLiteral("Mount is slewing"), 5000, 30);
    // Taken while the countdown runs, so the lower number after dispose() shows that alarms were
    // really cancelled.
    const int armed = clock.armedAlarmCount();
    pane->dispose();
    EXPECT_LT(clock.armedAlarmCount(), armed);
    clock.advance(31000);
    // Disposing freezes the line and does not clear it: after 31 seconds, longer than the whole
    // countdown, the text still has its first number.
    EXPECT_EQ(message(), "Mount is slewing for 30s");
}

} // namespace

TEST_F(StatusLineTest, EveryMessageIsKeptWholeInTheLogAndARepeatIsCountedOnOneLine) {
    open();
    // Comes after open(), so that lines logged while opening do not count among the three
    // expected.
    resetDebugLogForTests();
    const QString longText = QStringLiteral("GoTo refused: ") + QString(300, QLatin1Char('x'));
    DisplaySnackBar::show(longText);
    for (int i = 0; i < 3; ++i) DisplaySnackBar::show(QStringLiteral("Mount busy"));
    DisplaySnackBar::show(QStringLiteral("Slewing to Vega"), 5000, 4);
    const QStringList lines = *debugMessages().value();
    // The long text is logged uncut, three equal messages in a row share one line with a count,
    // and the countdown is logged without its " for 4s" suffix.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Status: ") + longText, QStringLiteral("Status: Mount busy (×3)"),
                                  QStringLiteral("Status: Slewing to Vega")}));
    clock.advance(2000);
    EXPECT_EQ(debugMessages().value()->size(), 3) << "a countdown's ticks add no lines";
}
