#include "charts/dso_painter.h"
#include "ui/chart_test_support.h"

using namespace chart_test;

TEST(DsoSymbols, SizeFollowsTheShorterSideOrTheChartScale) {
    struct Row {
        QSizeF canvas;
        double arcmin, field;
        DsoProjection projection;
        std::optional<double> scale;
        double expected;
    };
    const Row rows[] = {
        {{400, 300}, 60, 10, DsoProjection::linear, {}, 30},
        {{400, 300}, 6, 10, DsoProjection::stereographic, 50, 5},
        {{1000, 1000}, 6, 1, DsoProjection::stereographic, 50, 5},
        {{400, 300}, 60, 10, DsoProjection::stereographic, {}, 30}, // no scale: linear
        {{400, 300}, 0, 10, DsoProjection::linear, {}, 0},
    };
    for (const Row& row : rows)
        EXPECT_DOUBLE_EQ(DSOPainter::symbolSize(row.canvas, row.arcmin, row.field, row.projection, row.scale),
                         row.expected);
}

TEST(DsoSymbols, FallbackDiscDoubleStarAndFixedDots) {
    // A code outside the table, in any case, draws a yellow disc of radius c / 2 (c = 30 here).
    for (const QString& code : {QStringLiteral("Other"), QStringLiteral("g"), QStringLiteral("Galaxy")}) {
        const QImage image = painted(400, 300, [&](QPainter& p, const QSizeF& s) {
            DSOPainter::drawDSO(p, QPointF(200, 150), code, s, 60, 10);
        });
        EXPECT_EQ(pixel(image, QPointF(212, 150)), QColor(0xFF, 0xEB, 0x3B)) << code.toStdString();
        EXPECT_EQ(pixel(image, QPointF(218, 150)), kBackground) << code.toStdString();
    }

    // c = 100: discs of radius 5 and 3.5, 10 px apart.
    const QImage pair = painted(600, 600, [](QPainter& p, const QSizeF& s) {
        DSOPainter::drawDSO(p, QPointF(300, 300), QStringLiteral("**"), s, 100, 10);
    });
    EXPECT_EQ(pixel(pair, QPointF(303, 300)), QColor(0xAB, 0x47, 0xBC));
    EXPECT_EQ(pixel(pair, QPointF(310, 300)), QColor(0xAB, 0x47, 0xBC));
    EXPECT_EQ(pixel(pair, QPointF(300, 307)), kBackground);

    // Size 0: the open cluster's and the planetary nebula's fixed centres remain.
    for (const QString& code : {QStringLiteral("OC"), QStringLiteral("PN")}) {
        const QImage image = painted(
            100, 100, [&](QPainter& p, const QSizeF& s) { DSOPainter::drawDSO(p, QPointF(50, 50), code, s, 0, 10); });
        EXPECT_NE(pixel(image, QPointF(50, 50)), kBackground) << code.toStdString();
    }
}

TEST(DsoSymbols, EveryTypeOnOneSheet) {
    const QStringList codes{QStringLiteral("G"),  QStringLiteral("GC"), QStringLiteral("OC"), QStringLiteral("PN"),
                            QStringLiteral("NB"), QStringLiteral("**"), QStringLiteral("X")};
    const QImage sheet = painted(140 * codes.size(), 140, [&](QPainter& p, const QSizeF&) {
        for (int i = 0; i < codes.size(); ++i)
            DSOPainter::drawDSO(p, QPointF(70 + 140 * i, 70), codes[i], QSizeF(140, 140), 60, 1.4);
    });
    saveChart(sheet, QStringLiteral("deep_sky_symbols"));
    // The galaxy's core (radius 20) is solid main blue between its arms; the nebula's centre lies
    // inside its soft blob.
    EXPECT_EQ(pixel(sheet, QPointF(70, 80)), QColor(0x42, 0xA5, 0xF5));
    EXPECT_NE(pixel(sheet, QPointF(70 + 140 * 4, 70)), kBackground);
}
