/*
 * Answers a client's account API calls and relay upgrades inside the test process. One front
 * listener takes each connection, and inspectFirstHead() decides from the first request head
 * whether handleRelay() serves the socket itself or proxyToApi() pipes it to an HTTP server on an
 * internal loopback port. Both ways run verify() on the request and append it to _requests. An API
 * request then gets its scripted reply if there is one, else answer() works on the users, passes
 * and setups held by FakeAccountServer. Both listen() and listenTls() end in startFront(), which
 * brings up the API port before the front.
 */
#include "support/fake_account_server.h"

#include "accounts/request_signing.h"
#include "accounts/signing_key.h"
#include "support/build_paths.h"

#include <QAbstractHttpServer>
#include <QDateTime>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <list>

namespace {

// In seconds, both ways and inclusive: with now at 1000, verify() takes time stamps from 700 to
// 1300.
constexpr qint64 kTimestampWindow = 300;
// A connection whose first 65536 bytes hold no complete request head is aborted by
// inspectFirstHead().
constexpr int kMaxHead = 64 * 1024;

QString tlsFile(const char* name) {
    return testing_support::sourcePath(QStringLiteral("tests/support/tls/") + QLatin1String(name));
}

// A file that cannot be opened gives the same empty array as an empty file, so a missing
// certificate shows up later as a null certificate or key, not here.
QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

QByteArray b64(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray errorBody(const QString& code, const QString& message) {
    return QJsonDocument(QJsonObject{{"error", code}, {"message", message}}).toJson(QJsonDocument::Compact);
}

QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// A method outside these four is recorded as OTHER, so scriptReply() and count() must use that
// name to match it.
QString methodName(QHttpServerRequest::Method method) {
    switch (method) {
    case QHttpServerRequest::Method::Get: return QStringLiteral("GET");
    case QHttpServerRequest::Method::Post: return QStringLiteral("POST");
    case QHttpServerRequest::Method::Put: return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Delete: return QStringLiteral("DELETE");
    default: return QStringLiteral("OTHER");
    }
}

// Serves only the refusals that handleRelay() writes by hand; the status lines of the API come
// from QHttpServerResponder.
QString reasonFor(int status) {
    switch (status) {
    case 101: return QStringLiteral("Switching Protocols");
    case 200: return QStringLiteral("OK");
    case 204: return QStringLiteral("No Content");
    case 301: return QStringLiteral("Moved Permanently");
    case 302: return QStringLiteral("Found");
    case 400: return QStringLiteral("Bad Request");
    case 401: return QStringLiteral("Unauthorized");
    case 403: return QStringLiteral("Forbidden");
    case 404: return QStringLiteral("Not Found");
    case 409: return QStringLiteral("Conflict");
    case 500: return QStringLiteral("Internal Server Error");
    default: return QStringLiteral("Status");
    }
}

// Pipes two sockets into each other until either side ends.
void pipeSockets(QTcpSocket* a, QTcpSocket* b) {
    // Either socket can be deleted while the other still emits signals, so the lambdas hold
    // guarded pointers that turn null instead of dangling.
    QPointer<QAbstractSocket> pa(a), pb(b);
    QObject::connect(a, &QTcpSocket::readyRead, b, [pa, pb] {
        if (pa && pb) pb->write(pa->readAll());
    });
    QObject::connect(b, &QTcpSocket::readyRead, a, [pa, pb] {
        if (pa && pb) pa->write(pb->readAll());
    });
    // disconnectFromHost() first writes out what is still buffered, so the last bytes of one side
    // reach the other before it closes.
    QObject::connect(a, &QTcpSocket::disconnected, b, [pb] {
        if (pb) pb->disconnectFromHost();
    });
    QObject::connect(b, &QTcpSocket::disconnected, a, [pa] {
        if (pa) pa->disconnectFromHost();
    });
}

} // namespace

// The first match wins when a header is repeated. An absent header and an empty one both give an
// empty array, which is why verify() treats an empty Authorization header as an unsigned request.
QByteArray FakeAccountRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

// The API side: a QHttpServer-family server on an internal loopback port, reached through the
// front listener, which also serves the relay upgrade on the same origin.
class FakeAccountApi : public QAbstractHttpServer {
public:
    // The owner is still being constructed when this runs, so the reference is only stored here
    // and not used.
    explicit FakeAccountApi(FakeAccountServer& owner) : _owner(owner) {}
    ~FakeAccountApi() override {
        // A responder whose client has gone must not be destroyed against a dead socket.
        for (auto& held : _held)
            if (!held.socket) held.responder.release();
    }

