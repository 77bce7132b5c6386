/*
 * Picks the terminal font by trying candidates from most to least preferred, each at its final
 * size, and returning the first that passes drawsMonospaced. The last resort goes out unmeasured,
 * so a caller always gets a font but must not count on equal columns in that case.
 */
#include "widgets/terminal_font.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>

#include <cmath>
#include <optional>

bool drawsMonospaced(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal narrow = metrics.horizontalAdvance(QLatin1Char('i'));
    const qreal wide = metrics.horizontalAdvance(QLatin1Char('W'));
    // A tolerance of 1 %: advances of 8.00 and 8.05 pass, 4 and 14 do not, and a zero advance
    // fails.
    return narrow > 0 && std::abs(narrow - wide) < 0.01 * wide;
}

QFont terminalFont(int pointSize) {
    const auto sized = [pointSize](QFont font) {
        if (pointSize > 0) font.setPointSize(pointSize);
        return font;
    };
    static const QStringList families{
        QStringLiteral("Cascadia Mono"),  QStringLiteral("Consolas"),        QStringLiteral("DejaVu Sans Mono"),
        QStringLiteral("Noto Sans Mono"), QStringLiteral("Liberation Mono"), QStringLiteral("Ubuntu Mono"),
        QStringLiteral("Courier New"),
    };
    // The family at the size, when it draws monospaced.
    const auto monospaced = [&sized](const QString& family) -> std::optional<QFont> {
        QFont font = sized(QFont(family));
        font.setStyleHint(QFont::TypeWriter);
        if (!drawsMonospaced(font)) return std::nullopt;
        return font;
    };
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : families) {
        // Qt would quietly substitute another face for a missing family, so a name has to be
        // installed before it is tried.
        if (!installed.contains(family, Qt::CaseInsensitive)) continue;
        if (const std::optional<QFont> font = monospaced(family)) return *font;
    }
    const QFont fixed = sized(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    if (drawsMonospaced(fixed)) return fixed;
    // The system's monospace choice may be a proportional face: any installed fixed-pitch family.
    for (const QString& family : installed) {
        // The flag only narrows the candidates; the measurement below decides.
        if (!QFontDatabase::isFixedPitch(family) || QFontDatabase::isPrivateFamily(family)) continue;
        if (const std::optional<QFont> font = monospaced(family)) return *font;
    }
    QFont hinted = sized(QFont(QStringLiteral("monospace")));
    hinted.setStyleHint(QFont::TypeWriter);
    hinted.setFixedPitch(true);
    return hinted;
}
