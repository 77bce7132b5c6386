// The connection label, the disconnect banner, the session's names and the chat.

#include "camera_pane/pane_session.h"

#include "camera_pane/pane_guarded.h"
#include "camera_pane/pane_panels.h"

#include "device/chat_room.h"
#include "device/vantrel_control.h"
#include "device/vantrel_state.h"

#include <exception>

// The panels and the frame are kept as references, so both must outlive this object; the two
// devices are shared and stay alive with it.
PaneSession::PaneSession(std::shared_ptr<CameraPaneDevice> device, std::shared_ptr<PaneImagingDevice> imaging,
                         const PanePanels& panels, PaneFrame& frame, Hooks hooks)
    : _device(std::move(device)), _imaging(std::move(imaging)), _panels(panels), _frame(frame),
      _hooks(std::move(hooks)) {}

bool PaneSession::isConnected() const {
    return _device->isConnected();
}

// An empty result means the control is free: for a client that is no viewer, and for a viewer that
// is the master client. Otherwise the text names the master, or gets an empty name when the device
// has no state yet.
std::optional<QString> PaneSession::controlLock(const QString& action) const {
    try {
        if (!_imaging->isViewerMode() || _imaging->isMasterClient()) return std::nullopt;
        const VantrelState* device = _device->state();
        return controlRefusalText(action, device ? device->masterName() : QString());
    } catch (const std::exception&) {
        return std::nullopt; // without a client nothing is refused for its role
    }
}

// While disconnected, a state that still holds a connection name, or else an access point name, is
// shown by it; "Offline" is left for no state or both names empty.
QString PaneSession::sessionServerName() const {
    const VantrelState* device = _device->state();
    if (!device) return QStringLiteral("Offline");
    if (isConnected()) return device->getConnectionDisplayName();
    if (!device->connectionName().isEmpty()) return device->connectionName();
    if (!device->apSsid().isEmpty()) return device->apSsid();
    return QStringLiteral("Offline");
}

QString PaneSession::sessionUserName() const {
    const VantrelState* device = _device->state();
    return device ? device->userName() : QString();
}

bool PaneSession::showsChatAttention() const {
    ChatRoom* room = _device->chatRoom();
    return isConnected() && room && room->unread().value() && !_panels.isOpen(PanelId::chats);
}

int PaneSession::controlRequestCount() const {
    const VantrelState* device = _device->state();
    return device ? int(device->controlRequests().size()) : 0;
}

// A missing device state gives an empty name and so counts as unsigned. The prefix test is
// case-sensitive: "guest_7" matches, "Guest_7" does not.
bool PaneSession::isUnsignedClient() const {
    const QString name = sessionUserName();
    return name.isEmpty() || name.startsWith(QLatin1String("guest_"));
}

bool PaneSession::handleChatMessage(const QString& text) {
    if (isUnsignedClient()) {
        _frame.say(QStringLiteral("Chat is for signed-in clients only"));
        return false;
    }
    bool sent = false;
    paneGuarded("sending a chat line", [&] {
        // sendChat answers with an error text; no text means the line was taken. The flag is set
        // before the hook runs, so it already records the sent line while the chat list scrolls.
        if (const std::optional<QString> error = _device->sendChat(text)) {
            _frame.say(*error);
            return;
        }
        sent = true;
        _hooks.chatSent();
    });
    return sent;
}