    void releaseHeld() {
        // The list is moved aside before anything is sent, so an answer that becomes held
        // meanwhile goes into the emptied _held and waits for the next call.
        auto held = std::move(_held);
        _held.clear();
        for (auto& entry : held) {
            if (!entry.socket) {
                // release() gives up the pointer without running the destructor, so the responder
                // is leaked instead of being destroyed against a socket that is gone.
                entry.responder.release();
                continue;
            }
            entry.reply.hold = false;
            // The default withLength is right for these: the download replies that answer() builds
            // have hold false and so do not wait here.
            send(*entry.responder, entry.socket, entry.reply);
        }
    }
    int heldCount() const { return static_cast<int>(_held.size()); }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    // QAbstractHttpServer calls this when handleRequest() returns false. That one returns true on
    // both of its paths, so an unknown endpoint gets its 404 with a JSON body from answer()
    // instead.
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
        auto responder = makeResponder(request, socket);
        responder.write(QHttpServerResponder::StatusCode::NotFound);
    }

private:
    // An answer that waits for releaseHeld(). The client may leave in the meantime, which the
    // guarded socket pointer shows by turning null; the responder must not be used or destroyed
    // after that.
    struct Held {
        std::unique_ptr<QHttpServerResponder> responder;
        QPointer<QTcpSocket> socket;
        FakeReply reply;
    };

    // Writes the answer in the order HTTP needs: status line, headers, body. JSON is the default
    // content type, used when the body is not empty and the reply names no type of its own.
    void send(QHttpServerResponder& responder, QTcpSocket* socket, const FakeReply& reply, bool withLength = true) {
        responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
        bool hasType = false;
        for (const auto& [key, value] : reply.headers) {
            responder.writeHeader(key, value);
            if (key.compare("Content-Type", Qt::CaseInsensitive) == 0) hasType = true;
        }
        if (!hasType && !reply.body.isEmpty()) responder.writeHeader("Content-Type", "application/json");
        if (withLength) {
            // The length is that of the whole body even when it is cut. A 10-byte body with
            // truncateBodyAt 4 announces 10 and sends 4, so the client keeps waiting for the other
            // 6.
            responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
        } else {
            // Without a length only the end of the connection marks the end of the body, so the
            // close is announced here and carried out after the body is written.
            responder.writeHeader("Connection", "close");
        }
        const QByteArray body = reply.truncateBodyAt ? reply.body.left(*reply.truncateBodyAt) : reply.body;
        responder.writeBody(body);
        if (!withLength && socket) socket->disconnectFromHost();
    }

    FakeReply answer(FakeAccountRequest& request);

    FakeAccountServer& _owner;
    std::list<Held> _held;
};

bool FakeAccountApi::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    FakeAccountRequest record;
    record.method = methodName(request.method());
    // The path stays percent-encoded, because script keys, signed GET paths and the signed text
    // are all matched against the form the client sent. answer() decodes single segments where it
    // needs names.
    record.path = request.url().path(QUrl::FullyEncoded);
    record.query = request.url().query(QUrl::FullyEncoded);
    record.rawBody = request.body();
    // A body that is not a JSON object becomes an empty object, so the handlers see missing fields
    // rather than a parse error.
    record.body = QJsonDocument::fromJson(record.rawBody).object();
    record.headers = request.headers();
    // Runs before the script lookup, so a test can check the signature of a request even when its
    // answer is scripted.
    _owner.verify(record);

    // For example "POST /v1/login"; the query takes no part in the match.
    const QString scriptKey = record.method + QLatin1Char(' ') + record.path;
    FakeReply reply;
    bool withLength = true;
    // A scripted reply bypasses answer() altogether: no user, pass or setup changes, and no
    // signature is demanded.
    if (_owner._scripts.contains(scriptKey)) {
        reply = _owner._scripts.value(scriptKey);
    } else {
        reply = answer(record);
        const QStringList segments = record.path.split(QLatin1Char('/'));
        // "/v1/download/a.bin" splits into an empty segment, "v1", "download" and "a.bin", hence
        // four. The length flag is looked up again here because FakeReply has no field for it.
        if (record.method == QLatin1String("GET") && segments.size() == 4 && segments[2] == QLatin1String("download")) {
            const auto download = _owner._downloads.constFind(QUrl::fromPercentEncoding(segments[3].toLatin1()));
            if (download != _owner._downloads.cend()) withLength = download->withLength;
        }
    }
    // Recorded after answer(), so a signed GET handler that looks at requests() does not find its
    // own request yet, but before any hold, so a held request already counts.
    _owner._requests.append(record);

    // Kept on the heap so that a held answer can outlive this call.
    auto responder = std::make_unique<QHttpServerResponder>(makeResponder(request, socket));
    if (reply.hold) {
        _held.push_back(Held{std::move(responder), QPointer<QTcpSocket>(socket), reply});
        return true;
    }
    send(*responder, socket, reply, withLength);
    return true;
}

