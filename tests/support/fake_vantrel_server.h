#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <list>
#include <map>
#include <optional>
#include <variant>

// A scripted Vantrel control server on 127.0.0.1: one listener for the broadcast port and one for
// the main port (free ports unless given), speaking the 8-byte frames. It records every frame it
// receives, answers by command code from a script, and can send unsolicited frames, garbage,
// frames split at any byte, huge payloads, and frames it never finishes. Device features extend it.
class FakeVantrelServer : public QObject {
    Q_OBJECT
public:
    enum class Port { broadcast, main };

    struct ReceivedFrame {
        Port port;
        int code;
        QByteArray payload;
        qint64 arrivalMs; // process clock, monotonic
    };

    struct Frame {
        int code; // -1: the code of the request being answered
        QByteArray payload;
    };

    // What the server answers to a command: nothing, or frames to send back.
    using Responder = std::function<QList<Frame>(const QByteArray& payload)>;

    explicit FakeVantrelServer(quint16 broadcastPort = 0, quint16 mainPort = 0, QObject* parent = nullptr);
    ~FakeVantrelServer() override;

    quint16 broadcastPort() const { return _broadcast.serverPort(); }
    quint16 mainPort() const { return _main.serverPort(); }
    bool isListening() const { return _broadcast.isListening() && _main.isListening(); }

    // Scripted replies by command code. A later script for the same code replaces the earlier.
    void replyWith(int code, QByteArray payload);                // the same reply every time
    void replyWithSequence(int code, QList<QByteArray> payloads); // one per request, then nothing
    void replyWith(int code, Responder responder);                // computed from the request
    void clearReply(int code);

    // To every client connected on the port.
    void sendFrame(int code, const QByteArray& payload, Port port = Port::broadcast);
    void sendRaw(const QByteArray& bytes, Port port = Port::broadcast);
    // Writes the bytes in pieces of the given sizes (the rest in one last piece), one piece per
    // event-loop turn.
    void sendRawInPieces(const QByteArray& bytes, QList<int> pieceSizes, Port port = Port::broadcast);
    // A header announcing declaredLength, followed by only sentBytes of payload; then silence.
    void sendPartialFrame(int code, quint32 declaredLength, int sentBytes, Port port = Port::broadcast);
    // Closes every connection on the port.
    void dropClients(Port port = Port::broadcast);

    static QByteArray frameBytes(int code, const QByteArray& payload);

    const QList<ReceivedFrame>& received() const { return _received; }
    QList<int> receivedCodes() const;
    int connectionCount(Port port) const;
    void clearReceived() { _received.clear(); }

Q_SIGNALS:
    void frameReceived(int code);
    void clientConnected();

private:
    struct Client {
        QPointer<QTcpSocket> socket;
        Port port;
        QByteArray buffer;
    };

    void accept(QTcpServer& server, Port port);
    void readFrom(Client& client);
    void answer(Client& client, const ReceivedFrame& frame);
    QList<QTcpSocket*> socketsOn(Port port) const;

    QTcpServer _broadcast;
    QTcpServer _main;
    std::list<Client> _clients;
    std::map<int, Responder> _script;
    QList<ReceivedFrame> _received;
};
