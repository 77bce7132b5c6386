#include "pane/panel_factory.h"

#include "camera_pane/camera_pane_controller.h"
#include "pane/computer_overlays.h"
#include "pane/computer_view.h"
#include "pane/download_view.h"
#include "pane/events_view.h"
#include "pane/mount_view.h"
#include "widgets/placeholder_title.h"
#include "widgets/profile_view.h"

PlaceholderPanel::PlaceholderPanel(PanelAreaContent content, QWidget* parent) : QWidget(parent), _content(content) {
    setObjectName(panelViewName(content));
}

void PlaceholderPanel::paintEvent(QPaintEvent*) {
    paintPlaceholderTitle(this, panelViewName(_content), QColor(0x14, 0x14, 0x18));
}

namespace {

// The dashboard shows the pane's weather detail and hands the one the user picks back to it.
QWidget* createMountView(CameraPaneController& pane, QWidget* parent) {
    auto detailOf = [&pane] { return pane.radarDetail().value_or(RadarWeatherDetail::none); };
    auto* view = new MountView(
        detailOf(),
        [&pane](RadarWeatherDetail detail) {
            pane.setRadarDetail(detail == RadarWeatherDetail::none ? std::nullopt : std::optional(detail));
        },
        parent);
    QObject::connect(&pane, &CameraPaneController::changed, view, [view, detailOf] { view->setDetail(detailOf()); });
    return view;
}

// The event finder follows the pane's mode, simulation and latest snapshot on every rebuild.
QWidget* createEventsView(CameraPaneController& pane, QWidget* parent) {
    auto* view = new EventsView(eventsPanelInputsOf(pane), parent);
    QObject::connect(&pane, &CameraPaneController::changed, view,
                     [view, &pane] { view->setInputs(eventsPanelInputsOf(pane)); });
    return view;
}

} // namespace

QWidget* PanelFactory::create(PanelAreaContent content, CameraPaneController& pane, QWidget* parent) const {
    switch (content) {
    case PanelAreaContent::profile: {
        auto* profile = new ProfileView(parent);
        profile->setObjectName(panelViewName(content));
        return profile;
    }
    case PanelAreaContent::computer: return new ComputerView(maintenanceServices(), parent);
    case PanelAreaContent::download: return new DownloadView(maintenanceServices(), parent);
    case PanelAreaContent::power: return new PowerView(maintenanceServices(), parent);
    case PanelAreaContent::dashboard: return createMountView(pane, parent);
    case PanelAreaContent::events: return createEventsView(pane, parent);
    default: break;
    }
    return new PlaceholderPanel(content, parent);
}

QWidget* PanelFactory::createComputerDisplay(QWidget* parent) const {
    return new ComputerDisplayOverlay(maintenanceServices().shell, parent);
}

QWidget* PanelFactory::createComputerControls(QWidget* parent) const {
    MaintenanceServices services = maintenanceServices();
    return new ComputerControlsOverlay(services.shell, services.accounts, parent);
}

MaintenanceServices PanelFactory::maintenanceServices() const {
    return _maintenance ? _maintenance() : appMaintenanceServices();
}