// Works through the endpoints from top to bottom and returns at the first match, so the order of
// the branches decides which one serves a path.
FakeReply FakeAccountApi::answer(FakeAccountRequest& request) {
    FakeAccountServer& s = _owner;
    const QStringList seg = request.path.split(QLatin1Char('/'));
    const QString& method = request.method;
    const QJsonObject& body = request.body;
    auto ok = [](const QJsonObject& object) { return FakeReply{200, json(object), {}, {}, false}; };
    auto fail = [](int status, const QString& code, const QString& message) {
        return FakeReply{status, errorBody(code, message), {}, {}, false};
    };
    // Returns nothing when the request may go on, else the refusal to send. A disabled account
    // keeps its passes in the table, so it is this check that turns them away with 403. Passing it
    // also updates the user's last-seen time.
    auto requireSigned = [&]() -> std::optional<FakeReply> {
        if (!request.signed_ || !request.signatureValid) {
            const QString code = request.authError.isEmpty() ? QStringLiteral("unauthorized") : request.authError;
            return fail(401, code, QStringLiteral("Sign in first"));
        }
        const auto& user = s._users[request.signedBy];
        if (user.disabled) return fail(403, QStringLiteral("disabled"), QStringLiteral("This account is disabled"));
        s._users[request.signedBy].lastSeen = s.now();
        return std::nullopt;
    };
    auto decodeId = [](const QString& segment) { return QUrl::fromPercentEncoding(segment.toLatin1()); };

    // "/v1/login" splits into an empty segment, "v1" and "login", so three is the least a valid
    // path has, and seg[2] can be read below.
    if (seg.size() < 3 || seg[0] != QString() || seg[1] != QLatin1String("v1"))
        return fail(404, QStringLiteral("not_found"), QStringLiteral("No such endpoint"));
    const QString area = seg[2];

    if (method == QLatin1String("POST") && (area == QLatin1String("login") || area == QLatin1String("register")) &&
        seg.size() == 3) {
        const QString username = body.value("username").toString();
        const QString password = body.value("password").toString();
        // With the abort flag, a bad character makes the result false instead of being skipped, so
        // a malformed key is refused rather than shortened.
        const auto deviceKey = QByteArray::fromBase64Encoding(body.value("device_key").toString().toLatin1(),
                                                              QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
        if (!deviceKey || deviceKey.decoded.size() != SigningKey::kPublicKeyBytes || body.value("device_name").toString().isEmpty())
            return fail(400, QStringLiteral("bad_request"), QStringLiteral("Missing device key"));
        // Users are keyed by lower-cased name: "Anna" and "anna" are one account, while
        // User::username keeps the spelling it was created with.
        const QString key = username.toLower();
        if (area == QLatin1String("register")) {
            if (s._users.contains(key)) return fail(409, QStringLiteral("username_taken"), QStringLiteral("That user name is taken"));
            // Registration carries on into the login below, which finds the new user and issues
            // its first pass. The lookup has to come after this insertion, since inserting can
            // invalidate iterators of a QHash.
            s.addUser(username, password);
        }
        auto it = s._users.find(key);
        // An unknown name and a wrong password get the same answer; that an account is disabled is
        // told only after the right password.
        if (it == s._users.end() || it->password != password)
            return fail(401, QStringLiteral("wrong_login"), QStringLiteral("Wrong user name or password"));
        if (it->disabled) return fail(403, QStringLiteral("disabled"), QStringLiteral("This account is disabled"));
        it->deviceKeys.insert(deviceKey.decoded);
        return ok(s.issuePass(*it, deviceKey.decoded));
    }

    if (area == QLatin1String("refresh") && method == QLatin1String("POST")) {
        if (auto refused = requireSigned()) return *refused;
        // Checked before the old pass is taken out, so a refused renewal leaves that pass in the
        // table.
        if (s._refreshRefusal) return fail(401, *s._refreshRefusal, QStringLiteral("Please sign in again"));
        // The header is parsed a second time because verify() records only its verdict and the
        // user, not which pass was used.
        const auto parsed = [&] {
            ParsedAuthorization p;
            parseAuthorizationHeader(QString::fromLatin1(request.header("authorization")), p);
            return p;
        }();
        // Taking the pass removes it, so each pass renews once; a second try finds it unknown and
        // gets 401. The new pass is bound to the same device key.
        const QByteArray deviceKey = s._passes.take(parsed.pass).deviceKey;
        return ok(s.issuePass(s._users[request.signedBy], deviceKey));
    }

    if (area == QLatin1String("me") && method == QLatin1String("GET")) {
        if (auto refused = requireSigned()) return *refused;
        const auto& user = s._users[request.signedBy];
        return ok({{"username", user.username}, {"role", user.role}});
    }

    if (area == QLatin1String("password") && method == QLatin1String("POST")) {
        if (auto refused = requireSigned()) return *refused;
        auto& user = s._users[request.signedBy];
        if (body.value("old_password").toString() != user.password)
            return fail(403, QStringLiteral("wrong_login"), QStringLiteral("Wrong password"));
        // Passes issued earlier stay in the table; the new password matters from the next login or
        // password change on.
        user.password = body.value("new_password").toString();
        return ok({});
    }

    if (area == QLatin1String("setups")) {
        // Listing the setups needs no signature; everything else in this area does.
        if (seg.size() == 3 && method == QLatin1String("GET")) return ok({{"setups", s._setups}});
        if (auto refused = requireSigned()) return *refused;
        if (seg.size() == 3 && method == QLatin1String("POST")) {
            // Gives "setup-1", then "setup-2" and so on. setSetups() does not reset the counter.
            const QString id = QStringLiteral("setup-%1").arg(s._nextSetup++);
            const QString token = QString::fromLatin1(b64(SigningKey::randomBytes(12)));
            s._setupTokens.insert(id, token);
            s._setups.append(QJsonObject{{"id", id}, {"name", body.value("name").toString()}, {"online", false},
                                         {"access_mode", "public"}, {"master", s._users[request.signedBy].username}});
            return ok({{"id", id}, {"token", token}});
        }
        if (seg.size() == 5 && method == QLatin1String("POST")) {
            const QString id = decodeId(seg[3]);
            int index = -1;
            // The loop runs to the end, so with duplicate ids the last entry is the one changed.
            for (int i = 0; i < s._setups.size(); ++i)
                if (s._setups[i].toObject().value("id").toString() == id) index = i;
            if (index < 0) return fail(404, QStringLiteral("not_found"), QStringLiteral("No such setup"));
            // This is a copy, so a change takes effect only once it is assigned back to
            // s._setups[index].
            QJsonObject setup = s._setups[index].toObject();
            const QString action = seg[4];
            if (action == QLatin1String("token")) {
                const QString token = QString::fromLatin1(b64(SigningKey::randomBytes(12)));
                // Replaces the token stored for this setup before.
                s._setupTokens.insert(id, token);
                return ok({{"id", id}, {"token", token}});
            }
            if (action == QLatin1String("access")) {
                setup.insert("access_mode", body.value("mode"));
                // A request without a master sets it to an empty string, whereas one without
                // max_viewers leaves the earlier value as it is.
                setup.insert("master", body.contains("master") ? body.value("master") : QJsonValue(QString()));
                if (body.contains("max_viewers")) setup.insert("max_viewers", body.value("max_viewers"));
                s._setups[index] = setup;
                // If max_viewers was never set, its value is undefined and QJsonObject leaves the
                // key out of the answer.
                return ok({{"access_mode", setup.value("access_mode")},
                           {"master", setup.value("master")},
                           {"max_viewers", setup.value("max_viewers")}});
            }
            if (action == QLatin1String("suspend") || action == QLatin1String("resume")) {
                setup.insert("suspended", action == QLatin1String("suspend"));
                s._setups[index] = setup;
                return ok({});
            }
        }
        // Reached only by signed requests, so an unsigned one for an unknown path in this area
        // gets 401 and not 404.
        return fail(404, QStringLiteral("not_found"), QStringLiteral("No such endpoint"));
    }

    if (area == QLatin1String("admin") && seg.size() >= 4 && seg[3] == QLatin1String("users")) {
        if (auto refused = requireSigned()) return *refused;
        if (s._users[request.signedBy].role != QLatin1String("admin"))
            return fail(403, QStringLiteral("forbidden"), QStringLiteral("Administrators only"));
        if (seg.size() == 4 && method == QLatin1String("GET")) {
            if (s._adminUsersReply) return ok(*s._adminUsersReply);
            QJsonArray users;
            // QHash has no fixed order, so the rows can come in any order.
            for (const auto& user : std::as_const(s._users))
                users.append(QJsonObject{{"username", user.username}, {"role", user.role}, {"disabled", user.disabled},
                                         {"created_at", user.createdAt}, {"devices", user.deviceKeys.size()},
                                         {"last_seen", user.lastSeen}});
            return ok({{"users", users}});
        }
        if (seg.size() == 5 && method == QLatin1String("POST")) {
            const QString key = body.value("username").toString().toLower();
            if (!s._users.contains(key)) return fail(404, QStringLiteral("not_found"), QStringLiteral("No such user"));
            const QString action = seg[4];
            // The passes stay in the table and are refused by requireSigned(), so enabling the
            // account makes the unexpired ones work again. Signing out erases them for good but
            // keeps the device keys.
            if (action == QLatin1String("disable")) s._users[key].disabled = true;
            else if (action == QLatin1String("enable")) s._users[key].disabled = false;
            else if (action == QLatin1String("delete")) s._users.remove(key);
            else if (action == QLatin1String("sign-out")) {
                // erase() returns the next entry, so the iterator is advanced only past entries
                // that are kept.
                for (auto it = s._passes.begin(); it != s._passes.end();)
                    it = it->userKey == key ? s._passes.erase(it) : std::next(it);
            } else {
                return fail(404, QStringLiteral("not_found"), QStringLiteral("No such action"));
            }
            return ok({});
        }
    }

    if (method == QLatin1String("GET")) {
        // Looked up after the built-in areas above and before the downloads. A handler set for
        // "/v1/me" is therefore not reached, while one set for a download path takes precedence
        // over that download.
        const auto own = s._signedGets.constFind(request.path);
        if (own != s._signedGets.cend()) {
            if (auto refused = requireSigned()) return *refused;
            return (*own)(request);
        }
    }

    if (area == QLatin1String("download") && seg.size() == 4 && method == QLatin1String("GET")) {
        // Names are stored decoded: "/v1/download/a%20b" finds the download set as "a b". No
        // signature is needed.
        const auto download = s._downloads.constFind(decodeId(seg[3]));
        if (download == s._downloads.cend()) return FakeReply{404, QByteArray("missing"), {{"Content-Type", "text/plain"}}, {}, false};
        return FakeReply{200, download->content, {{"Content-Type", "application/octet-stream"}}, {}, false};
    }

    return fail(404, QStringLiteral("not_found"), QStringLiteral("No such endpoint"));
}

FakeAccountServer::FakeAccountServer(QObject* parent)
    : QObject(parent), _apiContext(kApiSigningContext), _api(std::make_unique<FakeAccountApi>(*this)) {}

FakeAccountServer::~FakeAccountServer() = default;

// Every time check and expiry here goes through this, so a test can move the clock with setNow()
// instead of waiting.
qint64 FakeAccountServer::now() const {
    return _now ? _now() : QDateTime::currentSecsSinceEpoch();
}

QSslCertificate FakeAccountServer::testAuthority() {
    return QSslCertificate(readAll(tlsFile("test_ca.pem")), QSsl::Pem);
}

bool FakeAccountServer::listen(quint16 port) { return startFront(new QTcpServer(this), port); }

bool FakeAccountServer::listenTls() {
    auto* server = new QSslServer(this);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(QSslCertificate(readAll(tlsFile("server.pem")), QSsl::Pem));
    // The key type is fixed to elliptic curve: replacing the file with an RSA key would give a
    // null key.
    config.setPrivateKey(QSslKey(readAll(tlsFile("server.key")), QSsl::Ec, QSsl::Pem));
    // Clients are not asked for a certificate of their own.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->setSslConfiguration(config);
    _tls = true;
    return startFront(server);
}

bool FakeAccountServer::startFront(QTcpServer* front, quint16 port) {
    // The internal port comes first because accepted connections are piped to it. Port 0 in the
    // call asks for a free one, while 0 as the result means that listening failed.
    _apiPort = _api->listen(QHostAddress::LocalHost, 0);
    if (_apiPort == 0) return false;
    _front = front;
    // One signal may stand for several waiting connections, so the queue is drained. With
    // QSslServer a socket enters this queue only after its TLS handshake, so plain and TLS sockets
    // are handled alike from here on.
    connect(front, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = _front->nextPendingConnection()) acceptFront(socket);
    });
    return front->listen(QHostAddress::LocalHost, port);
}

