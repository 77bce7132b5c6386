#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

// A stand-in for the telescope's control server on 127.0.0.1, speaking the device frames on two
// listening ports that stand for the broadcast port (5556) and the main port (5555). It answers
// the access handshake (the access request in both reply forms, the signature challenge checked
// with the account's device key, the control ticket on the main port), sends the server's own
// control messages on demand, answers other commands as scripted, and records every frame.
class FakeVantrelAccessServer : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kBroadcast = 5556;
    static constexpr quint16 kMain = 5555;

    // One connection: the device port it came in on and its number there (from 1).
    struct Peer {
        quint16 port = 0;
        int connection = 0;
        bool operator==(const Peer&) const = default;
    };

    struct Frame {
        quint16 port; // 5556 or 5555
        int connection; // counts connections on that port from 1
        int code;
        QByteArray payload;
        qint64 atMs = 0; // the process clock's monotonic time when it arrived
    };

    // The access request as the server read it.
    struct AccessRequest {
        int form = 0; // 2 guest, 3 account
        bool viewOnly = false;
        bool takeKeyBack = false;
        bool takeControl = false;
        QByteArray pass;
        QString deviceId;
        int connection = 0; // the broadcast connection that asked
        bool signatureChecked = false;
        bool signatureValid = false;
    };

    // What the server answers an access request with.
    struct Decision {
        quint32 port = kBroadcast;
        quint8 role = 0;
        quint8 result = 4; // guest
        QByteArray ticket = QByteArray(32, '\0');
        QByteArray userName = "guest_1";
        QByteArray masterName;
        bool shortForm = false; // the 5-byte reply: port only
        bool silent = false;    // no answer at all
        bool hangUp = false;    // the server closes the connection instead
    };

    explicit FakeVantrelAccessServer(QObject* parent = nullptr);
    ~FakeVantrelAccessServer() override;

    // Loopback ports for the broadcast and main listeners; 0: a free one.
    bool listen(quint16 broadcastPort = 0, quint16 mainPort = 0);
    // The loopback port that stands for a device port.
    quint16 tcpPort(quint16 devicePort) const;

    // Decides every access request; by default a guest viewer.
    std::function<Decision(const AccessRequest&)> decide;
    // Account-form requests are first challenged; the signature over context + nonce is checked
    // with this Ed25519 public key before the decision.
    void requireSignature(QByteArray publicKey, QByteArray context);
    // As above, with the key of the account the request names (its pass); none: the request is
    // decided unchallenged, its signature unchecked.
    void requireSignatureBy(std::function<std::optional<QByteArray>(const AccessRequest&)> keyFor, QByteArray context);
    // Sends this payload as AUTH_CHALLENGE instead of a well-formed one (then decides at once).
    std::optional<QByteArray> challengeOverride;

    // The main port: the accepted control ticket and the role byte its handshake answers; a
    // wrong ticket gets an empty reply. handshakeSilent: no answer at all.
    QByteArray acceptedTicket;
    quint8 handshakeRole = 1;
    bool handshakeSilent = false;
    // When set, decides every handshake instead: the role byte for this ticket on this connection,
    // or none for the empty reply.
    std::function<std::optional<quint8>(const Peer&, const QByteArray& ticket)> handshake;
    // When set, asked before a scripted reply runs: false leaves the command unanswered. The
    // access request, the challenge's answer and the handshake are never asked about.
    std::function<bool(const Peer&, int code, const QByteArray& payload)> admit;

    // Replies to other commands: a function of the payload, or none for no reply.
    void setReply(int code, std::function<std::optional<QByteArray>(const QByteArray&)> reply);
    void clearReply(int code) { _replies.remove(code); }

    // Unsolicited frames to the newest open connection on a port.
    void send(quint16 devicePort, int code, const QByteArray& payload);
    // To one connection, when it is still open; to every open connection on both ports.
    void sendTo(const Peer& peer, int code, const QByteArray& payload);
    void sendToAll(int code, const QByteArray& payload);
    // The connection whose frame is being answered (inside a reply, a decision, a handshake or an
    // admission); none outside them.
    std::optional<Peer> sender() const { return _sender; }
    bool isOpen(const Peer& peer) const;
    void closeConnection(const Peer& peer);
    // The server ends every connection on a port.
    void closeConnections(quint16 devicePort);

    // Faults. A stalled server reads and writes nothing and keeps its connections open; taken up
    // again, it reads what came meanwhile and sends what it held back, in order.
    void setStalled(bool stalled);
    bool isStalled() const { return _stalled; }
    // The next frame whose payload is longer than keep bytes goes out cut short: its header
    // announces the whole payload, and only the first keep bytes follow.
    void cutNextFrame(qsizetype keep) { _cutKeep = keep; }
    bool cutPending() const { return _cutKeep.has_value(); }

    int connectionsMade(quint16 devicePort) const;
    int openConnections(quint16 devicePort) const;
    QList<Frame> frames() const { return _frames; }
    QList<int> codes(quint16 devicePort) const;
    QList<AccessRequest> accessRequests() const { return _accessRequests; }
    void clearRecords();

    static QByteArray accessReply(const Decision& decision);

signals:
    void frameReceived();
    // A connection ended, from either side.
    void connectionClosed(FakeVantrelAccessServer::Peer peer);

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        quint16 port;
        int number;
        QByteArray buffer;
        std::optional<AccessRequest> challenged;
        QByteArray nonce;
    };

    void accept(QTcpServer* server, quint16 devicePort);
    void onData(Connection& connection);
    void handle(Connection& connection, int code, const QByteArray& payload);
    void answerAccess(Connection& connection, const AccessRequest& request);
    Connection* find(const Peer& peer) const;
    void write(QTcpSocket* socket, int code, const QByteArray& payload);

    QTcpServer* _broadcast;
    QTcpServer* _main;
    QList<Connection*> _connections;
    QHash<quint16, int> _made;
    QList<Frame> _frames;
    QList<AccessRequest> _accessRequests;
    QHash<int, std::function<std::optional<QByteArray>(const QByteArray&)>> _replies;
    std::optional<QByteArray> _publicKey;
    std::function<std::optional<QByteArray>(const AccessRequest&)> _keyFor;
    QByteArray _context;
    std::optional<Peer> _sender;
    bool _stalled = false;
    QList<std::pair<QPointer<QTcpSocket>, QByteArray>> _held;
    std::optional<qsizetype> _cutKeep;
};
