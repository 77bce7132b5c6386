#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;
class FakeAccountApi;

using FakeHeaders = QList<QPair<QByteArray, QByteArray>>;

// One request the fake account server received (the API or the relay upgrade).
struct FakeAccountRequest {
    QString method;
    QString path;  // as requested, percent-encoded, without the query
    QString query; // the raw query text
    QJsonObject body;
    QByteArray rawBody;
    FakeHeaders headers;
    // Set when the request carried an Authorization header.
    bool signed_ = false;
    // The header checked out: known pass, fresh time stamp, signature of the registered device
    // key over the exact canonical text.
    bool signatureValid = false;
    QString signedBy; // lower-cased user name of the pass
    QString authError; // the code a refused signature is answered with

    QByteArray header(const QByteArray& name) const;
};

// A scripted answer that replaces what the server would do for one method and path.
struct FakeReply {
    int status = 200;
    QByteArray body;
    FakeHeaders headers;
    // Send the head and only this many body bytes, then nothing more (a slow body).
    std::optional<int> truncateBodyAt;
    // Hold the whole answer until releaseHeld() (no answer at all).
    bool hold = false;
};

// A stand-in for the account server on 127.0.0.1: the /v1/ API with its users, passes and device
// keys, the online setups and their relay, administration and the download area. Every signed
// request is checked as the real server checks it; the relay upgrade ("fpsnb-abbzt") is answered
// with 101 and the stream piped to a loopback port or echoed.
class FakeAccountServer : public QObject {
    Q_OBJECT
public:
    explicit FakeAccountServer(QObject* parent = nullptr);
    ~FakeAccountServer() override;

    // Plain HTTP on 127.0.0.1 (loopback http is what the client allows), or TLS with the test
    // certificate for "localhost" signed by the test authority.
    // port 0: a free one.
    bool listen(quint16 port = 0);
    bool listenTls();
    QString baseUrl() const;
    quint16 port() const;

    // The test certificate authority, for a client configuration that trusts it and nothing else.
    static QSslCertificate testAuthority();

    // The server's idea of now in Unix seconds (time stamps are accepted within 300 s of it).
    void setNow(std::function<qint64()> now) { _now = std::move(now); }
    qint64 now() const;
    void setApiContext(const QByteArray& context) { _apiContext = context; }

    // Accounts.
    void addUser(const QString& username, const QString& password, const QString& role = QStringLiteral("user"));
    void setRole(const QString& username, const QString& role);
    void setDisabled(const QString& username, bool disabled);
    bool hasUser(const QString& username) const;
    QSet<QByteArray> deviceKeys(const QString& username) const;
    QString password(const QString& username) const;
    // The lower-cased name of the user whose unexpired pass this is (as issued, or in its base64
    // text form), or none.
    std::optional<QString> passHolder(const QByteArray& pass) const;
    // Who a pass was issued to, expired or not (as issued, or in its base64 text form).
    struct PassDetails {
        QString username; // as the account was created
        QString role;
        QByteArray deviceKey; // the Ed25519 public key the pass was issued for
        bool expired = false;
    };
    std::optional<PassDetails> passDetails(const QByteArray& pass) const;
    // The pass a login of this user from the device with this public key is issued (as bytes).
    QByteArray issuePassFor(const QString& username, const QByteArray& deviceKey);
    // Lifetime of the passes issued from now on, and an optional fixed expiry instead.
    void setPassLifetime(qint64 seconds) { _passLifetime = seconds; }
    void setFixedExpiry(std::optional<qint64> expiresAt) { _fixedExpiry = expiresAt; }
    // Refuse every renewal with this code (for instance "disabled"); none to renew normally.
    void setRefreshRefusal(std::optional<QString> code) { _refreshRefusal = std::move(code); }
    // Extra administration rows returned by /v1/admin/users in place of the real users.
    void setAdminUsersReply(std::optional<QJsonObject> reply) { _adminUsersReply = std::move(reply); }

    // Online setups: the list the server returns, and those created through the API.
    void setSetups(const QJsonArray& setups) { _setups = setups; }
    QJsonArray setups() const { return _setups; }

    // The download area (/v1/download/<name>). withLength false sends the body without a length.
    void setDownload(const QString& name, const QByteArray& content, bool withLength = true);

    // A GET endpoint of one's own for signed requests only: a request whose signature does not
    // check out is refused as every signed endpoint refuses it, before the handler is called.
    void setSignedGet(const QString& path, std::function<FakeReply(const FakeAccountRequest&)> handler);

    // Scripting.
    void scriptReply(const QString& method, const QString& path, const FakeReply& reply);
    void clearScripts() { _scripts.clear(); }
    void releaseHeld();
    int heldCount() const;

    // Relay: where the upgraded stream of a setup's port goes (a loopback port), echo otherwise.
    void setRelayTarget(const QString& setupId, int port, quint16 loopbackPort);
    // Bytes sent in the same write as the 101 head.
    void setRelayEarlyBytes(const QByteArray& bytes) { _relayEarly = bytes; }
    // Answer the next upgrades with this instead of 101.
    void setRelayRefusal(std::optional<FakeReply> reply) { _relayRefusal = std::move(reply); }
    int relayConnections() const { return _relayConnections; }

    QList<FakeAccountRequest> requests() const { return _requests; }
    int count(const QString& method, const QString& path) const;
    void clearRequests() { _requests.clear(); }

private:
    friend class FakeAccountApi;

    struct User {
        QString username;
        QString password;
        QString role;
        bool disabled = false;
        qint64 createdAt = 0;
        qint64 lastSeen = 0;
        QSet<QByteArray> deviceKeys;
    };
    struct Pass {
        QString userKey;
        QByteArray deviceKey;
        qint64 expiresAt = 0;
    };
    struct Download {
        QByteArray content;
        bool withLength = true;
    };

    bool startFront(QTcpServer* front, quint16 port = 0);
    void acceptFront(QTcpSocket* socket);
    void inspectFirstHead(QTcpSocket* socket);
    void proxyToApi(QTcpSocket* socket, const QByteArray& already);
    void handleRelay(QTcpSocket* socket, const QByteArray& head, const QByteArray& rest);

    // Checks an Authorization header for method and path; fills the request's record.
    void verify(FakeAccountRequest& request) const;
    QJsonObject issuePass(User& user, const QByteArray& deviceKey);

    std::function<qint64()> _now;
    QByteArray _apiContext;
    std::unique_ptr<FakeAccountApi> _api;
    quint16 _apiPort = 0;
    QTcpServer* _front = nullptr;
    bool _tls = false;

    QHash<QString, User> _users;
    QHash<QByteArray, Pass> _passes;
    qint64 _passLifetime = 30 * 86400;
    std::optional<qint64> _fixedExpiry;
    std::optional<QString> _refreshRefusal;
    std::optional<QJsonObject> _adminUsersReply;
    QJsonArray _setups;
    QHash<QString, QString> _setupTokens;
    int _nextSetup = 1;
    QHash<QString, Download> _downloads;
    QHash<QString, FakeReply> _scripts;
    QHash<QString, std::function<FakeReply(const FakeAccountRequest&)>> _signedGets;

    QHash<QString, quint16> _relayTargets;
    QByteArray _relayEarly;
    std::optional<FakeReply> _relayRefusal;
    int _relayConnections = 0;

    QList<FakeAccountRequest> _requests;
};
