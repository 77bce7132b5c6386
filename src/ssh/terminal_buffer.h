#pragma once

#include <QString>
#include <QStringView>

// The one text of terminal output that every terminal view shares: progress and error lines,
// command output and the cleaned output of the interactive shell. It keeps the shell's unfinished
// escape sequence and its last, unfinished line (the prompt) between chunks.
class TerminalBuffer {
public:
    // Past this many UTF-16 code units the buffer is cut back to about kKeepLength at a line start,
    // and the unfinished line to its last kKeepLength.
    static constexpr qsizetype kMaxLength = 80000;
    static constexpr qsizetype kKeepLength = 60000;

    const QString& text() const { return _text; }
    const QString& pendingEscape() const { return _pendingEscape; }
    const QString& currentLine() const { return _currentLine; }

    void clear() { _text.clear(); }
    // Forgets the shell's held-back escape and prompt (a new shell starts clean).
    void resetShellState();

    void append(QStringView text) { _text.append(text); }
    // The text and a line feed.
    void appendLine(QStringView line);
    // Ends an unfinished last line, so what follows starts on a line of its own.
    void startNewLine();

    // One chunk of shell output: escape sequences, carriage returns and bells removed, an escape
    // cut off at the chunk's end held back for the next chunk. False when nothing was appended.
    bool writeShellOutput(QStringView chunk);

    // Before typing: when output came after the prompt, the prompt is written again on a new line
    // so it stands above what is typed. True when it was.
    bool reprintPromptIfBuried();

    // Cuts the buffer back when it has grown past kMaxLength. True when it did.
    bool trim();

private:
    QString _text;
    QString _pendingEscape;
    QString _currentLine;
};