quint16 FakeAccountServer::port() const { return _front ? _front->serverPort() : 0; }

// The TLS address uses the name localhost because the test certificate is issued for that name,
// not for 127.0.0.1.
QString FakeAccountServer::baseUrl() const {
    return _tls ? QStringLiteral("https://localhost:%1").arg(port()) : QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void FakeAccountServer::acceptFront(QTcpSocket* socket) {
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { inspectFirstHead(socket); });
    // Bytes that came in before the connection to readyRead was made would not raise the signal
    // again by themselves.
    if (socket->bytesAvailable() > 0) inspectFirstHead(socket);
}

void FakeAccountServer::inspectFirstHead(QTcpSocket* socket) {
    // peek() leaves the bytes in the socket, so a head that arrives in pieces is seen from its
    // start at the next readyRead.
    const QByteArray seen = socket->peek(kMaxHead);
    const int end = seen.indexOf("\r\n\r\n");
    if (end < 0) {
        if (seen.size() >= kMaxHead) socket->abort();
        return;
    }
    // Must happen before the socket is handed on, or later body or stream bytes would be inspected
    // as if they were a new head.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    const QByteArray all = socket->readAll();
    const QByteArray head = all.left(end + 4);
    const QByteArray requestLine = head.left(head.indexOf("\r\n"));
    // Only the first request on a connection is looked at. Once it has gone to the API, later
    // requests on the same connection follow it there.
    if (requestLine.startsWith("GET /v1/relay/")) {
        handleRelay(socket, head, all.mid(end + 4));
    } else {
        proxyToApi(socket, all);
    }
}

