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
class PaneCapture;
class PaneDisplay;
class PaneFocusLoops;
class PaneObjectPanels;
class PaneSession;
class PaneTracking;
class ScriptSequenceController;
class ZoomController;
class VantrelState;

// Which of the pane's panels is open: the panel ids and the object panels, the icon strip that
// opens them and what the panel area shows. It owns the open flags and what the open panels
// keep (the radar's detail, the scroll offsets); it reads and drives the parts its panels stand
// for once connected to them, and what it needs of the pane around it comes through its hooks.
class PanePanels {
public:
    struct Hooks {
        std::function<bool()> dslrSequenceRunning;
        std::function<bool()> chatUnread;
        std::function<void()> sshConnect;
        std::function<void()> sshDisconnect;
        std::function<void(ActiveButton)> pressObjectButton;
        std::function<void()> screenshot;
    };
    // The parts built after the panels that the strip and the panels read and drive: the side and
    // the zoom box, the intervalometer, the focus loops of the focus and Bahtinov panels, the
    // session (a guest or an unnamed client is refused downloads, the computer, power and chat),
    // the event simulation whose body the strip highlights, and the script list.
    struct Links {
        PaneDisplay& display;
        const PaneSession& session;
        const PaneCapture& capture;
        PaneFocusLoops& focus;
        const PaneObjectPanels& objectPanels;
        ScriptSequenceController& scripts;
    };

    PanePanels(std::shared_ptr<CameraPaneCapture> capture, ZoomController& zoom, PaneTracking& tracking,
               PaneFrame& frame, Hooks hooks);
    void connectTo(Links links);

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
    PaneDisplay* _display = nullptr;
    const PaneCapture* _paneCapture = nullptr;
    PaneFocusLoops* _focus = nullptr;
    const PaneSession* _session = nullptr;
    const PaneObjectPanels* _objectPanelsPart = nullptr;
    ScriptSequenceController* _scripts = nullptr;

    std::array<bool, kPanelCount> _panels{};
    std::array<bool, kObjectPanelCount> _objectPanels{};
    std::optional<RadarWeatherDetail> _radarDetail;
    bool _radarOverlayBuilt = false;
    std::shared_ptr<PageStorage> _pageStorage = std::make_shared<PageStorage>();
};
