/*
 * Turns a typed angle into a number in stages. _sexagesimal takes off the sign, rewrites unit
 * marks and blanks as colons and sums the pieces, readNumber vets each piece, and raHours or
 * decDegrees then applies its own range. A refusal at any stage ends the parse with an empty
 * optional.
 */
#include "astronomy/sky_coord_parse.h"

#include "astronomy/angle_reduction.h"
#include "astronomy/coordinates.h"

#include <QRegularExpression>
#include <QStringList>
#include <cmath>

namespace {

// An optional sign, digits with an optional decimal point, an optional exponent; "nan" and
// "inf" are not numbers a user types for a coordinate.
std::optional<double> readNumber(const QString& piece) {
    // \z matches only at the very end, whereas $ would also accept a final line break.
    static const QRegularExpression number(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\z)"));
    if (!number.match(piece).hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = piece.toDouble(&ok);
    // A text such as 1e999 fits the pattern but overflows a double, so it is refused here.
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

} // namespace

std::optional<double> SkyCoordParse::_sexagesimal(const QString& text) {
    QString s = text.trimmed();
    // A typographic minus or an en dash must become a plain hyphen before the sign test below.
    s.replace(QChar(0x2212), QLatin1Char('-')).replace(QChar(0x2013), QLatin1Char('-'));
    if (s.isEmpty()) return std::nullopt;
    // The sign is held apart and applied to the whole sum: "-10:30" gives -10.5, not -9.5, and
    // "-0:30" keeps its minus.
    double sign = 1.0;
    if (s.startsWith(QLatin1Char('-'))) {
        sign = -1.0;
        s.remove(0, 1);
    } else if (s.startsWith(QLatin1Char('+'))) {
        s.remove(0, 1);
    }
    for (QChar mark : {QChar(0x00B0), QChar(0x00BA), QChar('d'), QChar('D')})
        s.replace(mark, QLatin1Char(':'));
    for (QChar mark : {QChar('h'), QChar('H')})
        s.replace(mark, QLatin1Char(':'));
    for (QChar mark : {QChar('m'), QChar('M'), QChar(0x2032), QChar('\'')})
        s.replace(mark, QLatin1Char(':'));
    for (QChar mark : {QChar('s'), QChar('S'), QChar(0x2033), QChar('"')})
        s.remove(mark);
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    static const QRegularExpression spaces(QStringLiteral(R"(\s+)"));
    static const QRegularExpression colons(QStringLiteral(":+"));
    // Blanks beside marks leave runs of colons, so these are collapsed next: "5h 30m" becomes
    // "5::30:", then "5:30:", and "5:30" once the end is trimmed.
    s.replace(spaces, QStringLiteral(":"));
    s.replace(colons, QStringLiteral(":"));
    if (s.startsWith(QLatin1Char(':'))) s.remove(0, 1);
    if (s.endsWith(QLatin1Char(':'))) s.chop(1);

    const QStringList pieces = s.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.isEmpty() || pieces.size() > 3) return std::nullopt;
    double value = 0.0;
    double scale = 1.0;
    for (const QString& piece : pieces) {
        const std::optional<double> number = readNumber(piece);
        if (!number) return std::nullopt;
        // "12:30:36" sums to 12 + 30/60 + 36/3600 = 12.51.
        value += *number / scale;
        scale *= 60.0;
    }
    return sign * value;
}

std::optional<double> SkyCoordParse::raHours(const QString& text) {
    const std::optional<double> parsed = _sexagesimal(text);
    if (!parsed) return std::nullopt;
    double v = *parsed;
    // 180 becomes 12 h, while exactly 24 still counts as hours.
    if (std::abs(v) > 24 && std::abs(v) <= 360) v /= 15.0;
    const double h = reduceHours(v);
    if (!(h >= 0 && h < 24)) return std::nullopt;
    return h;
}

std::optional<double> SkyCoordParse::decDegrees(const QString& text) {
    const std::optional<double> v = _sexagesimal(text);
    // Declination is not wrapped: 91 is refused.
    if (!v || *v < -90 || *v > 90) return std::nullopt;
    return v;
}
