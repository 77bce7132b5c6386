#include "ssh/terminal_buffer.h"

#include "ssh/escape_stripper.h"

void TerminalBuffer::resetShellState() {
    _pendingEscape.clear();
    _currentLine.clear();
}

void TerminalBuffer::appendLine(QStringView line) {
    _text.append(line);
    _text.append(u'\n');
}

void TerminalBuffer::startNewLine() {
    if (!_text.isEmpty() && !_text.endsWith(u'\n')) _text.append(u'\n');
}

bool TerminalBuffer::writeShellOutput(QStringView chunk) {
    QString text;
    text.reserve(_pendingEscape.size() + chunk.size());
    text.append(_pendingEscape);
    text.append(chunk);
    _pendingEscape.clear();

    const qsizetype tail = EscapeStripper::incompleteTailStart(text);
    if (tail >= 0) {
        _pendingEscape = text.mid(tail);
        text.truncate(tail);
    }
    const QString cleaned = EscapeStripper::strip(text);
    if (cleaned.isEmpty()) return false;

    const qsizetype lastLineFeed = cleaned.lastIndexOf(u'\n');
    if (lastLineFeed >= 0) {
        _currentLine = cleaned.mid(lastLineFeed + 1);
    } else {
        _currentLine.append(cleaned);
    }
    // Output without line feeds (a progress bar redrawn with carriage returns, or one huge chunk
    // after a single early line feed) would make the unfinished line unbounded; it is held to the
    // same bound as the text.
    if (_currentLine.size() > kMaxLength) _currentLine.remove(0, _currentLine.size() - kKeepLength);
    _text.append(cleaned);
    return true;
}

bool TerminalBuffer::reprintPromptIfBuried() {
    if (_currentLine.isEmpty() || _text.endsWith(_currentLine)) return false;
    startNewLine();
    _text.append(_currentLine);
    return true;
}

bool TerminalBuffer::trim() {
    if (_text.size() <= kMaxLength) return false;
    const qsizetype from = _text.size() - kKeepLength;
    const qsizetype lineFeed = _text.indexOf(u'\n', from);
    _text.remove(0, lineFeed >= 0 ? lineFeed + 1 : from);
    return true;
}
