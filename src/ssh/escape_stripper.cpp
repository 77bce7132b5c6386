#include "ssh/escape_stripper.h"

namespace {

constexpr char16_t kEscape = 0x1B;
constexpr char16_t kBell = 0x07;
constexpr char16_t kCarriageReturn = 0x0D;

inline bool inRange(char16_t c, char16_t low, char16_t high) { return c >= low && c <= high; }

} // namespace

qsizetype EscapeStripper::sequenceLength(QStringView text, qsizetype index) {
    const qsizetype n = text.size();
    const char16_t* s = reinterpret_cast<const char16_t*>(text.data());
    if (index + 1 >= n) return 0;
    const char16_t kind = s[index + 1];
    if (kind == u'[') {
        qsizetype j = index + 2;
        while (j < n && inRange(s[j], u'0', u'?')) ++j;
        while (j < n && inRange(s[j], u' ', u'/')) ++j;
        return j < n && inRange(s[j], u'@', u'~') ? j + 1 - index : 0;
    }
    if (kind == u']') {
        qsizetype j = index + 2;
        while (j < n && s[j] != kBell && s[j] != kEscape) ++j;
        if (j >= n) return 0;
        if (s[j] == kBell) return j + 1 - index;
        return j + 1 < n && s[j + 1] == u'\\' ? j + 2 - index : 0;
    }
    if (inRange(kind, u'@', u'Z') || kind == u'\\' || kind == u'^' || kind == u'_') return 2;
    return 0;
}

qsizetype EscapeStripper::incompleteTailStart(QStringView text) {
    const qsizetype windowStart = text.size() - kHoldBackWindow;
    const qsizetype last = text.lastIndexOf(QChar(kEscape));
    if (last < 0 || last < windowStart || sequenceLength(text, last) != 0) return -1;
    // A chunk that ends between an operating-system command and the backslash of its ending
    // ESC "\" would otherwise show the command's text: hold back from where the command starts.
    if (last >= 1) {
        const qsizetype previous = text.lastIndexOf(QChar(kEscape), last - 1);
        if (previous >= 0 && previous >= windowStart && previous + 1 < last && text[previous + 1] == u']' &&
            !text.sliced(previous, last - previous).contains(QChar(kBell))) {
            return previous;
        }
    }
    return last;
}

QString EscapeStripper::strip(QStringView text) {
    const qsizetype n = text.size();
    const char16_t* s = reinterpret_cast<const char16_t*>(text.data());
    QString out(n, Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    qsizetype written = 0;
    for (qsizetype i = 0; i < n;) {
        const char16_t c = s[i];
        if (c > kEscape) { // the common case: printable text
            d[written++] = c;
            ++i;
        } else if (c == kEscape) {
            const qsizetype length = sequenceLength(text, i);
            if (length > 0) {
                i += length;
            } else {
                d[written++] = c;
                ++i;
            }
        } else {
            // A carriage return before a line feed leaves the line feed, and a lone one goes too,
            // so every carriage return is dropped.
            if (c != kCarriageReturn && c != kBell) d[written++] = c;
            ++i;
        }
    }
    out.truncate(written);
    return out;
}
