#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

// The online encyclopedia on loopback, over plain HTTP: answers each request by its target as
// received (path and query still percent-encoded) with a scripted status and JSON body, 404 for
// anything unscripted, and records every request line and its headers. A held target gets no
// answer at all, so the client's own time limit ends it.
class FakeEncyclopediaServer : public QObject {
public:
    struct Request {
        QByteArray target; // "/api/rest_v1/page/summary/Sirius%20(star)"
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray header(const QByteArray& name) const {
            for (const auto& [key, value] : headers) {
                if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
            }
            return {};
        }
    };
    struct Reply {
        int status = 200;
        QByteArray body;
        bool hold = false;
    };

    FakeEncyclopediaServer() {
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { _read(socket); });
            }
        });
        _server.listen(QHostAddress::LocalHost, 0);
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()); }

    static QByteArray summaryTarget(const QByteArray& encodedTitle) { return "/api/rest_v1/page/summary/" + encodedTitle; }
    // A summary page as the encyclopedia gives it.
    static QByteArray summaryPage(const QString& title, const QString& description, const QString& extract,
                                  const QString& thumbnail = QString(), const QString& type = QStringLiteral("standard")) {
        QJsonObject page{{"type", type}, {"title", title}, {"description", description}, {"extract", extract}};
        if (!thumbnail.isEmpty()) page.insert("thumbnail", QJsonObject{{"source", thumbnail}});
        return QJsonDocument(page).toJson(QJsonDocument::Compact);
    }

    QHash<QByteArray, Reply> replies; // by target
    // Answers a search request (target beginning "/w/api.php"), when set.
    std::function<Reply(const QByteArray& target)> searchReply;
    QList<Request> requests;
    QList<QByteArray> targets() const {
        QList<QByteArray> out;
        for (const Request& r : requests) out << r.target;
        return out;
    }

private:
    void _read(QTcpSocket* socket) {
        QByteArray& buffer = _buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        buffer.clear();
        Request request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.target = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0) request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
        }
        requests << request;
        Reply reply{404, QByteArray("{}"), false};
        if (replies.contains(request.target)) reply = replies.value(request.target);
        else if (searchReply && request.target.startsWith("/w/api.php")) reply = searchReply(request.target);
        if (reply.hold) return;
        socket->write("HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\nContent-Type: application/json\r\n" +
                      "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n" +
                      reply.body);
        socket->disconnectFromHost();
    }

    QTcpServer _server;
    QHash<QTcpSocket*, QByteArray> _buffers;
};
