/*
 * Builds the client's parts, wires them to one another and manages the single process-wide
 * instance. The parts share the connection, the link, the hooks and the device state by reference,
 * and _components holds those that are reset between connections. initialize() and shutdown()
 * dispose the current client before letting it go and notify listeners once the change is
 * complete. Commands leave either through the link's queue or straight through its wire.
 */
#include "device/vantrel_client.h"

#include "device/chat_room.h"
#include "device/vantrel_state.h"
#include "platform/debug_log.h"

#include <memory>
#include <stdexcept>

namespace {

// The using-declaration makes notifyListeners callable from outside the class, as initialize() and
// shutdown() need.
class VantrelInstanceNotifier : public ChangeNotifier {
public:
    using ChangeNotifier::notifyListeners;
};

// Built on first use and independent of any client, so listeners stay registered when one client
// replaces another.
VantrelInstanceNotifier& vantrelInstanceNotifier() {
    static VantrelInstanceNotifier notifier;
    return notifier;
}

// The sole owner of the process-wide client; empty before initialize() and after shutdown().
std::unique_ptr<VantrelClient>& current() {
    static std::unique_ptr<VantrelClient> client;
    return client;
}

} // namespace

// Members are built in the order the header declares them, whatever the order here. Some parts
// receive references or callbacks to later ones: _connection's callbacks reach _link and
// _accessFlow, and _ccdImaging is given _captureStatus. Constructors may store these but must not
// use them yet.
VantrelClient::VantrelClient(VantrelState* state, QObject* parent)
    : QObject(parent), _state(state), _chatRoom(ChatRoom::instance()),
      _connection({this, *state, _hooks, _chatRoom, _components,
                   [this](const QByteArray& chunk) { _link.receiver().onData(chunk); },
                   [this] { return _accessFlow.buildMasterPortRequest(); }}),
      _link(this, _connection), _linkWatch({this, _connection, _link, [this] { _connection.closeUnansweredLink(); }}),
      _roleSwitch({this, _connection, _link, *state, _hooks, _components}),
      _control({this, _connection, _link, _roleSwitch, *state, _chatRoom}),
      _accessFlow({this, _connection, _link, _roleSwitch, _control, *state, _hooks}),
      _guiderFrames({this, _connection,
                     // The queue takes nothing before the role is decided.
                     [this]() -> QCoro::Task<bool> {
                         // A failed connection ends the attempt at once; otherwise the answer is
                         // that of the role decision.
                         if (!co_await _connection.connect()) co_return false;
                         co_return co_await _connection.waitForRoleDecision();
                     },
                     _link, *state, _hooks}),
      _guider({this, _connection, _link, _control, *state, _guiderFrames}),
      _manualMount({this, _connection, _link, _control, *state, _hooks}),
      _calibration({this, _link, _control, *state, _manualMount, _hooks}),
      _ccdSettings({this, _link, *state, _hooks}), _dslr({this, _connection, _link, *state, _hooks}),
      _cameras({this, _connection, _link, *state, _hooks, _ccdSettings, _dslr}),
      _ccdImaging({this, _connection, [this] { return _connection.isOnRelay(); }, _link, *state, _hooks, _ccdSettings,
                   _capture, _captureTexts, _ccdPreviews, _captureStatus}),
      _dslrImaging({this, _connection, _link, *state, _hooks, _guiderFrames, _capture, _ccdImaging}),
      _captureStatus({this, _connection, _link, *state, _hooks, _capture, _captureTexts, _ccdImaging, _dslrImaging, _dslr}),
      _captureRuns({this, _connection, _link, *state, _capture, _captureStatus, _dslrImaging}),
      _pointing({this, _connection, _link, *state, _hooks}), _site({this, _connection, _link, *state, _hooks}),
      _scripts({this, _connection, _link, *state, _hooks}), _skyCam({this, _connection, _link}),
      _weatherPower({this, _connection, _link, *state, _hooks}) {
    // The order of these calls is the order of the resets. _ccdSettings is not registered, so a
    // reset through _components leaves its last-sent values and restore point in place.
    _components.add(&_link);
    _components.add(&_linkWatch);
    _components.add(&_roleSwitch);
    _components.add(&_control);
    _components.add(&_manualMount);
    _components.add(&_calibration);
    _components.add(&_dslr);
    _components.add(&_cameras);
    _components.add(&_ccdImaging);
    _components.add(&_captureRuns);
    _components.add(&_pointing);
    _components.add(&_site);
    _components.add(&_scripts);
    _components.add(&_skyCam);
    _components.add(&_weatherPower);
}

// Takes no stopping step of its own; initialize() and shutdown() call _dispose() first.
VantrelClient::~VantrelClient() = default;

// Does nothing the second time. Commands still waiting in the queue are dropped, not sent.
void VantrelClient::_dispose() {
    if (_connection.isDisposed()) return;
    _connection.dispose();
    _link.queue().clear();
}

VantrelClient& VantrelClient::initialize(VantrelState* state) {
    // The old client stops at once and goes later: its coroutines may be resuming from inside
    // the caller.
    if (current()) {
        current()->_dispose();
        // release() gives up ownership, so the assignment below cannot delete the old client
        // immediately; the event loop deletes it later. Until the new client is fully built,
        // instance() throws.
        current().release()->deleteLater();
    }
    current() = std::make_unique<VantrelClient>(state);
    if (state) state->updateMasterClientStatus(false);
    // Comes after the new client is in place, so a listener can already call instance().
    vantrelInstanceNotifier().notifyListeners();
    return *current();
}

ChangeNotifier& VantrelClient::instanceChanges() { return vantrelInstanceNotifier(); }

VantrelClient& VantrelClient::instance() {
    if (!current()) throw std::logic_error("VantrelClient not initialized. Call initialize() first.");
    return *current();
}

bool VantrelClient::isInitialized() { return current() != nullptr; }

// Deletes the client before returning, unlike initialize(), so it must not be called from code
// that goes on using the client. Listeners are told afterwards and find isInitialized() false;
// without a client nobody is notified.
void VantrelClient::shutdown() {
    if (!current()) return;
    current()->_dispose();
    current().reset();
    vantrelInstanceNotifier().notifyListeners();
}

// The QPointer turns null when the state is destroyed, but parts such as _ccdSettings hold plain
// references, so the state must outlive the client.
VantrelState* VantrelClient::state() const { return _state; }

void VantrelClient::queueCommand(VantrelCommands command, QByteArray payload) {
    _link.queue().queueCommand(command, std::move(payload));
}

// Goes past the queue and its priorities. An unknown name is logged and answers false with nothing
// sent.
QCoro::Task<bool> VantrelClient::sendCommand(QString name, QByteArray payload) {
    const std::optional<VantrelCommands> command = vantrelCommandByName(name);
    if (!command) {
        addDebugMessage(QStringLiteral("Unknown command: %1").arg(name));
        co_return false;
    }
    co_return co_await _link.wire().sendCommand(*command, std::move(payload));
}

QCoro::Task<bool> VantrelClient::restartLinGuider() {
    if (!_connection.isMasterClient()) co_return false;
    // Payload 1 restarts the guider service; 0 would power the device's computer off.
    const QByteArray payload(1, '\x01');
    co_return co_await _link.wire().sendCommand(VantrelCommands::SEND_SHUTDOWN, payload);
}

void VantrelClient::stopAllImageRequests() { VantrelClientHooks::run(_hooks.imaging.stopDslrLiveViewFrameRequests); }
