/*
 * Accepts loopback connections on two listeners and keeps each as a Client entry with its own
 * receive buffer. Incoming bytes flow from readyRead through readFrom, which cuts them into
 * frames, records and announces each one, and then hands it to answer, which looks its code up in
 * _script. Frames sent unasked bypass the script: they go through sendRaw to the sockets socketsOn
 * finds connected at that moment. Everything runs on the Qt event loop, so a test has to let it
 * run before connections or frames show up.
 */
#include "support/fake_vantrel_server.h"

#include "platform/clock.h"
#include "device/vantrel_frame.h"

#include <QTimer>
#include <QtEndian>

#include <memory>

// A failed listen is not reported here; isListening() is then false.
FakeVantrelServer::FakeVantrelServer(quint16 broadcastPort, quint16 mainPort, QObject* parent) : QObject(parent) {
    _broadcast.listen(QHostAddress::LocalHost, broadcastPort);
    _main.listen(QHostAddress::LocalHost, mainPort);
    connect(&_broadcast, &QTcpServer::newConnection, this, [this] { accept(_broadcast, Port::broadcast); });
    connect(&_main, &QTcpServer::newConnection, this, [this] { accept(_main, Port::main); });
}

FakeVantrelServer::~FakeVantrelServer() {
    for (Client& client : _clients) {
        if (client.socket) {
            // Cut the signals first, so that abort() cannot call back into an object being
            // destroyed.
            client.socket->disconnect(this);
            client.socket->abort();
        }
    }
}

QByteArray FakeVantrelServer::frameBytes(int code, const QByteArray& payload) {
    return VantrelFrame::createHeader(code, quint32(payload.size())) + payload;
}

void FakeVantrelServer::replyWith(int code, QByteArray payload) {
    // The -1 is resolved in answer(), which puts the request's own code in its place.
    _script[code] = [payload](const QByteArray&) { return QList<Frame>{{-1, payload}}; };
}

void FakeVantrelServer::replyWithSequence(int code, QList<QByteArray> payloads) {
    // Shared, because answer() runs a copy of the responder: the copies must draw from one list
    // for the sequence to advance.
    auto remaining = std::make_shared<QList<QByteArray>>(std::move(payloads));
    _script[code] = [remaining](const QByteArray&) {
        if (remaining->isEmpty()) return QList<Frame>{};
        return QList<Frame>{{-1, remaining->takeFirst()}};
    };
}

void FakeVantrelServer::replyWith(int code, Responder responder) { _script[code] = std::move(responder); }

void FakeVantrelServer::clearReply(int code) { _script.erase(code); }

QList<QTcpSocket*> FakeVantrelServer::socketsOn(Port port) const {
    QList<QTcpSocket*> sockets;
    for (const Client& client : _clients) {
        // Entries stay in _clients after their connection ends, so both a deleted socket and a
        // closed one are passed over here.
        if (client.port == port && client.socket && client.socket->state() == QAbstractSocket::ConnectedState) {
            sockets << client.socket.data();
        }
    }
    return sockets;
}

int FakeVantrelServer::connectionCount(Port port) const { return int(socketsOn(port).size()); }

void FakeVantrelServer::sendFrame(int code, const QByteArray& payload, Port port) {
    sendRaw(frameBytes(code, payload), port);
}

void FakeVantrelServer::sendRaw(const QByteArray& bytes, Port port) {
    for (QTcpSocket* socket : socketsOn(port)) {
        socket->write(bytes);
        socket->flush();
    }
}

void FakeVantrelServer::sendRawInPieces(const QByteArray& bytes, QList<int> pieceSizes, Port port) {
    QList<QByteArray> pieces;
    qsizetype at = 0;
    for (int size : pieceSizes) {
        if (at >= bytes.size()) break;
        pieces << bytes.mid(at, size);
        at += size;
    }
    // With 10 bytes and sizes 3 and 4, the last 3 bytes form a final piece; with sizes 8 and 8,
    // the second piece holds 2 bytes and nothing is left over.
    if (at < bytes.size()) pieces << bytes.mid(at);
    auto queue = std::make_shared<QList<QByteArray>>(std::move(pieces));
    auto step = std::make_shared<std::function<void()>>();
    *step = [this, queue, step, port] {
        if (queue->isEmpty()) return;
        sendRaw(queue->takeFirst(), port);
        // The sockets are looked up anew for each piece, so a client that connects midway receives
        // only the remaining ones.
        QTimer::singleShot(1, this, [step] { (*step)(); });
    };
    (*step)();
}

void FakeVantrelServer::sendPartialFrame(int code, quint32 declaredLength, int sentBytes, Port port) {
    sendRaw(VantrelFrame::createHeader(code, declaredLength) + QByteArray(sentBytes, char(0x11)), port);
}

void FakeVantrelServer::dropClients(Port port) {
    // Unlike abort(), this lets data already written go out before the connection closes.
    for (QTcpSocket* socket : socketsOn(port)) socket->disconnectFromHost();
}

QList<int> FakeVantrelServer::receivedCodes() const {
    QList<int> codes;
    for (const ReceivedFrame& frame : _received) codes << frame.code;
    return codes;
}

void FakeVantrelServer::accept(QTcpServer& server, Port port) {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        // A std::list keeps its elements in place, so the pointer captured below stays valid as
        // more clients are added.
        _clients.push_back(Client{socket, port, {}});
        Client* client = &_clients.back();
        connect(socket, &QTcpSocket::readyRead, this, [this, client] { readFrom(*client); });
        Q_EMIT clientConnected();
    }
}

void FakeVantrelServer::readFrom(Client& client) {
    if (!client.socket) return;
    client.buffer += client.socket->readAll();
    // The client is trusted to frame correctly; a bad magic is a test failure the record shows.
    while (client.buffer.size() >= 8) {
        const quint32 length = qFromBigEndian<quint32>(client.buffer.constData() + 4);
        // An incomplete frame waits in the buffer for the next readyRead. If 20 bytes hold a frame
        // of length 5, 13 are consumed and the other 7 are too few for a header.
        if (client.buffer.size() < qsizetype(8 + length)) return;
        ReceivedFrame frame{client.port, quint8(client.buffer[3]), client.buffer.mid(8, length),
                            Clock::instance().monotonicMs()};
        // Taken out before the signal and the answer, so the buffer already starts at the next
        // frame when other code runs. As the script is consulted last, a slot directly connected
        // to frameReceived can still set the reply to this very frame.
        client.buffer.remove(0, 8 + length);
        _received << frame;
        Q_EMIT frameReceived(frame.code);
        answer(client, frame);
    }
}

void FakeVantrelServer::answer(Client& client, const ReceivedFrame& frame) {
    const auto found = _script.find(frame.code);
    if (found == _script.end() || !client.socket) return;
    // Copied so that a responder may replace or clear the script for its own code while it runs.
    const Responder responder = found->second;
    for (const Frame& reply : responder(frame.payload)) {
        client.socket->write(frameBytes(reply.code < 0 ? frame.code : reply.code, reply.payload));
    }
    client.socket->flush();
}
