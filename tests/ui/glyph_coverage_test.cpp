#include "main/theme.h"
#include "pane/camera_screen.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace {

// The fonts that draw the text with the application's font and its fallbacks, or the reason a
// character has no glyph: a run with glyph 0 draws the empty box.
QString missingGlyphs(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.isEmpty()) return QStringLiteral("no glyph run");
    for (const QGlyphRun& run : runs)
        for (const quint32 glyph : run.glyphIndexes())
            if (glyph == 0) return QStringLiteral("a blank box from ") + run.rawFont().familyName();
    return {};
}

} // namespace

TEST(GlyphCoverage, EverySymbolTheStripAndThePanelsDrawHasAGlyph) {
    applyKorvoTheme(*qApp);
    QStringList symbols;
    for (int b = int(StripButton::home); b <= int(StripButton::power); ++b)
        symbols << stripSymbol(StripButton(b));
    // The display's banner and badges, the chat, the profile panel and the users sheet.
    symbols << QStringList{"⚠", "⚿", "✉", "➤", "🔗", "⛓", "🛡", "👁", "👤", "👥", "🔑", "🎮", "🪙",
                           "⌛", "☁", "⟳", "⋯", "◉", "○", "●", "✓", "✗", "→", "…"};
    QFont mono = QApplication::font();
    mono.setFamily(QStringLiteral("monospace"));
    for (const QString& symbol : symbols) {
        ASSERT_FALSE(symbol.isEmpty());
        for (const QFont& font : {QApplication::font(), mono})
            EXPECT_EQ(missingGlyphs(symbol, font), QString())
                << symbol.toStdString() << " U+" << QString::number(symbol.toUcs4().first(), 16).toStdString();
    }
}

// What users type in chat and in their names: Japanese (kana and kanji), Chinese and Korean.
TEST(GlyphCoverage, ChineseJapaneseAndKoreanTextHasGlyphs) {
    if (!QFontDatabase::families().contains(QStringLiteral("WenQuanYi Micro Hei")))
        GTEST_SKIP() << "the CJK font scripts/install-deps.sh installs is not here";
    applyKorvoTheme(*qApp);
    for (const QString& text : {QStringLiteral("こんばんは、月がきれい"), QStringLiteral("カメラ 望遠鏡"),
                                QStringLiteral("今晚的星空很美"), QStringLiteral("안녕하세요")})
        EXPECT_EQ(missingGlyphs(text, QApplication::font()), QString()) << text.toStdString();
}
