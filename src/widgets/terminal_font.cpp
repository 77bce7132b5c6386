#include "widgets/terminal_font.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>

#include <cmath>

bool drawsMonospaced(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal narrow = metrics.horizontalAdvance(QLatin1Char('i'));
    const qreal wide = metrics.horizontalAdvance(QLatin1Char('W'));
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
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : families) {
        if (!installed.contains(family, Qt::CaseInsensitive)) continue;
        QFont font = sized(QFont(family));
        font.setStyleHint(QFont::TypeWriter);
        if (drawsMonospaced(font)) return font;
    }
    const QFont fixed = sized(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    if (drawsMonospaced(fixed)) return fixed;
    QFont hinted = sized(QFont(QStringLiteral("monospace")));
    hinted.setStyleHint(QFont::TypeWriter);
    hinted.setFixedPitch(true);
    return hinted;
}
