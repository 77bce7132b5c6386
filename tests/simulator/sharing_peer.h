#pragma once

#include "accounts/signing_key.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>

#include <optional>

class SimulatedTelescope;

// A bare client of the simulated control server for the server's own tests, so that several
// users can share it in one test: it asks for access as a guest or with an account's pass,
// signs the challenge with its own device key, moves to the main port with its ticket when
// granted, and records every frame it receives. It follows the wire, not the application.
class SharingPeer : public QObject {
public:
    struct Access {
        quint32 port = 0;
        quint8 role = 0;
        quint8 result = 0;
        QByteArray ticket;
        QString userName;
        QString masterName;
    };
    struct Frame {
        int code;
        QByteArray payload;
    };
    // The access request's flags.
    static constexpr quint8 kViewOnly = 1;
    static constexpr quint8 kTakeKeyBack = 2;
    static constexpr quint8 kTakeControl = 4;

    SharingPeer(SimulatedTelescope& telescope, QString deviceId);
    ~SharingPeer() override;

    // Signs in as the account: the account server issues a pass for this peer's device key.
    void signInAs(const QString& username);
    // Uses this pass as it stands (none issued for this peer).
    void usePass(QByteArray pass) { _pass = std::move(pass); }
    // Answers the challenge with another device's signature.
    void signWithAnotherKey() { _key = SigningKey::fromSeed(SigningKey::randomBytes(SigningKey::kSeedBytes)); }

    // Asks for access on the broadcast port and, when granted, presents the ticket on the main
    // port. None when the server does not answer.
    std::optional<Access> connect(quint8 flags = 0);
    // Whether the main port answered the ticket, and with which role byte.
    std::optional<quint8> handshakeRole() const { return _handshakeRole; }
    bool onMainPort() const;
    bool isOpen() const;
    void close();

    void send(int code, const QByteArray& payload = {});
    // Presents a ticket on a fresh main-port connection; the role byte, or none for the empty reply.
    std::optional<quint8> presentTicket(const QByteArray& ticket);

    // The first frame with this code received since the last take of it; waits for one.
    std::optional<QByteArray> take(int code, int timeoutMs = 3000);
    // Whether an unread frame with this code is here once everything on its way has arrived.
    bool got(int code);
    QList<Frame> frames() const { return _frames; }
    void forget() { _frames.clear(); }

private:
    QTcpSocket* open(quint16 port);
    void read();

    SimulatedTelescope& _telescope;
    QString _deviceId;
    SigningKey _key;
    QByteArray _pass;
    QPointer<QTcpSocket> _socket;
    bool _main = false;
    QByteArray _buffer;
    QList<Frame> _frames;
    std::optional<quint8> _handshakeRole;
};
