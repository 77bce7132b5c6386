/*
 * Drives a GradientButton with clicks and keys and compares rendered images of it. The callback
 * decides whether it can be pressed: with one the button is enabled, without one it is disabled
 * yet painted the same. render() gives the image tests a common size and a transparent ground, so
 * that pictures can be compared whole or sampled at fixed points.
 */
#include "support/build_paths.h"
#include "widgets/gradient_button.h"

#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Resizes the button it is given. Passing DrawChildren alone leaves out the window background,
// which the default flags would paint into the transparent corners.
QImage render(GradientButton& button) {
    button.resize(200, 42);
    QImage image(button.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

TEST(GradientButton, PressCallsTheCallback) {
    int presses = 0;
    GradientButton button([&] { ++presses; }, QStringLiteral("Create Account"), GradientButton::shellIcon(ShellIcon::personAdd));
    button.resize(200, 42);
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(button.isEnabled());
}

TEST(GradientButton, WithoutCallbackIgnoresPressesAndLooksTheSame) {
    GradientButton enabled([] {}, QStringLiteral("Sign In"));
    GradientButton disabled({}, QStringLiteral("Sign In"));
    EXPECT_FALSE(disabled.isEnabled());
    disabled.resize(200, 42);
    disabled.show();
    QSignalSpy clicks(&disabled, &QAbstractButton::clicked);
    QTest::mouseClick(&disabled, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 0);
    // Same label and icon colours: the disabled button is not greyed.
    EXPECT_EQ(render(enabled), render(disabled));
}

// The callback given again and again, taken away and given back, also while the page holding the
// button is disabled: the button presses exactly while it has one.
TEST(GradientButton, TheCallbackGivenAgainOrTakenAwayKeepsThePressAndTheCursorRight) {
    QWidget page;
    int presses = 0;
    // The page is the parent and deletes the button.
    auto* button = new GradientButton([&] { ++presses; }, QStringLiteral("Sign In"), {}, std::nullopt, &page);
    button->resize(200, 42);
    page.show();
    button->setOnPressed([&] { ++presses; });
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    page.setEnabled(false);
    // With the page disabled, isEnabled() is false for the button whatever its own state. The
    // button must still be disabled itself here, because Qt enables the other children again along
    // with the page.
    button->setOnPressed({});
    page.setEnabled(true);
    EXPECT_FALSE(button->isEnabled()) << "no callback: no press once the page is enabled again";
    EXPECT_EQ(button->cursor().shape(), Qt::ArrowCursor);
    button->setOnPressed({});
    // Adds 10, not 1, so that a total of 10 rules out the earlier callbacks as well as a second
    // call.
    button->setOnPressed([&] { presses += 10; });
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(presses, 10) << "the latest callback is the one called";
}

TEST(GradientButton, KeysPressItAndFocusIsDrawn) {
    int presses = 0;
    GradientButton button([&] { ++presses; }, QStringLiteral("Continue"));
    button.resize(200, 42);
    button.show();
    const QImage unfocused = render(button);
    button.activateWindow();
    // A widget has keyboard focus only while its window is active, so the wait must come before
    // the focus check.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&button));
    button.setFocus();
    ASSERT_TRUE(button.hasFocus());
    EXPECT_NE(render(button), unfocused) << "the focused button looks different";
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
        QTest::keyClick(&button, key);
    EXPECT_EQ(presses, 3);
    // The last argument marks the event as auto-repeat, which is what a held key sends.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(&button, &repeat);
    EXPECT_EQ(presses, 3) << "a held key presses once";
}

TEST(GradientButton, DiagonalGradientWithRoundedCorners) {
    GradientButton button({}, QString());
    const QImage image = render(button);
    // QImage::save() does not create missing folders.
    QDir().mkpath(testing_support::buildPath(QStringLiteral("test-output/widgets")));
    image.save(testing_support::buildPath(QStringLiteral("test-output/widgets/gradient_button.png")));
    // The very corner lies outside the 8-px rounding.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    // The two points mirror each other, each 6 px in from its edges and inside the rounding, and
    // the empty label leaves the gradient bare. The tolerance keeps the ranges apart: 27 to 39
    // against 60 to 72.
    const QColor topLeft = image.pixelColor(6, 6);
    const QColor bottomRight = image.pixelColor(193, 35);
    EXPECT_NEAR(topLeft.red(), 0x21, 6);
    EXPECT_NEAR(bottomRight.red(), 0x42, 6);
    EXPECT_LT(topLeft.red(), bottomRight.red());
}

TEST(GradientButton, IconInItsColourWhiteByDefault) {
    GradientButton plain({}, QStringLiteral("A"), GradientButton::shellIcon(ShellIcon::globe));
    EXPECT_EQ(plain.iconColor(), QColor(Qt::white));
    GradientButton tinted({}, QStringLiteral("A"), GradientButton::shellIcon(ShellIcon::globe), QColor(Qt::red));
    const QImage image = render(tinted);
    bool sawRed = false;
    for (int x = 0; x < image.width() && !sawRed; ++x)
        for (int y = 0; y < image.height() && !sawRed; ++y) {
            const QColor c = image.pixelColor(x, y);
            // The white letter fails the green limit and the gradient's red is far below 200, so a
            // match comes from the icon.
            sawRed = c.red() > 200 && c.green() < 80 && c.blue() < 80;
        }
    EXPECT_TRUE(sawRed);
}
