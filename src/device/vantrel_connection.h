#pragma once

#include "platform/async.h"
#include "platform/byte_channel.h"
#include "device/vantrel_commands.h"
#include "device/connection_kind.h"
#include "device/vantrel_link_status.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class ChatRoom;
class VantrelComponents;
class VantrelState;
struct VantrelClientHooks;

// A device-client operation that cannot go on; its message is the text the caller shows.
class VantrelClientError : public std::runtime_error {
public:
    explicit VantrelClientError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// The login of the next access request.
struct VantrelLogin {
    std::optional<QString> name;
    bool setExplicitly = false;
    bool viewOnly = false;
    // One-shot flags, taken by the next access request.
    bool takeControl = false;
    bool takeKeyBack = false;
    // One-shot: this request asks to view only, as the client was when its link was lost.
    bool stayViewer = false;
};

// The role the client held when its link was lost; taking the link up again asks for it.
enum class HeldRole {
    viewer,     // asks to view only: control that came free meanwhile was not its own
    controller, // its seat, which the server may hold for it a while
    borrower,   // control on a loan, held or offered
    lender,     // watching while its control is lent
};

// Where an online telescope stands, as the relay reported it.
struct RelaySite {
    double latitude = 0;
    double longitude = 0;
    double elevation = 0;
    double utcOffsetHours = 0;
};

// The client's connection lifecycle: opening the channel to the broadcast server (directly or
// through the relay), listening, losing the stream, the two ways to disconnect, the settings the
// connection screen gives before connecting, and the guider-service restart. It owns the link's
// status and the role decision; the access and switching parts change them through the steps
// below.
class VantrelConnection : public VantrelLinkStatus {
public:
    // The first contact's socket limit, also the redirect's.
    static constexpr int kSocketTimeoutMs = 10000;

    // Opens a TCP channel; tests replace it to hold the socket back.
    using ChannelOpener = std::function<QCoro::Task<ByteChannelPtr>(QString host, quint16 port, int timeoutMs)>;

    struct Parts {
        QObject* lifetime; // the client: its end ends every wait here
        VantrelState& state;
        const VantrelClientHooks& hooks;
        ChatRoom& chatRoom;
        const VantrelComponents& components;
        std::function<void(const QByteArray& chunk)> deliver;  // what the channel delivers
        std::function<QCoro::Task<QByteArray>()> accessRequest; // the payload of the first frame
    };

    explicit VantrelConnection(Parts parts);

    // The device's address, or "relay:" + setup id for an online telescope. Process-wide, so a
    // replaced client connects where the old one did.
    static QString host();
    static void resetForTests();
    // Tests: the TCP port that stands for a device port on loopback.
    static void setPortMapForTests(std::function<quint16(quint16)> map);
    static void setChannelOpenerForTests(ChannelOpener opener);

    // VantrelLinkStatus.
    bool isConnected() const override { return _isConnected; }
    ByteChannelPtr channel() const override { return _channel; }
    bool isAwaitingRole() const override { return _roleDecision.has_value() && !_roleDecision->isCompleted(); }
    bool isMasterClient() const override { return _isMasterClient; }
    bool isViewerMode() const override { return _isViewerMode; }
    quint64 connectionGeneration() const override { return _connectionGeneration; }
    bool isDisposed() const override { return _disposed; }

    QCoro::Task<bool> connect();
    QCoro::Task<bool> waitForRoleDecision();
    bool hasRole() const;
    bool isOnRelay() const;
    void disconnect();
    QCoro::Task<> disconnectFromServer();
    void saveConnectionSettings(const QString& host);
    void setLoginCredentials(const std::optional<QString>& name);
    bool loginMatches(const QString& name) const;
    void setRelaySiteHint(double latitude, double longitude, double elevation);
    void clearRelaySiteHint();
    const std::optional<RelaySite>& relaySite() const { return _relaySite; }

    QCoro::Task<> resetForLinGuiderRestart();
    // Throws VantrelClientError when the guider service is not back within 60 s.
    QCoro::Task<> reconnectAfterLinGuiderRestart();

