// The camera pane's status line on screen: a message longer than its two lines stays readable.

#include "pane/camera_screen.h"
#include "pane/panel_factory.h"
#include "platform/display_snack_bar.h"
#include "support/camera_pane_fixture.h"
#include "support/widget_shots.h"

#include <QCoreApplication>

namespace {

// Sends messages through the static DisplaySnackBar and checks what the screen's status line makes
// of them: the tooltip with the full text, the countdown, and the wrapping into two lines. Time
// moves only when a test advances the manual clock, and pending events are run after each message
// or clock step before the line is read. The wrapping is checked twice, on the strings that
// statusLineLines returns and on the pixels of the drawn line.
class PaneStatusLineViewTest : public CameraPaneFixture {};

TEST_F(PaneStatusLineViewTest, ALongMessageIsReadWholeInTheTooltipAndGoesWithIt) {
    CameraScreen screen(CameraPaneServices{device, ssh}, {}, std::make_shared<PanelFactory>());
    screen.resize(380, 720);
    screen.show();
    QCoreApplication::processEvents();
    auto* line = screen.findChild<QWidget*>(QStringLiteral("paneStatusLine"));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->height(), CameraScreen::kStatusHeight);
    const QString text = QStringLiteral("GoTo refused: the mount reports that its declination axis is at its "
                                        "limit and the target lies beyond it; move the mount back by hand first");
    DisplaySnackBar::show(text);
    QCoreApplication::processEvents();
    EXPECT_EQ(line->toolTip(), text);
    // The message was shown without a duration, so the default one applies, and advancing by
    // exactly that long must already clear it.
    clock.advance(CameraPaneController::kDefaultStatusMs);
    QCoreApplication::processEvents();
    EXPECT_TRUE(line->toolTip().isEmpty()) << "no tooltip once the message is gone";
}

// A countdown's tick changes one text: the line shows it, and neither the pane nor its panel is
// rebuilt for it. Its end brings the capture row back with one rebuild.
TEST_F(PaneStatusLineViewTest, ACountdownTickRedrawsTheStatusLineAloneAndItsEndRebuildsOnce) {
    CameraScreen screen(CameraPaneServices{device, ssh}, {}, std::make_shared<PanelFactory>());
    screen.resize(380, 720);
    screen.show();
    QCoreApplication::processEvents();
    QWidget* line = screen.statusLineView();
    // The count of 3 decides the end, not the 5000 beside it: steps of one second show 2s, then
    // 1s, and the third clears the line.
    DisplaySnackBar::show(QStringLiteral("Mount is slewing"), 5000, 3);
    QCoreApplication::processEvents();
    // Counting starts after the message's arrival has been processed, so a rebuild caused by its
    // first showing is not included.
    int rebuilds = 0;
    QObject::connect(&screen.controller(), &ChangeNotifier::changed, &screen, [&] { ++rebuilds; });
    for (const int left : {2, 1}) {
        clock.advance(1000);
        QCoreApplication::processEvents();
        EXPECT_EQ(line->toolTip(), QStringLiteral("Mount is slewing for %1s").arg(left));
    }
    EXPECT_EQ(rebuilds, 0);
    clock.advance(1000);
    QCoreApplication::processEvents();
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(screen.controller().statusRow(), StatusLineRow::captureButtons);
    EXPECT_TRUE(line->toolTip().isEmpty());
}

} // namespace

namespace {

// How many rows of the picture, top to bottom, the text spans: light pixels inside the box's
// border.
int textHeight(const QImage& image) {
    int top = -1, bottom = -1;
    for (int y = 4; y < image.height() - 4; ++y) {
        bool ink = false;
        // The scan of a row ends at its first light pixel, as one is enough to count the row.
        for (int x = 14; x < image.width() - 14 && !ink; ++x)
            ink = qGray(image.pixel(x, y)) > 120;
        if (!ink) continue;
        if (top < 0) top = y;
        bottom = y;
    }
    return top < 0 ? 0 : bottom - top + 1;
}

} // namespace

TEST_F(PaneStatusLineViewTest, AMessageShowsOnTwoLinesAndOnlyALongerOneIsCut) {
    QFont font;
    font.setPixelSize(14);
    const QString two = QStringLiteral("Start near Dec +10°, ~2.5h from meridian, then Measure the first position");
    // The break falls on a space and drops it, so joining the lines with one space must give back
    // the message exactly.
    EXPECT_EQ(statusLineLines(font, two, 330).join(u' '), two) << "two lines show whole";
    EXPECT_EQ(statusLineLines(font, two, 330).size(), 2);
    EXPECT_EQ(statusLineLines(font, QStringLiteral("Mount busy"), 330), QStringList{QStringLiteral("Mount busy")});
    const QString four = two + QStringLiteral(", and then follow the steps of the panel one by one to the end");
    const QStringList cut = statusLineLines(font, four, 330);
    ASSERT_EQ(cut.size(), 2);
    EXPECT_TRUE(cut[1].endsWith(QStringLiteral("…")));
    // The ellipsis counts towards the width: text is given up until both fit in 330 px.
    EXPECT_LE(QFontMetricsF(font).horizontalAdvance(cut[1]), 330);
    // The first line is an untouched beginning of the message; only the second one is shortened.
    EXPECT_TRUE(four.startsWith(cut[0]));

    // On screen: two lines of text in the box.
    CameraScreen screen(CameraPaneServices{device, ssh}, {}, std::make_shared<PanelFactory>());
    screen.resize(380, 720);
    screen.show();
    QCoreApplication::processEvents();
    QWidget* line = screen.statusLineView();
    DisplaySnackBar::show(four);
    QCoreApplication::processEvents();
    const int lineSpacing = int(QFontMetricsF(font).lineSpacing());
    saveShot(QStringLiteral("camera_pane"), &screen, QStringLiteral("status_line_two_lines"));
    // One line of glyphs is lower than one line spacing, while two span a spacing plus a glyph's
    // height, so one and a half spacings separates the cases. Multiplying first matters in whole
    // numbers: a spacing of 17 gives 25, whereas 3 / 2 taken first would be 1.
    EXPECT_GT(textHeight(screen.grab(line->geometry()).toImage()), lineSpacing * 3 / 2) << "two lines of text";
    DisplaySnackBar::show(QStringLiteral("Mount busy"));
    QCoreApplication::processEvents();
    EXPECT_LT(textHeight(screen.grab(line->geometry()).toImage()), lineSpacing);
}
