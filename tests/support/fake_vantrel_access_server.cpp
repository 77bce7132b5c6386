/*
 * Plays the device's broadcast and main TCP ports on loopback. onData gathers a connection's
 * bytes, cuts them into frames, records each and passes it to handle, which runs the access
 * exchange and the main-port handshake itself and answers other codes from the functions given to
 * setReply. Framed output goes through write, where a payload can be cut short or held while the
 * server is stalled. A Connection stays in the list after its socket closes, until the destructor,
 * so lookups have to check the socket as well.
 */
#include "support/fake_vantrel_access_server.h"

#include "platform/clock.h"

#include "accounts/signing_key.h"
#include "device/vantrel_commands.h"
#include "platform/byte_codec.h"

#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

namespace {
constexpr int kGetMasterPort = vantrelCode(VantrelCommands::GET_MASTER_PORT);
constexpr int kAuthChallenge = vantrelCode(VantrelCommands::AUTH_CHALLENGE);
constexpr int kAuthResponse = vantrelCode(VantrelCommands::AUTH_RESPONSE);
constexpr int kMasterHandshake = vantrelCode(VantrelCommands::MASTER_HANDSHAKE);
} // namespace

FakeVantrelAccessServer::FakeVantrelAccessServer(QObject* parent)
    : QObject(parent), _broadcast(new QTcpServer(this)), _main(new QTcpServer(this)) {
    // answerAccess calls decide unchecked, so it starts out with a function that returns the
    // default Decision.
    decide = [](const AccessRequest&) { return Decision{}; };
    QObject::connect(_broadcast, &QTcpServer::newConnection, this, [this] { accept(_broadcast, kBroadcast); });
    QObject::connect(_main, &QTcpServer::newConnection, this, [this] { accept(_main, kMain); });
}

// The sockets are children of the QTcpServers, which are deleted only after this body, as children
// of this object. Signals must therefore be cut here, while the connections still exist.
FakeVantrelAccessServer::~FakeVantrelAccessServer() {
    for (Connection* connection : _connections) {
        // No closing reaches listeners of a server that is going away.
        if (connection->socket) QObject::disconnect(connection->socket, nullptr, this, nullptr);
        if (connection->socket) connection->socket->abort();
        delete connection;
    }
}

// The main port is not tried if the broadcast port fails. Port 0 lets the system choose; tcpPort
// then tells the real number.
bool FakeVantrelAccessServer::listen(quint16 broadcastPort, quint16 mainPort) {
    return _broadcast->listen(QHostAddress::LocalHost, broadcastPort) && _main->listen(QHostAddress::LocalHost, mainPort);
}

// Translates a port number of the device into the one really listened on; anything but kMain maps
// to the broadcast server.
quint16 FakeVantrelAccessServer::tcpPort(quint16 devicePort) const {
    return devicePort == kMain ? _main->serverPort() : _broadcast->serverPort();
}

void FakeVantrelAccessServer::requireSignature(QByteArray publicKey, QByteArray context) {
    _publicKey = std::move(publicKey);
    _context = std::move(context);
}

// Picks the key per request. A key set with requireSignature takes precedence, and both share one
// context, the last one set.
void FakeVantrelAccessServer::requireSignatureBy(
    std::function<std::optional<QByteArray>(const AccessRequest&)> keyFor, QByteArray context) {
    _keyFor = std::move(keyFor);
    _context = std::move(context);
}

void FakeVantrelAccessServer::setReply(int code, std::function<std::optional<QByteArray>(const QByteArray&)> reply) {
    _replies.insert(code, std::move(reply));
}

void FakeVantrelAccessServer::accept(QTcpServer* server, quint16 devicePort) {
    // Drains the queue, since several connections may be pending at one signal.
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        // Numbers count from 1 separately for each device port, and together with the port they
        // identify a Peer.
        auto* connection = new Connection{socket, devicePort, ++_made[devicePort], {}, std::nullopt, {}};
        _connections.append(connection);
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, connection] { onData(*connection); });
        const Peer peer{devicePort, connection->number};
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this, peer] { emit connectionClosed(peer); });
    }
}

void FakeVantrelAccessServer::onData(Connection& connection) {
    // While stalled, bytes stay in the socket until setStalled(false) comes back for them.
    if (!connection.socket || _stalled) return;
    connection.buffer += connection.socket->readAll();
    // A frame is an 8-byte header (three skipped bytes, the code, a 32-bit length) and its
    // payload. With length 5 it needs 13 bytes; if only 12 have come, they stay in the buffer for
    // the next readyRead.
    while (connection.buffer.size() >= 8) {
        ByteReader header(QByteArrayView(connection.buffer).first(8));
        header.skip(3);
        const int code = header.u8();
        const qsizetype length = header.u32();
        if (connection.buffer.size() < 8 + length) return;
        const QByteArray payload = connection.buffer.mid(8, length);
        // The frame leaves the buffer before it is handled, so a hook that leads back into onData
        // cannot process it twice.
        connection.buffer.remove(0, 8 + length);
        _frames.append({connection.port, connection.number, code, payload, Clock::instance().monotonicMs()});
        // Names the peer only while handle runs; it is cleared before frameReceived is emitted.
        _sender = Peer{connection.port, connection.number};
        handle(connection, code, payload);
        _sender.reset();
        emit frameReceived();
    }
}

