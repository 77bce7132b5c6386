// The camera pane's background under its icon strip and its panel row: the pane's own dark,
// whatever the palette's window colour (the default style's is light).

#include "pane/camera_screen.h"
#include "pane/panel_factory.h"
#include "support/camera_pane_fixture.h"
#include "support/widget_shots.h"

#include <QCoreApplication>
#include <QScrollArea>

namespace {

class PaneBackgroundViewTest : public CameraPaneFixture {};

TEST_F(PaneBackgroundViewTest, TheStripAndTheJoystickRowShowThePanesDarkNotThePalettesWindow) {
    CameraScreen screen(CameraPaneServices{device, ssh}, {}, std::make_shared<PanelFactory>());
    QPalette light = screen.palette();
    light.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));
    screen.setPalette(light);
    screen.resize(402, 720);
    screen.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(screen.controller().panels().panelAreaContent(), PanelAreaContent::chartAndJoystick);
    const QImage shot = screen.grab().toImage();
    saveShot(QStringLiteral("camera_pane"), &screen, QStringLiteral("pane_background"));
    const QColor pane(0x10, 0x10, 0x14);
    // A corner of each row, where no control lies.
    QWidget* strip = screen.iconStripView()->widget();
    const QPoint places[] = {strip->mapTo(&screen, QPoint(2, 2)), screen.panelView()->mapTo(&screen, QPoint(2, 2))};
    for (const QPoint& at : places)
        EXPECT_EQ(shot.pixelColor(at).name(), pane.name()) << at.x() << "," << at.y();
}

} // namespace