void FakeAccountServer::proxyToApi(QTcpSocket* socket, const QByteArray& already) {
    // As a child of the client socket, the inner one is deleted together with it.
    auto* inner = new QTcpSocket(socket);
    pipeSockets(socket, inner);
    // Connecting has to come before the write: Qt refuses a write on an unconnected socket but
    // buffers it while the connection is being made.
    inner->connectToHost(QHostAddress::LocalHost, _apiPort);
    inner->write(already);
}

void FakeAccountServer::handleRelay(QTcpSocket* socket, const QByteArray& head, const QByteArray& rest) {
    FakeAccountRequest record;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    const QList<QByteArray> lines = head.trimmed().split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    record.method = QString::fromLatin1(requestLine.value(0));
    const QByteArray target = requestLine.value(1);
    // The query is cut off because verify() and the segment count below work on the bare path.
    const int queryAt = target.indexOf('?');
    record.path = QString::fromLatin1(queryAt < 0 ? target : target.left(queryAt));
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0) record.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    verify(record);
    _requests.append(record);

    // Closes the connection after a complete answer. A truncated one announces the full length and
    // leaves the connection open, so the client goes on waiting for the rest.
    auto refuse = [socket](const FakeReply& reply) {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonFor(reply.status).toLatin1() + "\r\n";
        for (const auto& [key, value] : reply.headers) out += key + ": " + value + "\r\n";
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
        out += reply.truncateBodyAt ? reply.body.left(*reply.truncateBodyAt) : reply.body;
        socket->write(out);
        if (!reply.truncateBodyAt) socket->disconnectFromHost();
    };

    // Comes before every other check and stays in force for each upgrade until setRelayRefusal()
    // clears it. The request has been recorded by then.
    if (_relayRefusal) return refuse(*_relayRefusal);
    const QStringList seg = record.path.split(QLatin1Char('/'));
    // Six segments as in "/v1/relay/x/setup-1/5556": the setup id is seg[4] and the port seg[5],
    // while seg[3] is not looked at.
    if (record.header("upgrade") != "fpsnb-abbzt" || record.header("connection").toLower() != "upgrade" || seg.size() != 6)
        return refuse(FakeReply{400, errorBody(QStringLiteral("bad_request"), QStringLiteral("Not an upgrade")), {}, {}, false});
    const QString setupId = QUrl::fromPercentEncoding(seg[4].toLatin1());
    const int port = seg[5].toInt();
    // Port 5556 is open without a signature, but a signature that is present and wrong is refused
    // there too. A port that is not a number reads as 0 and so needs one.
    if (port != 5556 && !(record.signed_ && record.signatureValid))
        return refuse(FakeReply{401, errorBody(QStringLiteral("unauthorized"), QStringLiteral("Sign in first")), {}, {}, false});
    if (record.signed_ && !record.signatureValid)
        return refuse(FakeReply{401, errorBody(QStringLiteral("unauthorized"), QStringLiteral("Bad signature")), {}, {}, false});
    bool known = false;
    for (const QJsonValue& setup : std::as_const(_setups))
        if (setup.toObject().value("id").toString() == setupId) known = true;
    if (!known) return refuse(FakeReply{404, errorBody(QStringLiteral("setup_offline"), QStringLiteral("The telescope is not online")), {}, {}, false});

    ++_relayConnections;
    // The early bytes share the write with the head, so a client must be ready to find stream data
    // right behind the blank line.
    socket->write("HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: fpsnb-abbzt\r\n\r\n" + _relayEarly);
    const auto target_ = _relayTargets.constFind(setupId + QLatin1Char(':') + QString::number(port));
    if (target_ == _relayTargets.cend()) {
        // Stream bytes that arrived together with the head were already read from the socket, so
        // they are echoed here; readyRead will not bring them again.
        if (!rest.isEmpty()) socket->write(rest);
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->write(socket->readAll()); });
        return;
    }
    auto* inner = new QTcpSocket(socket);
    pipeSockets(socket, inner);
    inner->connectToHost(QHostAddress::LocalHost, *target_);
    if (!rest.isEmpty()) inner->write(rest);
}

