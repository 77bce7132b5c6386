#include "camera_pane/camera_pane_services.h"

#include "device/chat_room.h"
#include "device/vantrel_client.h"
#include "ssh/ssh_manager.h"

namespace {

class AppCameraPaneDevice : public CameraPaneDevice {
public:
    VantrelState* state() const override {
        return VantrelClient::isInitialized() ? VantrelClient::instance().state() : nullptr;
    }
    ChatRoom* chatRoom() const override {
        return VantrelClient::isInitialized() ? &VantrelClient::instance().chatRoom() : nullptr;
    }
    bool isConnected() const override { return VantrelClient::isInitialized() && VantrelClient::instance().isConnected(); }
    // The client does not run DSLR time-lapses yet.
    bool dslrSequenceRunning() const override { return false; }

    std::optional<QString> sendChat(const QString& text) override { return VantrelClient::instance().sendChat(text); }
    // The client has no target-position polling and no guider stream region yet: nothing to stop
    // or to clear, but a missing client still fails as every other use does.
    void stopPositionPolling() override { VantrelClient::instance(); }
    void setGuiderRegion(std::optional<GuiderRegion>) override { VantrelClient::instance(); }
};

class AppCameraPaneSsh : public CameraPaneSsh {
public:
    void connect() override { SSHManager::instance().connect(); } // not awaited: the panels show its progress
    void disconnect() override { SSHManager::instance().disconnect(); }
};

} // namespace

CameraPaneServices appCameraPaneServices() {
    return {std::make_shared<AppCameraPaneDevice>(), std::make_shared<AppCameraPaneSsh>()};
}
