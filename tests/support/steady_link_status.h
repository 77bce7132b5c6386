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
    quint64 connectionGeneration() const override { return 0; }
    bool isDisposed() const override { return false; }

private:
    ByteChannelPtr _channel;
};