// Each early return leaves signatureValid false and signedBy empty. signed_ is set as soon as a
// header is present, so callers can tell an unsigned request from a badly signed one.
void FakeAccountServer::verify(FakeAccountRequest& request) const {
    const QByteArray value = request.header("authorization");
    if (value.isEmpty()) return;
    request.signed_ = true;
    ParsedAuthorization parsed;
    if (!parseAuthorizationHeader(QString::fromLatin1(value), parsed)) return;
    const auto pass = _passes.constFind(parsed.pass);
    if (pass == _passes.cend()) return;
    // An expired pass may still renew itself; everything else needs a live one.
    if (pass->expiresAt <= now() && request.path != QLatin1String("/v1/refresh")) {
        // Only expiry gets a code of its own; the other failures leave authError empty and are
        // answered as "unauthorized".
        request.authError = QStringLiteral("pass_expired");
        return;
    }
    if (qAbs(parsed.ts - now()) > kTimestampWindow) return;
    // The text is rebuilt from the request as it arrived and the context set by setApiContext(),
    // so client and server must agree on both for the signature to match.
    const QByteArray text = signedRequestText(_apiContext, request.method, request.path, parsed.ts);
    if (!SigningKey::verify(pass->deviceKey, text, parsed.signature)) return;
    request.signatureValid = true;
    request.signedBy = pass->userKey;
}

