/*
 * Gives script code a steady view of a client that may appear late or be swapped. Status is read
 * afresh on request, while script commands go straight to the current client. List listeners are
 * also remembered here, so that followClient() can register them again with each new client. A
 * change of client or of the watched parts of its state comes out as statusChanged.
 */
#include "pointing/script_device.h"

#include "accounts/korvo_account.h"
#include "device/vantrel_client.h"
#include "device/vantrel_state.h"

#include <QPointer>

#include <vector>

namespace {

class AppScriptDevice : public ScriptDevice {
public:
    AppScriptDevice() {
        // The client may come after the controller, or be replaced: the state and the list
        // listeners follow it.
        QObject::connect(&VantrelClient::instanceChanges(), &ChangeNotifier::changed, this, [this] {
            // Moves the subscriptions first, so that whoever reacts to statusChanged already finds
            // the new client followed.
            followClient();
            Q_EMIT statusChanged();
        });
        // A client that exists already sends no instance change, so it has to be picked up here.
        followClient();
    }

    // Fills in what is known and stops at the first missing layer: without a client only the
    // address and the account's admin flag are set, and without a state also the connected flag.
    // The other fields keep their defaults.
    ScriptDeviceStatus status() const override {
        ScriptDeviceStatus status;
        status.serverAddress = VantrelConnection::host();
        status.accountIsAdmin = KorvoAccount::instance().isAdmin();
        if (!VantrelClient::isInitialized()) return status;
        const VantrelClient& client = VantrelClient::instance();
        status.connected = client.connection().isConnected();
        const VantrelState* state = client.state();
        if (!state) return status;
        status.telescopeName = state->connectionType() == ConnectionKind::apMode ? state->apSsid() : state->connectionName();
        status.scriptRunning = state->scriptRunning();
        status.scriptStep = state->scriptPhase();
        status.scriptOwner = state->scriptOwner();
        status.scriptTarget = state->scriptTarget();
        status.scriptWaitSeconds = state->scriptWaitSeconds();
        // The role held on the device, separate from accountIsAdmin, which comes from the
        // signed-in account.
        status.grantedAdmin = state->clientRole() == ClientRole::admin;
        return status;
    }

    QCoro::Task<bool> setScript(ScriptJob job) override {
        return VantrelClient::instance().scripts().setScript(std::move(job));
    }
    QCoro::Task<bool> deleteScript(QString id) override {
        return VantrelClient::instance().scripts().deleteScript(std::move(id));
    }
    QCoro::Task<bool> cancelScript() override { return VantrelClient::instance().scripts().cancelScript(); }
    std::optional<QString> lastScriptError() const override {
        return VantrelClient::isInitialized() ? VantrelClient::instance().scripts().lastScriptError() : std::nullopt;
    }
    void requestScripts() override {
        if (VantrelClient::isInitialized()) VantrelClient::instance().scripts().requestScripts();
    }
    void stopPositionPolling() override { VantrelClient::instance().pointing().stopPositionPolling(); }

    void addScriptsListener(const QObject* owner, ListListener listener) override {
        // One entry per owner: adding again replaces the earlier listener.
        std::erase_if(_listeners, [owner](const Registered& registered) { return registered.owner == owner; });
        // Stored as a copy because the original is moved to the client below. With no client yet,
        // this entry is what followClient() later registers.
        _listeners.push_back({owner, listener});
        if (VantrelClient::isInitialized())
            VantrelClient::instance().scripts().addScriptsListener(owner, std::move(listener));
    }
    void removeScriptsListener(const QObject* owner) override {
        std::erase_if(_listeners, [owner](const Registered& registered) { return registered.owner == owner; });
        if (VantrelClient::isInitialized()) VantrelClient::instance().scripts().removeScriptsListener(owner);
    }

private:
    struct Registered {
        // Turns null by itself when the owner is destroyed, which lets followClient() drop the
        // entry.
        QPointer<const QObject> owner;
        ListListener listener;
    };

    void followClient() {
        // Drops the old state's connection first, or a second call would leave two and signal each
        // change twice. On the first call the handle is empty and this does nothing.
        QObject::disconnect(_stateChanges);
        // The listeners stay in the list while there is no client, ready for the next one.
        if (!VantrelClient::isInitialized()) return;
        VantrelClient& client = VantrelClient::instance();
        if (VantrelState* state = client.state())
            _stateChanges = state->onConcerns(VantrelConcerns(VantrelConcern::connection) |
                                                  VantrelConcern::usersAndControl | VantrelConcern::script,
                                              this, [this] { Q_EMIT statusChanged(); });
        // Dead owners must go before the loop, which would otherwise register a null owner with
        // the client.
        std::erase_if(_listeners, [](const Registered& registered) { return registered.owner.isNull(); });
        for (const Registered& registered : _listeners)
            client.scripts().addScriptsListener(registered.owner, registered.listener);
    }

    QMetaObject::Connection _stateChanges;
    std::vector<Registered> _listeners;
};

} // namespace

std::shared_ptr<ScriptDevice> appScriptDevice() { return std::make_shared<AppScriptDevice>(); }
