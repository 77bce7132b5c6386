#pragma once

#include "camera_pane/camera_pane_panels.h"
#include "maintenance/maintenance_services.h"

#include <QWidget>

#include <functional>

class CameraPaneController;

// Builds what the panel area shows for a content. Panels whose issues have not landed stand as a
// titled placeholder under their own view name, so the area's switching is the real one.
class PanelFactory {
public:
    virtual ~PanelFactory() = default;
    virtual QWidget* create(PanelAreaContent content, CameraPaneController& pane, QWidget* parent) const;
    // The terminal over the display and the command line in the status line, while the computer
    // panel is open.
    virtual QWidget* createComputerDisplay(QWidget* parent) const;
    virtual QWidget* createComputerControls(QWidget* parent) const;

    // The maintenance panels' services; the application's unless a test sets its own.
    void setMaintenanceServices(std::function<MaintenanceServices()> services) { _maintenance = std::move(services); }
    MaintenanceServices maintenanceServices() const;

private:
    std::function<MaintenanceServices()> _maintenance;
};