QJsonObject FakeAccountServer::issuePass(User& user, const QByteArray& deviceKey) {
    const QByteArray pass = SigningKey::randomBytes(24);
    // With now at 1000 and a lifetime of 60 the pass expires at 1060: it is good at 1059 and
    // expired at 1060.
    const qint64 expiresAt = _fixedExpiry ? *_fixedExpiry : now() + _passLifetime;
    // The table is keyed by the raw 24 bytes, while the client receives them as 32 characters of
    // URL-safe base64.
    _passes.insert(pass, Pass{user.username.toLower(), deviceKey, expiresAt});
    user.lastSeen = now();
    return {{"pass", QString::fromLatin1(b64(pass))},
            {"username", user.username},
            {"role", user.role},
            {"expires_at", expiresAt}};
}

std::optional<QString> FakeAccountServer::passHolder(const QByteArray& pass) const {
    // Tries the argument as raw bytes first and then decoded from base64, so callers may pass
    // either form.
    for (const QByteArray& key : {pass, QByteArray::fromBase64(pass, QByteArray::Base64UrlEncoding)}) {
        const auto found = _passes.constFind(key);
        if (found != _passes.cend() && found->expiresAt > now()) return found->userKey;
    }
    return std::nullopt;
}

std::optional<FakeAccountServer::PassDetails> FakeAccountServer::passDetails(const QByteArray& pass) const {
    for (const QByteArray& key : {pass, QByteArray::fromBase64(pass, QByteArray::Base64UrlEncoding)}) {
        const auto found = _passes.constFind(key);
        if (found == _passes.cend()) continue;
        // value() gives a blank user when the account has been deleted. The username then falls
        // back to the lower-cased key stored with the pass, and the role is empty.
        const User user = _users.value(found->userKey);
        return PassDetails{user.username.isEmpty() ? found->userKey : user.username, user.role, found->deviceKey,
                           found->expiresAt <= now()};
    }
    return std::nullopt;
}

