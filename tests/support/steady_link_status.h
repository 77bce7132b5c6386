#pragma once

#include "device/vantrel_link_status.h"

// The link's status as a connection with its role decided would give it, over one channel.
class SteadyLinkStatus : public VantrelLinkStatus {
public:
    explicit SteadyLinkStatus(ByteChannelPtr channel) : _channel(std::move(channel)) {}
    bool isConnected() const override { return true; }
    ByteChannelPtr channel() const override { return _channel; }
    bool isAwaitingRole() const override { return false; }
    bool isMasterClient() const override { return true; }
    bool isViewerMode() const override { return false; }
    quint64 connectionGeneration() const override { return _generation; }
    bool isDisposed() const override { return false; }

    // As a disconnect or a role-switch tear-down does, with the link still reading as connected.
    void raiseGeneration() { ++_generation; }

private:
    ByteChannelPtr _channel;
    quint64 _generation = 0;
};
