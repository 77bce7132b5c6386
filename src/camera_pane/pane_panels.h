#pragma once

#include "camera_pane/camera_pane_panels.h"
#include "camera_pane/pane_frame.h"
#include "camera_pane/pane_tracked.h"
#include "dashboard/radar_weather_detail.h"
#include "models/tracked_object.h"
#include "platform/page_storage.h"

#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class CameraPaneCapture;
class PaneTracking;
class ZoomController;
class VantrelState;

// Which of the pane's panels is open: the panel ids and the object panels, the icon strip that
// opens them and what the panel area shows. It owns the open flags and what the open panels
// keep (the radar's detail, the scroll offsets); what it needs of the rest of the pane comes
// through its hooks.
class PanePanels {
public:
    struct Hooks {
        // A guest or an unnamed client: downloads, the computer, power and chat are refused.
        std::function<bool()> unsignedClient;
        std::function<bool()> dslrSequenceRunning;
        std::function<bool()> chatUnread;
        std::function<void()> sshConnect;
        std::function<void()> sshDisconnect;
        // The highlighted object button follows what the pane tracks once the object panels close.
        // The event simulation and the body whose view it shows, when it runs.
        std::function<std::optional<TrackedObject>()> simulationPerspective;
        std::function<void(ActiveButton)> pressObjectButton;
        std::function<void()> showScriptList;
        std::function<void()> screenshot;
        std::function<void()> toggleFlip;
        std::function<bool()> flipped;
        std::function<bool()> guiderActive;
        std::function<bool()> intervalometerActive;
        std::function<void()> zoomModeOff;
        std::function<void()> focusPanelOpened;
        std::function<void()> focusPanelClosed;
        std::function<void()> bahtinovPanelOpened;
        std::function<void()> bahtinovPanelClosed;
        // The cameras the workspace frame reports ready, for the preview panel.
        std::function<bool()> dslrInitialized;
        std::function<bool()> ccdInitialized;
    };

    PanePanels(std::shared_ptr<CameraPaneCapture> capture, ZoomController& zoom, PaneTracking& tracking,
               PaneFrame& frame, Hooks hooks);

    // Opens the panel, closing the others (the preview stays), or closes it; refused with a
    // status message where the client or a running capture does not allow it.
    void toggleMode(PanelId id);
    void pressStripButton(StripButton button);
    bool isOpen(PanelId id) const { return _panels[size_t(id)]; }
    bool isObjectPanelOpen(ObjectPanel panel) const { return _objectPanels[size_t(panel)]; }
    // The flags alone, for the pane's own flows: nothing else changes and nothing is rebuilt.
    void closePanel(PanelId id);
    void setObjectPanelOpen(ObjectPanel panel, bool open) { _objectPanels[size_t(panel)] = open; }
    void closeObjectPanels() { _objectPanels.fill(false); }
    static bool isMaintenancePanel(PanelId id);
    PanelAreaContent panelAreaContent() const;
    QList<StripEntry> iconStrip() const;

    bool radarOverlayBuilt() const { return _radarOverlayBuilt; }
    const std::optional<RadarWeatherDetail>& radarDetail() const { return _radarDetail; }
    void setRadarDetail(std::optional<RadarWeatherDetail> detail);
    void forgetRadarDetail() { _radarDetail.reset(); }
    // Where the panels keep their scroll offsets while the pane lives, so a panel rebuilt or
    // reopened comes back where it was; each pane has its own.
    const std::shared_ptr<PageStorage>& pageStorage() const { return _pageStorage; }

private:
    void clearPlateSolveResult();
    void showLastPreview();

    std::shared_ptr<CameraPaneCapture> _capture;
    ZoomController& _zoom;
    PaneTracking& _tracking;
    PaneFrame& _frame;
    Hooks _hooks;

    std::array<bool, kPanelCount> _panels{};
    std::array<bool, kObjectPanelCount> _objectPanels{};
    std::optional<RadarWeatherDetail> _radarDetail;
    bool _radarOverlayBuilt = false;
    std::shared_ptr<PageStorage> _pageStorage = std::make_shared<PageStorage>();
};