QByteArray FakeAccountServer::issuePassFor(const QString& username, const QByteArray& deviceKey) {
    User& user = _users[username.toLower()];
    user.deviceKeys.insert(deviceKey);
    // issuePass() returns the text form for the JSON answer, so it is decoded back to the bytes
    // that key the table.
    return QByteArray::fromBase64(issuePass(user, deviceKey).value("pass").toString().toLatin1(),
                                  QByteArray::Base64UrlEncoding);
}

void FakeAccountServer::setSignedGet(const QString& path, std::function<FakeReply(const FakeAccountRequest&)> handler) {
    _signedGets.insert(path, std::move(handler));
}

void FakeAccountServer::addUser(const QString& username, const QString& password, const QString& role) {
    User user;
    user.username = username;
    user.password = password;
    user.role = role;
    user.createdAt = now();
    // Adding a name that exists, in whatever case, replaces the whole entry with its device keys
    // and disabled flag; passes already issued stay.
    _users.insert(username.toLower(), user);
}

// The user must have been added before: operator[] creates a blank entry for an unknown name.
void FakeAccountServer::setRole(const QString& username, const QString& role) { _users[username.toLower()].role = role; }
void FakeAccountServer::setDisabled(const QString& username, bool disabled) {
    _users[username.toLower()].disabled = disabled;
}
bool FakeAccountServer::hasUser(const QString& username) const { return _users.contains(username.toLower()); }
QSet<QByteArray> FakeAccountServer::deviceKeys(const QString& username) const {
    return _users.value(username.toLower()).deviceKeys;
}
QString FakeAccountServer::password(const QString& username) const { return _users.value(username.toLower()).password; }

void FakeAccountServer::setDownload(const QString& name, const QByteArray& content, bool withLength) {
    _downloads.insert(name, Download{content, withLength});
}

void FakeAccountServer::scriptReply(const QString& method, const QString& path, const FakeReply& reply) {
    // The reply is used for every matching request until it is replaced or clearScripts() is
    // called, not just once.
    _scripts.insert(method + QLatin1Char(' ') + path, reply);
}

void FakeAccountServer::releaseHeld() { _api->releaseHeld(); }
int FakeAccountServer::heldCount() const { return _api->heldCount(); }

void FakeAccountServer::setRelayTarget(const QString& setupId, int port, quint16 loopbackPort) {
    // For example "setup-1:5556". The target is read at the upgrade, so streams already open keep
    // the one they have.
    _relayTargets.insert(setupId + QLatin1Char(':') + QString::number(port), loopbackPort);
}

// Compares the path exactly as it was sent, without the query, and counts relay upgrades as well
// as API requests.
int FakeAccountServer::count(const QString& method, const QString& path) const {
    int n = 0;
    for (const auto& request : _requests)
        if (request.method == method && request.path == path) ++n;
    return n;
}
