/*
 * Checks the small panel controls and the scroll wheel on their own, without a pane around them.
 * Callbacks that count taps or collect values show what a click, key or scroll reported, and
 * expected numbers pin the circle button's scaling. For the look, a control is drawn into an image
 * over a fixed dark ground, and the tests search its pixels for brightness or for the yellow focus
 * mark. Several of these images are also saved as PNG files in the build folder, where a failed
 * save fails the test.
 */
#include "widgets/panel_controls.h"
#include "support/build_paths.h"
#include "widgets/scroll_wheel.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Resizes the widget as a side effect. DrawChildren without DrawWindowBackground keeps the
// palette's window colour from covering the dark fill, which the brightness checks rely on.
QImage renderOnDark(QWidget& widget, QSize size) {
    widget.resize(size);
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(0x12, 0x12, 0x12));
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

void saveControl(const QImage& image, const QString& name) {
    const QString folder = testing_support::buildPath(QStringLiteral("test-output/pane"));
    QDir().mkpath(folder);
    EXPECT_TRUE(image.save(QDir(folder).filePath(name + QStringLiteral(".png"))));
}

// QRect's bottom and right are the last row and column inside it, hence <=: a 160 x 60 area at the
// origin ends at x = 159, y = 59. The area must lie within the image.
int brightestIn(const QImage& image, const QRect& area) {
    int best = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) best = std::max(best, qGray(image.pixel(x, y)));
    return best;
}

TEST(PanelCircleButtonTest, ScaleFollowsTheSpaceWithinItsClamps) {
    struct Case {
        const char* name;
        std::optional<double> w, h;
        bool subtitle;
        double scale, boxW, boxH;
    };
    // The unscaled box is 98 wide and 83 high, or 98 high with a subtitle; the unbounded scale
    // 0.88 gives 98 * 0.88 = 86.24 and 83 * 0.88 = 73.04. At 50 x 50 the height alone would give
    // 50 * 0.88 / 83 = 0.53, which is raised to 0.55. At 120 x 60 it gives 0.636, between the
    // clamps.
    const Case cases[] = {
        {"unbounded", std::nullopt, std::nullopt, false, 0.88, 86.24, 73.04},
        {"unbounded with subtitle", std::nullopt, std::nullopt, true, 0.88, 86.24, 86.24},
        {"50 x 50, lower clamp", 50, 50, false, 0.55, 53.9, 45.65},
        {"200 x 200, upper clamp", 200, 200, false, 1.15, 112.7, 95.45},
        {"120 x 60, the height decides", 120, 60, false, 60 * 0.88 / 83, 98 * 60 * 0.88 / 83, 60 * 0.88},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 83, false, 0.88, 86.24, 73.04},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(PanelCircleButton::scaleFor(c.w, c.h, c.subtitle), c.scale, 1e-9);
        // A box needs a real size, so the unbounded and not-a-number rows have only their scale
        // compared.
        if (c.w && c.h && std::isfinite(*c.w)) {
            const QRectF box = PanelCircleButton::boxFor(QSizeF(*c.w, *c.h), c.subtitle);
            EXPECT_NEAR(box.width(), c.boxW, 1e-9);
            EXPECT_NEAR(box.height(), c.boxH, 1e-9);
            EXPECT_NEAR(box.center().x(), *c.w / 2, 1e-9);
        }
    }
}

TEST(PanelCircleButtonTest, TapAnywhereInTheBoxCallsOnTap) {
    int taps = 0;
    PanelCircleButton button({}, QStringLiteral("Home"), QStringLiteral("sync"), QColor(Qt::yellow), true,
                             [&] { ++taps; });
    button.resize(200, 200);
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(100, 150)); // below the disc, inside the box
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));     // outside it
    EXPECT_EQ(taps, 1);
    saveControl(renderOnDark(button, QSize(200, 200)), QStringLiteral("panel_circle_button"));
}

TEST(PanelActionButtonTest, DisabledSpinnerIsDimmedAndIgnoresTaps) {
    PanelActionButton button({}, QStringLiteral("Solve"), whiteAt(54), false, {}, true);
    EXPECT_FALSE(button.isTapEnabled());
    EXPECT_NEAR(button.baseColor().alphaF(), 0.35, 0.01);
    // The disabled button gives up the colour it was built with, whiteAt(54), while the active one
    // below keeps it.
    EXPECT_EQ(button.labelColor(), whiteAt(38));
    button.resize(80, 80);
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton); // nothing to call; nothing happens
    saveControl(renderOnDark(button, QSize(80, 80)), QStringLiteral("panel_action_button_spinner"));

    int taps = 0;
    PanelActionButton active({}, QStringLiteral("Align"), whiteAt(54), true, [&] { ++taps; }, false);
    EXPECT_EQ(active.labelColor(), whiteAt(54));
    active.resize(80, 80);
    active.show();
    QTest::mouseClick(&active, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    const QImage image = renderOnDark(active, QSize(80, 80));
    // The area is the button's upper middle, x 20 to 59 and y 10 to 39; the threshold of 64 stands
    // well clear of the ground's 18.
    EXPECT_GT(brightestIn(image, QRect(20, 10, 40, 30)), 0x40); // the default page symbol
    saveControl(image, QStringLiteral("panel_action_button"));
}