    // The link ended by itself (a socket error, the end of the stream, or a telescope that stopped
    // answering), not by a disconnect or a role switch; until it is taken up again.
    bool linkLost() const { return _lostLink.has_value(); }
    // The telescope whose link was lost, as the screens name it; empty when none was.
    QString lostTelescopeName() const { return _lostLink ? _lostLink->displayName : QString(); }
    // One attempt to take the lost link up again with the same login and access request, then the
    // cameras, the capture-status polling and the live view as after a guider-service restart.
    // False when the telescope did not take it back; a second call joins the running attempt.
    QCoro::Task<bool> reconnectAfterLoss();
    // Gives up a link whose telescope stopped answering: closed and lost, as a failed socket is.
    void closeUnansweredLink();
    // The account whose sign-in the relay refused in the last connect attempt (a bad signature,
    // an expired pass, a disabled account): shown again, the pass is refused again, so the account
    // is marked to sign in anew. None when the attempt failed otherwise or succeeded.
    const std::optional<QString>& signInRefusedAccount() const { return _signInRefusedAccount; }

private:
    // Steps of the access, control and switching parts, and the client's disposal: callers
    // reaching the connection through the client never take them.
    friend class VantrelAccessFlow;
    friend class VantrelClient;
    friend class VantrelControl;
    friend class VantrelRoleSwitch;

    VantrelLogin& login() { return _login; }
    const VantrelLogin& login() const { return _login; }
    bool webGuestOnly() const;

    QCoro::Task<ByteChannelPtr> openSocket(quint16 port, int timeoutMs);
    // Keeps the channel, marks the link connected and listens on it.
    void adoptChannel(ByteChannelPtr channel);
    // Closes and forgets the channel, if there is one.
    void dropChannel();
    void startListeningToServer();
    void stopListeningToServer();
    void resetConnectionState();
    void cleanupSocket();
    // Every wait for a reply answers none.
    void failPendingReplies();
    void completeRoleDecision(bool value);
    void bindChatToHost();
    // The role: master on the main server, or a viewer staying on the broadcast server.
    void setMasterClient(bool master);
    void becomeViewer();
    // The redirect failed: no link, no role.
    void dropRedirectedLink();
    // The first step of every role-switch tear-down: late results of what ran are abandoned.
    void abandonRunningAttempts();
    // After the tear-down: no role until the next decision.
    void clearRole();

    // Ends what is in flight when the client is replaced.
    void dispose();

    struct Attempt;
    QCoro::Task<> _runAttempt(std::shared_ptr<Attempt> attempt);
    QCoro::Task<bool> _connectToBroadcastServer();
    // byItself: the listener's own session ended (not one a disconnect or switch left behind).
    void _onConnectionLost(bool byItself);
    void _stopSessionActivity();
    // The polling, frame requests and live views of the session; the connection record stays.
    void _stopSessionTimers();
    QCoro::Task<bool> _reconnectOnce();
    // After a reconnection with a role: the cameras, then the live view the imager calls for.
    QCoro::Task<> _restoreCamerasAndLiveView();
    void _noteSignInRefusal(const std::exception_ptr& error);

    Parts _parts;
    ByteChannelPtr _channel;
    bool _isConnected = false;
    bool _listening = false;
    bool _connecting = false; // only ever shown in a log line
    quint64 _connectionGeneration = 0;
    // Created by each connect attempt; the role is awaited while it exists and is not complete.
    std::optional<Completion<bool>> _roleDecision;
    bool _isMasterClient = false;
    bool _isViewerMode = false;
    bool _disposed = false;
    VantrelLogin _login;
    std::shared_ptr<Attempt> _attempt;
    std::optional<RelaySite> _relaySite;
    ConnectionKind _rememberedKind = ConnectionKind::offline;
    QString _rememberedName;
    QString _rememberedAddress;
    // The connection record of a link that was lost, to put back once it is taken up again.
    struct LostLink {
        ConnectionKind kind = ConnectionKind::offline;
        QString name;
        QString address;
        QString displayName;
        HeldRole role = HeldRole::viewer;
        QString lender;
        QString borrower;
    };
    // From the users list and the role flags, before the loss empties the list.
    void _noteHeldRole(LostLink& lost) const;
    // What became of the held role, when the reconnection did not give it back as it was.
    void _sayWhatBecameOfTheRole(const LostLink& lost) const;
    std::optional<LostLink> _lostLink;
    std::optional<Completion<bool>> _recovery;
    std::optional<QString> _signInRefusedAccount;
};
