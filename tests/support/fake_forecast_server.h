/*
 * Runs a small HTTP server inside the test process, so the code under test makes real requests.
 * The route handler reads body and status afresh each time, which lets a test change the answer
 * between two requests.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

// The public weather-forecast service on loopback: answers "/v1/forecast" with one scripted reply
// and records each request's query text.
class FakeForecastServer {
public:
    FakeForecastServer() {
        _server.route("/v1/forecast", [this](const QHttpServerRequest& request) {
            queries << request.url().query(QUrl::FullyEncoded);
            return QHttpServerResponse("application/json", body, status);
        });
        // Port 0 lets the system pick a free port; listen returns the chosen one, or 0 on failure,
        // which is what isListening tests.
        _port = _server.listen(QHostAddress::LocalHost, 0);
    }

    bool isListening() const { return _port != 0; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }

    QByteArray body = R"({"current": {}})";
    QHttpServerResponder::StatusCode status = QHttpServerResponder::StatusCode::Ok;
    QStringList queries;

private:
    QHttpServer _server;
    quint16 _port = 0;
};
