#pragma once

#include "platform/async.h"
#include "platform/byte_channel.h"
#include "device/vantrel_component.h"

#include <QByteArray>
#include <QtGlobal>
#include <qcoro/qcorotask.h>

#include <optional>

class VantrelClient;

// The move to the main server with its control-ticket handshake and start-up requests, the
// server's revoked, free and released messages, and the switch machinery: every change of role
// tears the connection down and connects again, one switch at a time.
class VantrelRoleSwitch : public VantrelComponent {
public:
    static constexpr int kHandshakeWaitMs = 5000;

    explicit VantrelRoleSwitch(VantrelClient& client);

    // Starts the redirect on its own; the decision of the access reply calls it.
    void startRedirect(quint16 port);
    QCoro::Task<> _performRedirectToMasterServer(quint16 port);
    QCoro::Task<std::optional<quint8>> _sendMasterHandshake(QByteArray ticket);

    void _handleMasterHandshake(const QByteArray& payload);
    void _handleMasterRevoked(const QByteArray& payload);
    void _handleMasterAvailable(const QByteArray& payload);
    void _handleReleaseControlResponse(const QByteArray& payload);

    void _clearDslrAfterLeavingControl();
    // Answers when the switch (and any run it was asked to make again) has ended.
    QCoro::Task<> _switchConnection(int delayMs = 0);
    void _teardownForRoleSwitch();
    void _cancelViewerPollTimers();
    void _stopAllViewerTimers();

    // The connection was lost: the handshake answers none.
    void failHandshake() { _handshake.clear(); }
    bool isSwitching() const { return _switch.has_value(); }
    bool isRedirecting() const { return _redirect.has_value(); }

    void reset(VantrelReset) override {}

private:
    QCoro::Task<> _runSwitches(int delayMs);
    QCoro::Task<> _startupBurst(ByteChannelPtr channel, bool withTicket);

    VantrelClient& _client;
    PendingSlot<quint8> _handshake{PendingPolicy::CompleteOldWithNothing};
    std::optional<Completion<std::monostate>> _redirect;
    std::optional<Completion<std::monostate>> _switch;
    bool _again = false;
    bool _ticketRetry = false;
};