// Needs strong red and green with little blue. White fails on its blue and the cyan of the buttons
// under test on its red, so neither a label nor the button's colour passes for the focus mark.
bool hasFocusYellow(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() > 170 && c.blue() < 80) return true;
        }
    return false;
}

// The round panel buttons take the keyboard focus when they can be pressed, show it, and are
// pressed by Space, Return and Enter.
TEST(PanelButtonsKeyboardTest, TappableButtonsTakeFocusShowItAndArePressedByKeys) {
    int circleTaps = 0, actionTaps = 0;
    PanelCircleButton circle({}, QStringLiteral("Home"), std::nullopt, QColor(Qt::cyan), false, [&] { ++circleTaps; });
    PanelActionButton action({}, QStringLiteral("Align"), QColor(Qt::cyan), false, [&] { ++actionTaps; }, false);
    // The missing callback is what makes these two idle: the false before it is the same as in the
    // tappable pair.
    PanelCircleButton idleCircle({}, QStringLiteral("Home"), std::nullopt, QColor(Qt::cyan), false, {});
    PanelActionButton idleAction({}, QStringLiteral("Solve"), QColor(Qt::cyan), false, {}, false);
    EXPECT_EQ(circle.focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(action.focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(idleCircle.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(idleAction.focusPolicy(), Qt::NoFocus);

    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(&circle, key);
        QTest::keyClick(&action, key);
    }
    QTest::keyClick(&circle, Qt::Key_Space, Qt::ShiftModifier); // not a press
    QTest::keyClick(&action, Qt::Key_A);
    // Three keys make three taps, so Shift+Space and A added none.
    EXPECT_EQ(circleTaps, 3);
    EXPECT_EQ(actionTaps, 3);

    for (QWidget* button : std::initializer_list<QWidget*>{&circle, &action}) {
        button->resize(100, 90);
        button->show();
        // A widget has the focus only while its window is active, and activation may arrive later,
        // hence the wait below.
        QApplication::setActiveWindow(button);
        button->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->hasFocus(); }));
        EXPECT_TRUE(hasFocusYellow(renderOnDark(*button, QSize(100, 90))));
        button->clearFocus();
        EXPECT_FALSE(hasFocusYellow(renderOnDark(*button, QSize(100, 90))));
    }
}

TEST(PanelTextControlsTest, HeaderAndInfoColumnRender) {
    PanelHeader header(QStringLiteral("Polar"), QString(), QColor(Qt::green));
    const QImage headerImage = renderOnDark(header, QSize(240, 24));
    EXPECT_GT(brightestIn(headerImage, QRect(0, 0, 240, 24)), 0x60); // the title and ": " without a value
    saveControl(headerImage, QStringLiteral("panel_header"));

    PanelInfoColumn empty({}, QColor(Qt::green));
    const QImage emptyImage = renderOnDark(empty, QSize(160, 60));
    // With no rows nothing may be drawn, so the brightest pixel is exactly the ground's grey, 18.
    EXPECT_EQ(brightestIn(emptyImage, QRect(0, 0, 160, 60)), qGray(QColor(0x12, 0x12, 0x12).rgb()));

    PanelInfoColumn column({{QStringLiteral("RA"), QStringLiteral("05h 35m 17s")},
                            {QStringLiteral("Dec"), QStringLiteral("-05° 23′ 28″ and a long tail to cut")}},
                           QColor(Qt::cyan));
    saveControl(renderOnDark(column, QSize(160, 60)), QStringLiteral("panel_info_column"));
}

TEST(CenterLinesPainterTest, CrossSitsAtTheCentreWithTheOffsetBelow) {
    QImage image(100, 160, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    // The offset is 160 / 16 = 10, so the horizontal line lies at 80 + 10 = 90 and row 80, the
    // plain middle, stays dark. The vertical line stays at x = 50.
    CenterLinesPainter(Qt::white, 1, 160 / 16.0).paint(painter, image.size());
    painter.end();
    EXPECT_GT(qGray(image.pixel(50, 20)), 100);
    EXPECT_GT(qGray(image.pixel(10, 90)), 100);
    EXPECT_LT(qGray(image.pixel(10, 80)), 50);
    saveControl(image, QStringLiteral("center_lines"));
}

TEST(ScrollWheelTest, DraggingStepsTheValueAndTheCallersValueIsShownWithoutAReport) {
    QWidget window;
    window.resize(600, 100);
    QList<double> reported;
    auto* wheel = new ScrollWheel(5, 0, 10, 1, [&](double value) { reported << value; }, &window);
    wheel->setGeometry(0, 0, wheel->sizeHint().width(), wheel->sizeHint().height());
    EXPECT_EQ(wheel->sizeHint().width(), 302);
    // Fifteen past the middle offset is worth one step of 1, so 5 becomes 6 and is reported once.
    wheel->scrollTo(ScrollWheelSteps::kMiddleOffset + 15);
    EXPECT_EQ(reported, QList<double>{6});
    // A value set by the caller is shown but not reported back, so the list keeps its single
    // entry.
    wheel->setValue(2);
    EXPECT_EQ(wheel->value(), 2);
    EXPECT_EQ(reported.size(), 1);
    wheel->endScroll();
    saveControl(renderOnDark(*wheel, wheel->size()), QStringLiteral("scroll_wheel"));
}

} // namespace
