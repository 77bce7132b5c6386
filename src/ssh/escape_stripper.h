#pragma once

#include <QString>
#include <QStringView>

// Removes terminal escape sequences from shell output so the shared terminal text stays plain:
// control sequences (ESC "[" parameters, intermediates, final byte), operating-system commands
// (ESC "]" ... ended by BEL or ESC "\") and two-character sequences, plus carriage returns and
// bells. Runs on the event loop for every shell chunk, so it is one pass without regular
// expressions.
class EscapeStripper {
public:
    // An escape that starts this close to the end of a chunk may be cut off mid-sequence.
    static constexpr qsizetype kHoldBackWindow = 63;

    // The length of the complete escape sequence that begins at index (text[index] is ESC), or 0
    // when none completes there.
    static qsizetype sequenceLength(QStringView text, qsizetype index);

    // Where the unfinished escape sequence at the end of text begins: the last ESC when it lies in
    // the last kHoldBackWindow characters and no complete sequence starts there, or the open
    // operating-system command that ESC may be ending; -1 otherwise.
    static qsizetype incompleteTailStart(QStringView text);

    // text without its complete escape sequences, carriage returns and bells.
    static QString strip(QStringView text);
};
