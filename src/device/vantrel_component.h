#pragma once

// Why the client is resetting its components. Each component clears what the occasion calls
// for and keeps the rest; the client calls them in a fixed order.
enum class VantrelReset {
    connectionReset,      // a new connect attempt starts over: buffers and decoder
    socketCleanup,        // the channel is closed and dropped
    connectionLost,       // the stream ended or failed; queues and role flags stay
    disconnect,           // the user disconnected or changed host
    disconnectFromServer, // the tear-down around a guider-service restart
    linGuiderRestart,     // the comprehensive reset before the guider service comes back
    roleSwitch,           // the tear-down before reconnecting with another role
};

// One part of the device client, with its own state and the reset hook the client calls.
class VantrelComponent {
public:
    virtual ~VantrelComponent() = default;
    virtual void reset(VantrelReset reason) = 0;
};
