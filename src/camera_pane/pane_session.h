#pragma once

#include "camera_pane/camera_pane_services.h"
#include "camera_pane/pane_frame.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class PanePanels;

// The pane's link to the device and its session: the connection label and the disconnect banner,
// who is signed in, the controller's lock on a viewer's controls, the viewers asking for control
// and the chat. It keeps no state of its own; what it needs of the rest of the pane comes through
// its hooks.
class PaneSession {
public:
    struct Hooks {
        // The chat list scrolls to its end after a line was sent.
        std::function<void()> chatSent;
    };

    PaneSession(std::shared_ptr<CameraPaneDevice> device, std::shared_ptr<PaneImagingDevice> imaging,
                const PanePanels& panels, PaneFrame& frame, Hooks hooks);

    bool isConnected() const;
    // A viewer's controls that are the controller's are drawn disabled with this reason as their
    // tooltip ("Moving the mount is for the master (ann)"); none for the controller, or offline.
    std::optional<QString> controlLock(const QString& action) const;
    QString sessionServerName() const;
    QString sessionUserName() const;
    bool showsChatAttention() const;
    // Viewers asking for control; the key symbol shows from one, its number from two.
    int controlRequestCount() const;
    // A guest or a client without a name.
    bool isUnsignedClient() const;
    // The chat input's send action: true when the line was queued.
    bool handleChatMessage(const QString& text);

private:
    std::shared_ptr<CameraPaneDevice> _device;
    std::shared_ptr<PaneImagingDevice> _imaging;
    const PanePanels& _panels;
    PaneFrame& _frame;
    Hooks _hooks;
};
