#include "ssh/escape_stripper.h"
#include "ssh/ssh_command_display.h"
#include "ssh/terminal_buffer.h"

#include <gtest/gtest.h>

namespace {

const QString ESC = QStringLiteral("\x1b");

// Feeds the chunks in turn and gives the buffer's text.
QString fed(const QStringList& chunks, TerminalBuffer& buffer) {
    for (const QString& chunk : chunks) buffer.writeShellOutput(chunk);
    return buffer.text();
}

// The status line is taken out wherever the chunks split the output, with or without a line
// before it; text that only looks like its start is kept.
TEST(StatusLineFilterTest, TheStatusLineIsTakenOutAtEverySplitAndLookalikesStay) {
    const QString key = QStringLiteral("exit-0123456789abcdef0123456789abcdef=");
    const std::pair<QString, QString> cases[] = {
        {"done\n" + key + "0\n", "done\n"},
        {"no line feed" + key + "1\n", "no line feed"},
        {"exit-01 is not it\n" + key + "0\nafter\n", "exit-01 is not it\nafter\n"},
        {"ends with exit-0123", "ends with exit-0123"},
    };
    for (const auto& [output, shown] : cases) {
        for (qsizetype split = 0; split <= output.size(); ++split) {
            StatusLineFilter filter(key);
            QString got = filter.feed(output.left(split));
            got += filter.feed(output.mid(split));
            got += filter.finish();
            EXPECT_EQ(got, shown) << output.toStdString() << " split at " << split;
        }
    }
    EXPECT_EQ(CommandDisplay::asTyped().hidingStatus(key).shownFor("rm -f -- 'a'; echo \"" + key + "$?\""),
              "rm -f -- 'a'");
}

TEST(EscapeStripperTest, RemovesSequencesCarriageReturnsAndBells) {
    const std::pair<QString, QString> cases[] = {
        {ESC + "[1;32mgreen" + ESC + "[0m", "green"},
        {ESC + "[?2004hpi@korvo:~$ ", "pi@korvo:~$ "},
        {ESC + "]0;pi@korvo: ~\x07prompt", "prompt"},           // OSC ended by BEL
        {ESC + "]0;title" + ESC + "\\prompt", "prompt"},        // OSC ended by ST
        {"a\r\nb\r\n", "a\nb\n"},                               // CRLF
        {"progress 10%\rprogress 20%\x07", "progress 10%progress 20%"},
        {ESC + "=keypad" + ESC + ">", ESC + "=keypad" + ESC + ">"}, // "=" and ">" are not in the set
        {ESC + "Mup" + ESC + "7", "up" + ESC + "7"},             // ESC M goes, ESC 7 is not in the set
        {ESC + "[2 qcursor", "cursor"},                         // intermediate byte
        {ESC + "]8;;http://x" + ESC + "[m", ESC + "]8;;http://x"}, // an OSC cut by an escape stays
        {"plain text", "plain text"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(EscapeStripper::strip(input), expected) << input.toStdString();
    }
}

// A chunk "]]" ESC (as the shell sends it after a byte that decodes to a replacement character)
// has no escape before its last one: the operating-system-command check must not look at -1.
TEST(EscapeStripperTest, AnOscOpenerWithoutAnEarlierEscapeDoesNotSliceAtANegativePosition) {
    EXPECT_EQ(EscapeStripper::incompleteTailStart(QStringView(u"]]\x1b")), 2);
    EXPECT_EQ(EscapeStripper::incompleteTailStart(QStringView(u"]\x1b")), 1);
    for (const QString& chunk : {QStringLiteral("]]\x1b"), QString::fromUtf8("\xff]]\x1b")}) {
        TerminalBuffer buffer;
        buffer.writeShellOutput(chunk);
        EXPECT_EQ(buffer.pendingEscape(), ESC);
        EXPECT_TRUE(buffer.text().endsWith(QStringLiteral("]]")));
    }
}

TEST(TerminalBufferTest, SequencesSplitAcrossChunksAreHeldBackAndRemoved) {
    const std::pair<QStringList, QString> cases[] = {
        {{"ls" + ESC + "[0", "1;34mdir" + ESC + "[0m\r\n"}, "lsdir\n"},
        {{"a" + ESC, "[Kb"}, "ab"},
        {{"x" + ESC + "]0;ti", "tle\x07y"}, "xy"},
        {{"x" + ESC + "]0;title" + ESC, "\\y"}, "xy"},
        {{"line\r", "\nnext"}, "line\nnext"},
    };
    for (const auto& [chunks, expected] : cases) {
        TerminalBuffer buffer;
        EXPECT_EQ(fed(chunks, buffer), expected) << chunks.join("|").toStdString();
        EXPECT_TRUE(buffer.pendingEscape().isEmpty());
    }

    // The held-back part shows nothing until it completes.
    TerminalBuffer buffer;
    EXPECT_TRUE(buffer.writeShellOutput("ok" + ESC + "[3"));
    EXPECT_EQ(buffer.text(), "ok");
    EXPECT_EQ(buffer.pendingEscape(), ESC + "[3");
    EXPECT_FALSE(buffer.writeShellOutput(u"1"));
    EXPECT_EQ(buffer.text(), "ok");

    // An escape further back than the hold-back window is passed on as it is.
    TerminalBuffer far;
    far.writeShellOutput(ESC + "]" + QString(70, 'x'));
    EXPECT_TRUE(far.pendingEscape().isEmpty());
    EXPECT_EQ(far.text(), ESC + "]" + QString(70, 'x'));
}

TEST(TerminalBufferTest, CurrentLineFollowsTheLastLineAndThePromptIsReprintedWhenBuried) {
    TerminalBuffer buffer;
    buffer.writeShellOutput(u"Welcome\r\npi@korvo:~$ ");
    EXPECT_EQ(buffer.currentLine(), "pi@korvo:~$ ");
    buffer.writeShellOutput(ESC + "[1m" + "ls");
    EXPECT_EQ(buffer.currentLine(), "pi@korvo:~$ ls");
    EXPECT_FALSE(buffer.reprintPromptIfBuried()); // the prompt is still the end

    buffer.startNewLine();
    buffer.appendLine(QStringLiteral("> read the board model"));
    EXPECT_TRUE(buffer.reprintPromptIfBuried());
    EXPECT_EQ(buffer.text(), "Welcome\npi@korvo:~$ ls\n> read the board model\npi@korvo:~$ ls");
    EXPECT_FALSE(buffer.reprintPromptIfBuried());
}

TEST(TerminalBufferTest, CarriageReturnProgressWithoutLineFeedsDoesNotGrowTheCurrentLineWithoutBound) {
    TerminalBuffer buffer;
    buffer.writeShellOutput(u"pi@korvo:~$ ");
    const QString frame = QStringLiteral("\r[#####     ] 50%");
    for (int i = 0; i < 10000; ++i) {
        buffer.writeShellOutput(frame);
        buffer.trim();
    }
    EXPECT_LE(buffer.currentLine().size(), TerminalBuffer::kMaxLength);
    EXPECT_LE(buffer.text().size(), TerminalBuffer::kMaxLength);
    // What is kept is the newest output.
    EXPECT_TRUE(buffer.currentLine().endsWith(QStringLiteral("[#####     ] 50%")));
    buffer.writeShellOutput(u"\ndone");
    EXPECT_EQ(buffer.currentLine(), "done");

    // One huge chunk whose only line feed comes first: the line after it is bounded too.
    buffer.writeShellOutput(QStringLiteral("\n") + QString(TerminalBuffer::kMaxLength + 5000, u'x') + QStringLiteral("tail"));
    EXPECT_LE(buffer.currentLine().size(), TerminalBuffer::kMaxLength);
    EXPECT_TRUE(buffer.currentLine().endsWith(u"xtail"));
}

TEST(TerminalBufferTest, StartNewLineOnlyEndsAnUnfinishedLine) {
    TerminalBuffer buffer;
    buffer.startNewLine();
    EXPECT_EQ(buffer.text(), "");
    buffer.append(u"abc");
    buffer.startNewLine();
    buffer.startNewLine();
    EXPECT_EQ(buffer.text(), "abc\n");
}

TEST(TerminalBufferTest, CutBackAtTheFirstLineStartAfterItsEdge) {
    constexpr qsizetype length = TerminalBuffer::kMaxLength + 1; // 80,001
    const qsizetype edge = length - TerminalBuffer::kKeepLength; // 20,001
    {
        // A line feed at the edge itself: the buffer starts just after it.
        QString text(length, 'a');
        text[edge] = '\n';
        text[edge + 10] = '\n';
        TerminalBuffer buffer;
        buffer.append(text);
        EXPECT_TRUE(buffer.trim());
        EXPECT_EQ(buffer.text(), text.mid(edge + 1));
    }
    {
        // A line feed just before the edge does not count.
        QString text(length, 'a');
        text[edge - 1] = '\n';
        text[edge + 5] = '\n';
        TerminalBuffer buffer;
        buffer.append(text);
        buffer.trim();
        EXPECT_EQ(buffer.text(), text.mid(edge + 6));
    }
    {
        // No line feed after the edge: cut at the edge.
        QString text(length, 'a');
        text[3] = '\n';
        TerminalBuffer buffer;
        buffer.append(text);
        buffer.trim();
        EXPECT_EQ(buffer.text().size(), TerminalBuffer::kKeepLength);
    }
    TerminalBuffer small;
    small.append(QString(TerminalBuffer::kMaxLength, 'a'));
    EXPECT_FALSE(small.trim());
}

} // namespace
