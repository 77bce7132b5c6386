// Every panel the icon strip opens, in a pane as wide as it stands beside the ephemeris pages at
// the ordinary 1280 x 720 window: its controls lie within the pane's width, and what does not fit
// the panel row's height is reached by scrolling it.

#include "pane/camera_screen.h"
#include "pane/panel_factory.h"
#include "shell/workspace_layout.h"
#include "support/camera_pane_fixture.h"
#include "support/widget_shots.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>

namespace {

class PanePanelsReachTest : public CameraPaneFixture {};

// What a user presses, types in or reaches with Tab.
bool isControl(const QWidget* widget) {
    return (widget->focusPolicy() & Qt::TabFocus) || qobject_cast<const QAbstractButton*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QLineEdit*>(widget) ||
           (qobject_cast<const QAbstractSlider*>(widget) &&
            !qobject_cast<const QAbstractScrollArea*>(widget->parentWidget()));
}

// The control's place in the panel, or none where a parent cuts it off; a scroll area inside the
// panel brings its content into view itself, so there the scroll area's own place counts.
std::optional<QRect> placeInPanel(QWidget* control, QWidget* panel) {
    QWidget* at = control;
    QRect place = control->rect();
    while (at != panel) {
        QWidget* parent = at->parentWidget();
        if (!parent) return std::nullopt;
        place.translate(at->pos());
        auto* area = qobject_cast<QAbstractScrollArea*>(parent->parentWidget());
        if (area && area->viewport() == parent) {
            at = area;
            place = area->rect();
            continue;
        }
        if (!parent->rect().contains(place)) return std::nullopt;
        at = parent;
    }
    return place;
}

} // namespace

TEST_F(PanePanelsReachTest, EveryPanelsControlsFitThePaneWidthOrScrollIntoView) {
    open();
    device->signIn(QStringLiteral("ann")); // the maintenance panels are for signed-in clients
    CameraScreen screen(CameraPaneServices{device, ssh}, {}, std::make_shared<PanelFactory>());
    // The pane's width beside the ephemeris pages in a 1280 x 720 window.
    const int paneWidth = int(WorkspaceLayout::pageWidth(720, 0));
    ASSERT_GE(paneWidth, 380);
    screen.resize(paneWidth, 720);
    screen.show();
    QCoreApplication::processEvents();
    const StripButton panels[] = {
        StripButton::home,       StripButton::planetary,      StripButton::stars,     StripButton::dso,
        StripButton::events,     StripButton::profile,        StripButton::dashboard, StripButton::guiderSettings,
        StripButton::polarAlign, StripButton::scan,           StripButton::script,    StripButton::filter,
        StripButton::timer,      StripButton::cameraSettings, StripButton::download,  StripButton::credits,
        StripButton::handbook,   StripButton::computer,       StripButton::power,
    };
    for (const StripButton button : panels) {
        SCOPED_TRACE(stripToolTip(button).toStdString());
        screen.controller().panels().pressStripButton(button);
        for (int i = 0; i < 5; ++i) {
            clock.advance(100);
            QCoreApplication::processEvents();
        }
        QWidget* panel = screen.panelView();
        ASSERT_TRUE(panel);
        ASSERT_NE(screen.controller().panels().panelAreaContent(), PanelAreaContent::chartAndJoystick);
        QWidget* viewport = panel->parentWidget();
        EXPECT_LE(panel->width(), viewport->width()) << "no sideways scrolling to reach a control";
        for (QWidget* control : panel->findChildren<QWidget*>()) {
            if (!isControl(control) || !control->isVisibleTo(panel)) continue;
            const QString name = control->objectName().isEmpty()
                                     ? QString::fromLatin1(control->metaObject()->className())
                                     : control->objectName();
            const std::optional<QRect> place = placeInPanel(control, panel);
            ASSERT_TRUE(place) << name.toStdString() << " is cut off by its parent";
            EXPECT_TRUE(panel->rect().contains(*place)) << name.toStdString();
            EXPECT_LE(place->right(), viewport->width()) << name.toStdString() << " lies past the pane's width";
        }
        screen.controller().panels().pressStripButton(button); // closes it again
        QCoreApplication::processEvents();
    }
    screen.controller().panels().pressStripButton(StripButton::timer);
    screen.controller().capture().handleSelectedButtonChange(QStringLiteral("A"));
    QCoreApplication::processEvents();
    saveShot(QStringLiteral("camera_pane"), &screen, QStringLiteral("intervalometer_astro"));
}
