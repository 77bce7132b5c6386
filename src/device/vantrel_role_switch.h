#pragma once

#include "platform/async.h"
#include "platform/byte_channel.h"
#include "device/vantrel_access.h"
#include "device/vantrel_component.h"

#include <QByteArray>
#include <QObject>
#include <QtGlobal>
#include <qcoro/qcorotask.h>

#include <optional>
#include <variant>

class VantrelConnection;
class VantrelLink;
class VantrelState;
struct VantrelClientHooks;

// The move to the main server with its control-ticket handshake and start-up requests, the
// server's revoked, free and released messages, and the switch machinery: every change of role
// tears the connection down and connects again, one switch at a time.
class VantrelRoleSwitch : public VantrelComponent {
public:
    // The longest the main server may take to answer the control ticket.
    static constexpr int kHandshakeWaitMs = 5000;

    struct Parts {
        QObject* lifetime;
        VantrelConnection& connection;
        VantrelLink& link;
        VantrelState& state;
        const VantrelClientHooks& hooks;
        const VantrelComponents& components;
    };

    explicit VantrelRoleSwitch(Parts parts);

    // Starts the redirect granted by this access reply on its own.
    void startRedirect(quint16 port, MasterPortReply reply);
    // Answers when the switch (and any run it was asked to make again) has ended.
    QCoro::Task<> switchConnection(int delayMs = 0);
    void clearDslrAfterLeavingControl();

    // The handshake answers none when the replies are lost.
    void reset(VantrelReset reason) override;

private:
    QCoro::Task<> _performRedirectToMasterServer(quint16 port, MasterPortReply reply);
    QCoro::Task<std::optional<quint8>> _sendMasterHandshake(QByteArray ticket);
    QCoro::Task<> _startupBurst(ByteChannelPtr channel, bool withTicket);
    void _handleMasterHandshake(const QByteArray& payload);
    void _handleMasterRevoked(const QByteArray& payload);
    void _handleMasterAvailable(const QByteArray& payload);
    void _handleReleaseControlResponse(const QByteArray& payload);
    QCoro::Task<> _runSwitches(int delayMs);
    void _teardownForRoleSwitch();
    void _cancelViewerPollTimers();
    void _stopAllViewerTimers();

    Parts _parts;
    PendingSlot<quint8> _handshake{PendingPolicy::CompleteOldWithNothing};
    std::optional<Completion<std::monostate>> _redirect;
    std::optional<Completion<std::monostate>> _switch;
    bool _again = false;
    bool _ticketRetry = false;
};
