#pragma once

#include <vector>

// Why the client is resetting its parts. Each part clears what the occasion calls for and keeps
// the rest; the client calls them in a fixed order.
enum class VantrelReset {
    connectionReset,      // a new connect attempt or redirect starts over: buffers and decoder
    socketCleanup,        // the channel is closed and dropped
    repliesLost,          // the link ended under pending requests: every reply wait answers none
    connectionLost,       // the stream ended or failed; queues and role flags stay
    disconnect,           // the user disconnected or changed host
    disconnectFromServer, // the tear-down around a guider-service restart
    linGuiderRestart,     // the comprehensive reset before the guider service comes back
    roleSwitch,           // the tear-down before reconnecting with another role
};

// A part of the device client that keeps state across frames and clears some of it on resets.
// A part with nothing to clear is not one.
class VantrelComponent {
public:
    virtual void reset(VantrelReset reason) = 0;

protected:
    ~VantrelComponent() = default;
};

// The parts that take part in resets, in the order they registered. The owner keeps the parts.
class VantrelComponents {
public:
    void add(VantrelComponent* component) { _components.push_back(component); }
    void reset(VantrelReset reason) const {
        // A copy: a reset may not change the list, but a part may be registered meanwhile.
        const std::vector<VantrelComponent*> components = _components;
        for (VantrelComponent* component : components) component->reset(reason);
    }

private:
    std::vector<VantrelComponent*> _components;
};
