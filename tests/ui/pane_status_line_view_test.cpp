// The camera pane's status line on screen: a message longer than its two lines stays readable.

#include "pane/camera_screen.h"
#include "pane/panel_factory.h"
#include "platform/display_snack_bar.h"
#include "support/camera_pane_fixture.h"

#include <QCoreApplication>

namespace {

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
    clock.advance(CameraPaneController::kDefaultStatusMs);
    QCoreApplication::processEvents();
    EXPECT_TRUE(line->toolTip().isEmpty()) << "no tooltip once the message is gone";
}

} // namespace
