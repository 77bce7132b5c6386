/*
 * Turns the server's frame protocol into blocking calls: connect() and presentTicket() write a
 * request and run the event loop until read() has queued the reply in _frames. One socket is in
 * use at a time, first on the broadcast port and, after a grant, on the main port. take() and
 * got() remove what they find, and frames not taken stay queued across connections until forget().
 */
#include "sharing_peer.h"

#include "simulated_telescope.h"

#include "accounts/request_signing.h"
#include "device/vantrel_commands.h"
#include "platform/byte_codec.h"
#include "support/event_loop.h"

namespace {

constexpr int kAccess = vantrelCode(VantrelCommands::GET_MASTER_PORT);
constexpr int kChallenge = vantrelCode(VantrelCommands::AUTH_CHALLENGE);
constexpr int kResponse = vantrelCode(VantrelCommands::AUTH_RESPONSE);
constexpr int kHandshake = vantrelCode(VantrelCommands::MASTER_HANDSHAKE);

// Builds the 8-byte header that read() takes apart, with the code at offset 3 and the payload
// length in the last four bytes. A 32-byte ticket makes a frame of 40 bytes.
QByteArray frame(int code, const QByteArray& payload) {
    ByteWriter writer;
    writer.u8(0xF5).u8(0x5F).u8(0).u8(quint8(code)).u32(quint32(payload.size())).bytes(payload);
    return writer.take();
}

} // namespace

SharingPeer::SharingPeer(SimulatedTelescope& telescope, QString deviceId)
    : _telescope(telescope), _deviceId(std::move(deviceId)),
      _key(SigningKey::fromSeed(SigningKey::randomBytes(SigningKey::kSeedBytes))) {}

SharingPeer::~SharingPeer() {
    if (_socket) _socket->abort();
}

void SharingPeer::signInAs(const QString& username) {
    // The pass is tied to the public key held now, so changing the key afterwards leaves a pass
    // that the new signatures do not match.
    _pass = _telescope.accounts().issuePassFor(username, _key.publicKey());
}

QTcpSocket* SharingPeer::open(quint16 port) {
    if (_socket) {
        _socket->disconnectFromHost();
        _socket->deleteLater();
    }
    // Half a frame from the old connection would shift the header of the first new one. Complete
    // frames already in _frames are kept.
    _buffer.clear();
    _socket = new QTcpSocket(this);
    QObject::connect(_socket, &QTcpSocket::readyRead, this, [this] { read(); });
    _socket->connectToHost(QHostAddress::LocalHost, port);
    testing_support::waitUntil([&] { return _socket->state() == QAbstractSocket::ConnectedState; });
    return _socket;
}

void SharingPeer::read() {
    if (!_socket) return;
    _buffer += _socket->readAll();
    // TCP keeps no frame borders: one signal can bring several frames or part of one. With a
    // 20-byte payload and 27 bytes here, the loop leaves them in place until the 28th arrives.
    while (_buffer.size() >= 8) {
        ByteReader header(QByteArrayView(_buffer).first(8));
        header.skip(3);
        const int code = header.u8();
        const qsizetype length = header.u32();
        if (_buffer.size() < 8 + length) return;
        const QByteArray payload = _buffer.mid(8, length);
        _buffer.remove(0, 8 + length);
        // The challenge is answered at once, as a client does.
        if (code == kChallenge && payload.size() > 32) {
            const QByteArray nonce = payload.mid(17, 16);
            _socket->write(frame(kResponse, _key.sign(QByteArray(kTelescopeSigningContext) + nonce)));
            continue;
        }
        _frames.append({code, payload});
    }
}

std::optional<SharingPeer::Access> SharingPeer::connect(quint8 flags) {
    _main = false;
    _handshakeRole.reset();
    open(_telescope.broadcastPort());
    ByteWriter request;
    const QByteArray id = _deviceId.toLatin1();
    if (_pass.isEmpty()) {
        // A guest can ask only for viewing: flags of 5, view only and take control, go out as 1.
        request.u8(2).u8(flags & kViewOnly).u8(0).u8(quint8(id.size())).bytes(id);
    } else {
        request.u8(3).u8(flags).u8(quint8(_pass.size())).bytes(_pass).u8(quint8(id.size())).bytes(id);
    }
    _socket->write(frame(kAccess, request.take()));
    const std::optional<QByteArray> reply = take(kAccess);
    // 41 bytes is the smallest full reply: 1 skipped, 4 for the port, role, result, 32 for the
    // ticket and two name lengths of 0.
    if (!reply || reply->size() < 41) return std::nullopt;
    ByteReader reader(*reply, Endian::Little);
    reader.skip(1);
    Access access;
    access.port = reader.u32();
    access.role = reader.u8();
    access.result = reader.u8();
    access.ticket = reader.bytes(32).toByteArray();
    access.userName = QString::fromUtf8(reader.bytes(reader.u8()));
    access.masterName = QString::fromUtf8(reader.bytes(reader.u8()));
    // This port number in the reply marks the grant. The connection itself goes to the port the
    // simulator really listens on.
    if (access.port == 5555) _handshakeRole = presentTicket(access.ticket);
    return access;
}

std::optional<quint8> SharingPeer::presentTicket(const QByteArray& ticket) {
    open(_telescope.mainPort());
    _main = true;
    _socket->write(frame(kHandshake, ticket));
    const std::optional<QByteArray> answer = take(kHandshake);
    if (!answer || answer->isEmpty()) return std::nullopt;
    return quint8((*answer)[0]);
}

bool SharingPeer::onMainPort() const {
    return _main && isOpen();
}

bool SharingPeer::isOpen() const {
    return _socket && _socket->state() == QAbstractSocket::ConnectedState;
}

void SharingPeer::close() {
    if (!_socket) return;
    _socket->disconnectFromHost();
    testing_support::waitUntil([&] { return !_socket || _socket->state() == QAbstractSocket::UnconnectedState; });
}

void SharingPeer::send(int code, const QByteArray& payload) {
    if (_socket) _socket->write(frame(code, payload));
}

std::optional<QByteArray> SharingPeer::take(int code, int timeoutMs) {
    std::optional<QByteArray> found;
    testing_support::waitUntil(
        [&] {
            // Takes the oldest match and leaves other codes in their order, so replies can be
            // taken in another order than they came.
            for (qsizetype i = 0; i < _frames.size(); ++i) {
                if (_frames[i].code != code) continue;
                found = _frames.takeAt(i).payload;
                return true;
            }
            return false;
        },
        timeoutMs);
    return found;
}

bool SharingPeer::got(int code) {
    // Without settling first, false could just mean that the frame was still on its way.
    testing_support::settle();
    for (qsizetype i = 0; i < _frames.size(); ++i) {
        if (_frames[i].code != code) continue;
        _frames.removeAt(i);
        return true;
    }
    return false;
}
