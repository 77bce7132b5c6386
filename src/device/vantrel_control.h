#pragma once

#include "device/control_ask.h"
#include "device/lend_result.h"
#include "platform/async.h"
#include "device/vantrel_component.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <qcoro/qcorotask.h>

#include <optional>

class ChatRoom;
class VantrelConnection;
class VantrelLink;
class VantrelRoleSwitch;
class VantrelState;

// What a viewer is told of an action that is the controller's, naming the controller when known.
QString controlRefusalText(const QString& action, const QString& masterName);

// Sharing control between the users of one telescope: the users list, asking for, withdrawing and
// declining control, lending and taking back, forcing, taking free control and releasing; the
// guards every action needing control calls first; and the chat link.
class VantrelControl : public VantrelComponent {
public:
    // The longest an ask or a lend waits for the server's answer.
    static constexpr int kAnswerWaitMs = 5000;
    static constexpr int kChatMaxBytes = 240;

    struct Parts {
        QObject* lifetime;
        VantrelConnection& connection;
        VantrelLink& link;
        VantrelRoleSwitch& roleSwitch;
        VantrelState& state;
        ChatRoom& chatRoom;
    };

    explicit VantrelControl(Parts parts);

    void requestUsers();
    void requestChatHistory();
    QCoro::Task<std::optional<ControlAsk>> askForControl();
    void cancelControlAsk();
    void declineControlRequest(const QString& name);
    QCoro::Task<std::optional<LendResult>> lendControl(QString name);
    QCoro::Task<bool> requestControl();
    QCoro::Task<bool> forceTakeControl();
    QCoro::Task<bool> takeBackControl();
    QCoro::Task<bool> releaseControl();
    // Connects again under the login set now, asking to view only: how a client whose account
    // signed out stops being that account at the telescope. True when connected afterwards.
    QCoro::Task<bool> reconnectAsViewer();

    bool requireControl(const QString& action);
    bool requireMountIdle(const QString& action);
    bool requireGuidingStopped(const QString& action);
    bool requireMountControl(const QString& action);
    bool requireSlewControl(const QString& action);

    // An error text, or none once the message is queued.
    std::optional<QString> sendChat(const QString& text);

    // The viewer to whom this client lent control, while that stands.
    const std::optional<QString>& lentTo() const { return _lentTo; }
    void forgetLentTo() { _lentTo.reset(); }

    // The ask and the lend answer none when the replies are lost.
    void reset(VantrelReset reason) override;

private:
    enum class Flag { none, takeControl, takeKeyBack };
    QCoro::Task<bool> _takeByReconnecting(Flag flag);
    // True when the guard's last notice is older than its interval (or there was none).
    static bool _noticeDue(std::optional<qint64>& lastShownMs, qint64 intervalMs);
    void _handleUsers(const QByteArray& payload);
    void _handleControlRequest(const QByteArray& payload);
    void _handleLendControl(const QByteArray& payload);
    void _handleChatMessage(const QByteArray& payload);
    void _handleChatHistory(const QByteArray& payload);

    Parts _parts;
    PendingSlot<ControlAsk> _askWait{PendingPolicy::Replace};
    PendingSlot<quint8> _lendWait{PendingPolicy::Replace};
    std::optional<QString> _lentTo;
    // The texts sent and not yet answered, oldest first: each gets back its own record or a
    // one-byte refusal, in order.
    QStringList _chatUnanswered;
    std::optional<qint64> _controlNoticeMs;
    std::optional<qint64> _mountNoticeMs;
    std::optional<qint64> _guidingNoticeMs;
};
