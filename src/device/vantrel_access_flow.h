#pragma once

#include "device/vantrel_access.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

class VantrelConnection;
class VantrelControl;
class VantrelLink;
class VantrelRoleSwitch;
class VantrelState;
struct VantrelClientHooks;

// The access request on the broadcast port, the answer to the server's signature challenge, the
// role decision and what a viewer asks for when it stays.
class VantrelAccessFlow {
public:
    // The longest the access request waits for an expired pass to be renewed.
    static constexpr int kRenewalWaitMs = 4000;

    struct Parts {
        QObject* lifetime;
        VantrelConnection& connection;
        VantrelLink& link;
        VantrelRoleSwitch& roleSwitch;
        VantrelControl& control;
        VantrelState& state;
        const VantrelClientHooks& hooks;
    };

    explicit VantrelAccessFlow(Parts parts);

    // The payload of the first frame on the broadcast port.
    QCoro::Task<QByteArray> buildMasterPortRequest();

private:
    void _handleGetMasterPortResponse(const QByteArray& payload);
    void _handleAuthChallenge(const QByteArray& payload);
    void _beginViewerSession(const QString& userName);
    QCoro::Task<> _finishViewerStatusSetup();
    void _announceViewerResult(const MasterPortReply& reply);

    Parts _parts;
};
