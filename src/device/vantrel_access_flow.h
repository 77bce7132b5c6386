#pragma once

#include "device/vantrel_component.h"
#include "device/vantrel_access.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class VantrelClient;

// The access request on the broadcast port, the answer to the server's signature challenge, the
// role decision and what a viewer asks for when it stays.
class VantrelAccessFlow : public VantrelComponent {
public:
    static constexpr int kRenewalWaitMs = 4000;

    explicit VantrelAccessFlow(VantrelClient& client);

    QCoro::Task<QByteArray> _buildMasterPortRequest();
    void _handleGetMasterPortResponse(const QByteArray& payload);
    void _handleAuthChallenge(const QByteArray& payload);
    void _beginViewerSession(const QString& userName);
    QCoro::Task<> _finishViewerStatusSetup();
    void _announceViewerResult(const MasterPortReply& reply);

    // The reply kept for the redirect to the main server; taking it forgets it.
    std::optional<MasterPortReply> takeKeptReply() { return std::exchange(_keptReply, std::nullopt); }
    void forgetKeptReply() { _keptReply.reset(); }

    // The viewer to whom this client lent control, while that stands.
    const std::optional<QString>& lentTo() const { return _lentTo; }
    void setLentTo(std::optional<QString> name) { _lentTo = std::move(name); }

    void reset(VantrelReset) override {}

private:
    VantrelClient& _client;
    std::optional<MasterPortReply> _keptReply;
    std::optional<QString> _lentTo;
};
