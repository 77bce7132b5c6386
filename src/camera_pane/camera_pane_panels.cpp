/*
 * Turns what the panel area shows into the name of the view that stands for it. It is a plain
 * lookup that holds no state, so the answer depends on the argument alone.
 */
#include "camera_pane/camera_pane_panels.h"

QString panelViewName(PanelAreaContent content) {
    switch (content) {
    case PanelAreaContent::events:
        return QStringLiteral("EventsView");
    case PanelAreaContent::planetary:
        return QStringLiteral("PlanetaryView");
    case PanelAreaContent::stars:
        return QStringLiteral("StarsView");
    case PanelAreaContent::dso:
        return QStringLiteral("DSOView");
    // Several names do not follow their enumerator, so none can be derived from it: credits gives
    // "SettingsView", timer gives "IntervalometerView" and dashboard gives "MountView".
    case PanelAreaContent::credits:
        return QStringLiteral("SettingsView");
    case PanelAreaContent::handbook:
        return QStringLiteral("HandbookView");
    case PanelAreaContent::computer:
        return QStringLiteral("ComputerView");
    case PanelAreaContent::polarAlign:
        return QStringLiteral("PolarAlignView");
    case PanelAreaContent::scan:
        return QStringLiteral("ScanView");
    case PanelAreaContent::timer:
        return QStringLiteral("IntervalometerView");
    case PanelAreaContent::filter:
        return QStringLiteral("FilterView");
    case PanelAreaContent::script:
        return QStringLiteral("ScriptView");
    case PanelAreaContent::guiderSettings:
        return QStringLiteral("GuiderSettingView");
    case PanelAreaContent::cameraSettings:
        return QStringLiteral("ImagerSettingsView");
    case PanelAreaContent::download:
        return QStringLiteral("DownloadView");
    case PanelAreaContent::dashboard:
        return QStringLiteral("MountView");
    case PanelAreaContent::profile:
        return QStringLiteral("ProfileView");
    case PanelAreaContent::power:
        return QStringLiteral("PowerView");
    case PanelAreaContent::home:
        return QStringLiteral("HomeView");
    case PanelAreaContent::chartAndJoystick:
        return QStringLiteral("ChartAndJoystickRow");
    }
    // Reached only by a value outside the enumerators, which gets a null QString. The switch has
    // no default, so a compiler that warns about unhandled enumerators can point out a newly added
    // one here.
    return {};
}
