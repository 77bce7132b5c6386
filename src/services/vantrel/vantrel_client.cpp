/*
 * Holds the one process-wide client and joins its parts around a shared book: the receiver hands
 * server data to the dispatcher, and the queue is built on the wire and the receiver. initialize
 * must come before instance, which throws without a client.
 */
#include "services/vantrel/vantrel_client.h"

#include "models/vantrel_state.h"
#include "platform/debug_log.h"

#include <memory>
#include <stdexcept>

namespace {
std::unique_ptr<VantrelClient>& current() {
    static std::unique_ptr<VantrelClient> client;
    return client;
}
} // namespace

VantrelClient::VantrelClient(VantrelState* state, QObject* parent)
    : QObject(parent), _state(state), _dispatcher(_book),
      _receiver(this, _book,
                [this](QByteArrayView header, const QByteArray& payload) {
                    _dispatcher._processServerData(header, payload);
                }),
      _wire(this, _book), _queue(this, _book, _wire, _receiver) {
    // This is also the order in which _resetComponents resets them. The pointers name members of
    // this object, so they are not owned here.
    _components = {&_receiver, &_dispatcher, &_wire, &_queue};
}

VantrelClient::~VantrelClient() = default;

VantrelClient& VantrelClient::initialize(VantrelState* state) {
    // The old client goes later: its coroutines may be resuming from inside the caller.
    if (current()) current().release()->deleteLater();
    // References taken from instance() earlier still name the old client, so fetch them again
    // after this.
    current() = std::make_unique<VantrelClient>(state);
    if (state) state->updateMasterClientStatus(false);
    return *current();
}

VantrelClient& VantrelClient::instance() {
    if (!current()) throw std::logic_error("VantrelClient not initialized. Call initialize() first.");
    return *current();
}

// Deletes at once, unlike initialize, so none of the client's coroutines may still be due to
// resume.
void VantrelClient::resetInstanceForTests() { current().reset(); }

QCoro::Task<bool> VantrelClient::sendCommand(QString name, QByteArray payload) {
    const std::optional<VantrelCommands> command = vantrelCommandByName(name);
    if (!command) {
        addDebugMessage(QStringLiteral("Unknown command: %1").arg(name));
        co_return false;
    }
    co_return co_await _wire._sendCommand(*command, std::move(payload));
}

void VantrelClient::_resetComponents(VantrelReset reason) {
    // Looping over a copy keeps the iteration valid should a reset change _components.
    const std::vector<VantrelComponent*> components = _components;
    for (VantrelComponent* component : components) component->reset(reason);
}