void FakeVantrelAccessServer::handle(Connection& connection, int code, const QByteArray& payload) {
    if (code == kGetMasterPort && connection.port == kBroadcast) {
        ByteReader reader(payload);
        AccessRequest request;
        request.form = reader.u8();
        const quint8 flags = reader.u8();
        request.viewOnly = flags & 1;
        // Form 3 carries two more flags and a length-prefixed pass where other forms have one
        // skipped byte. Flags of 5 (1 + 4) mean viewOnly and takeControl without takeKeyBack.
        if (request.form == 3) {
            request.takeKeyBack = flags & 2;
            request.takeControl = flags & 4;
            request.pass = reader.bytes(reader.u8()).toByteArray();
        } else {
            reader.skip(1);
        }
        request.deviceId = QString::fromLatin1(reader.bytes(reader.u8()));
        request.connection = connection.number;
        const bool keyKnown = _publicKey || (_keyFor && request.form == 3 && _keyFor(request));
        if (request.form == 3 && (keyKnown || challengeOverride)) {
            // The override is sent as it stands and the access answer follows at once, without
            // waiting for a response.
            if (challengeOverride) {
                write(connection.socket, kAuthChallenge, *challengeOverride);
                answerAccess(connection, request);
                return;
            }
            // A new nonce for each challenge, kept on the connection because the response is
            // checked against it.
            connection.nonce = QByteArray(16, '\0');
            QRandomGenerator::global()->generate(connection.nonce.begin(), connection.nonce.end());
            connection.challenged = request;
            // 1 + 16 + 16 = 33 bytes, of which only the final 16, the nonce, enter the signature
            // check.
            write(connection.socket, kAuthChallenge, QByteArray(1, '\x02') + QByteArray(16, '\x11') + connection.nonce);
            return;
        }
        answerAccess(connection, request);
        return;
    }
    if (code == kAuthResponse && connection.challenged) {
        // Taking the request clears it, so one challenge accepts one response.
        AccessRequest request = *std::exchange(connection.challenged, std::nullopt);
        request.signatureChecked = true;
        const std::optional<QByteArray> key = _publicKey ? _publicKey : _keyFor(request);
        // The signature must cover the context followed by the nonce. The result is only noted in
        // the request; decide settles what is answered.
        request.signatureValid = key && SigningKey::verify(*key, _context + connection.nonce, payload);
        answerAccess(connection, request);
        return;
    }
    if (code == kMasterHandshake && connection.port == kMain) {
        // Silence comes first, then the handshake hook, then the ticket comparison. One role byte
        // means accepted, an empty payload refused.
        if (handshakeSilent) return;
        if (handshake) {
            const std::optional<quint8> role = handshake(Peer{connection.port, connection.number}, payload);
            write(connection.socket, kMasterHandshake, role ? QByteArray(1, char(*role)) : QByteArray());
            return;
        }
        write(connection.socket, kMasterHandshake,
              payload == acceptedTicket && !acceptedTicket.isEmpty() ? QByteArray(1, char(handshakeRole)) : QByteArray());
        return;
    }
    const auto reply = _replies.constFind(code);
    if (reply == _replies.cend()) return;
    // admit is asked only for codes that have a reply; a false leaves the request unanswered.
    if (admit && !admit(Peer{connection.port, connection.number}, code, payload)) return;
    if (const std::optional<QByteArray> answer = (*reply)(payload)) write(connection.socket, code, *answer);
}

void FakeVantrelAccessServer::answerAccess(Connection& connection, const AccessRequest& request) {
    // Recorded before the decision, so requests met with silence or a hang-up are listed too.
    _accessRequests.append(request);
    const Decision decision = decide(request);
    if (decision.hangUp && connection.socket) {
        connection.socket->disconnectFromHost();
        return;
    }
    if (!decision.silent) write(connection.socket, kGetMasterPort, accessReply(decision));
}

