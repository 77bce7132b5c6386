#pragma once

#include "platform/byte_channel.h"
#include "device/vantrel_component.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stdexcept>

class VantrelClient;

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
// connection screen gives before connecting, and the guider-service restart.
class VantrelConnection : public VantrelComponent {
public:
    static constexpr quint16 kBroadcastPort = 5556;
    static constexpr quint16 kMainPort = 5555;
    static constexpr int kSocketTimeoutMs = 10000;

    // Opens a TCP channel; tests replace it to hold the socket back.
    using ChannelOpener = std::function<QCoro::Task<ByteChannelPtr>(QString host, quint16 port, int timeoutMs)>;

    explicit VantrelConnection(VantrelClient& client);

    // The device's address, or "relay:" + setup id for an online telescope. Process-wide, so a
    // replaced client connects where the old one did.
    static QString host();
    static void resetForTests();
    // Tests: the TCP port that stands for a device port on loopback.
    static void setPortMapForTests(std::function<quint16(quint16)> map);
    static void setChannelOpenerForTests(ChannelOpener opener);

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

    QCoro::Task<bool> restartLinGuider();
    QCoro::Task<> resetForLinGuiderRestart();
    // Throws VantrelClientError when the guider service is not back within 60 s.
    QCoro::Task<> reconnectAfterLinGuiderRestart();

    VantrelLogin& login() { return _login; }
    const VantrelLogin& login() const { return _login; }

    // Steps shared with the access and switching components.
    QCoro::Task<ByteChannelPtr> _openSocket(quint16 port, int timeoutMs);
    void _startListeningToServer();
    void _stopListeningToServer();
    void _resetConnectionState();
    void _cleanupSocket();
    void _failPendingReplies();
    void _completeRoleDecision(bool value);
    void _bindChatToHost();
    bool _webGuestOnly() const;

    // Ends what is in flight when the client is replaced.
    void dispose();

    void reset(VantrelReset) override {}

private:
    struct Attempt;
    QCoro::Task<> _runAttempt(std::shared_ptr<Attempt> attempt);
    QCoro::Task<bool> _connectToBroadcastServer();
    void _onConnectionLost();
    // Tells the state the session is over and stops the session's polling, frames and live views.
    void _stopSessionActivity();

    VantrelClient& _client;
    VantrelLogin _login;
    std::shared_ptr<Attempt> _attempt;
    std::optional<RelaySite> _relaySite;
    QString _rememberedKind = QStringLiteral("offline");
    QString _rememberedName;
    QString _rememberedAddress;
};