// The short form ends after 5 bytes. The long one has 41 bytes plus the names: names of 3 and 4
// bytes give 48. The ticket is padded or cut to exactly 32 bytes, and each name's length has to
// fit in one byte.
QByteArray FakeVantrelAccessServer::accessReply(const Decision& decision) {
    ByteWriter writer(Endian::Little);
    writer.u8(0).u32(decision.port);
    if (decision.shortForm) return writer.take();
    writer.u8(decision.role).u8(decision.result).bytes(decision.ticket.leftJustified(32, '\0', true));
    writer.u8(quint8(decision.userName.size())).bytes(decision.userName);
    writer.u8(quint8(decision.masterName.size())).bytes(decision.masterName);
    return writer.take();
}

void FakeVantrelAccessServer::write(QTcpSocket* socket, int code, const QByteArray& payload) {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) return;
    ByteWriter writer;
    writer.u8(0xF5).u8(0x5F).u8(0).u8(quint8(code)).u32(quint32(payload.size()));
    // The header already holds the full length, so a cut frame promises more than it brings:
    // keeping 4 of 10 bytes leaves the receiver waiting for 6. The cut is used up by the first
    // payload longer than the limit; shorter ones pass and leave it armed.
    if (_cutKeep && payload.size() > *_cutKeep)
        writer.bytes(payload.first(*std::exchange(_cutKeep, std::nullopt)));
    else
        writer.bytes(payload);
    if (_stalled) {
        _held.append({socket, writer.take()});
        return;
    }
    socket->write(writer.data());
}

void FakeVantrelAccessServer::setStalled(bool stalled) {
    if (_stalled == stalled) return;
    // Set before the catch-up below, because onData returns at once while the flag is on.
    _stalled = stalled;
    if (stalled) return;
    // Held frames go out in their original order; those whose socket has closed meanwhile are
    // dropped.
    for (const auto& [socket, bytes] : std::exchange(_held, {}))
        if (socket && socket->state() == QAbstractSocket::ConnectedState) socket->write(bytes);
    // What came meanwhile waits in the sockets, which tell of no more until new bytes come.
    for (Connection* connection : QList<Connection*>(_connections))
        if (connection->socket && connection->socket->bytesAvailable() > 0) onData(*connection);
}

// Searches from the newest connection back and writes to the first open one on that port; with
// none open, nothing is sent.
void FakeVantrelAccessServer::send(quint16 devicePort, int code, const QByteArray& payload) {
    for (auto it = _connections.crbegin(); it != _connections.crend(); ++it) {
        Connection* connection = *it;
        if (connection->port == devicePort && connection->socket &&
            connection->socket->state() == QAbstractSocket::ConnectedState) {
            write(connection->socket, code, payload);
            return;
        }
    }
}

// Also finds connections that have closed; null means no such peer was ever accepted.
FakeVantrelAccessServer::Connection* FakeVantrelAccessServer::find(const Peer& peer) const {
    for (Connection* connection : _connections)
        if (connection->port == peer.port && connection->number == peer.connection) return connection;
    return nullptr;
}

void FakeVantrelAccessServer::sendTo(const Peer& peer, int code, const QByteArray& payload) {
    if (const Connection* connection = find(peer)) write(connection->socket, code, payload);
}

// Reaches both ports; write skips sockets that are not connected.
void FakeVantrelAccessServer::sendToAll(int code, const QByteArray& payload) {
    for (const Connection* connection : _connections)
        write(connection->socket, code, payload);
}

bool FakeVantrelAccessServer::isOpen(const Peer& peer) const {
    const Connection* connection = find(peer);
    return connection && connection->socket && connection->socket->state() == QAbstractSocket::ConnectedState;
}

void FakeVantrelAccessServer::closeConnection(const Peer& peer) {
    if (const Connection* connection = find(peer); connection && connection->socket)
        connection->socket->disconnectFromHost();
}

void FakeVantrelAccessServer::closeConnections(quint16 devicePort) {
    for (Connection* connection : _connections)
        if (connection->port == devicePort && connection->socket) connection->socket->disconnectFromHost();
}

// Counts every connection ever accepted on the port, closed ones included, whereas openConnections
// counts those connected now.
int FakeVantrelAccessServer::connectionsMade(quint16 devicePort) const { return _made.value(devicePort); }

int FakeVantrelAccessServer::openConnections(quint16 devicePort) const {
    int open = 0;
    for (const Connection* connection : _connections)
        if (connection->port == devicePort && connection->socket &&
            connection->socket->state() == QAbstractSocket::ConnectedState)
            ++open;
    return open;
}

// In order of arrival with repeats, since the last clearRecords.
QList<int> FakeVantrelAccessServer::codes(quint16 devicePort) const {
    QList<int> out;
    for (const Frame& frame : _frames)
        if (frame.port == devicePort) out.append(frame.code);
    return out;
}

// Connection numbers, open sockets and held frames are left as they are.
void FakeVantrelAccessServer::clearRecords() {
    _frames.clear();
    _accessRequests.clear();
}
