#pragma once

#include "accounts/account_exception.h"
#include "platform/async.h"
#include "platform/change_notifier.h"
#include "accounts/saved_account.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

// The raw answer of a signed GET that wants bytes (pictures, files).
struct AccountRawReply {
    std::optional<QByteArray> body; // none for 204
    QMap<QString, QString> headers;
    int status = 0;
};

// A request's JSON object, or the error it ended in, as a value.
struct AccountAttempt {
    std::optional<QJsonObject> object;
    std::optional<AccountException> error; // set when object is not
};

// The process-wide account store and the only client of the account server's HTTPS API. Every
// account that signed in here keeps its own Ed25519 device key; requests are signed with the
// active account's key, and its pass is renewed before it runs out. Listeners hear of every change
// of the accounts, the active account or its pass.
class KorvoAccount : public ChangeNotifier {
    Q_OBJECT
public:
    // Settings (preference keys) and their defaults.
    static constexpr char kServerUrlKey[] = "korvo_account_server_url";
    static constexpr char kDefaultServerUrl[] = "https://accounts.korvo.app";
    static constexpr char kApiContextKey[] = "korvo_api_signing_context";
    static constexpr char kTelescopeContextKey[] = "korvo_telescope_signing_context";
    static constexpr char kStoreKey[] = "korvo_accounts";
    static constexpr int kDefaultTimeoutMs = 10000;
    static constexpr qint64 kRenewAheadSeconds = 604800;
    static constexpr qint64 kRoleCheckSpacingSeconds = 600;

    static KorvoAccount& instance();
    // Tests: the next instance() is a fresh store. The old one stays alive for coroutines that
    // still hold it.
    static void resetForTests();

    // The account server's origin (https, or http to a loopback host), without a trailing slash.
    static QString serverBaseUrl();
    // The signing contexts: the built-in values unless a setting of the right length overrides them.
    static QByteArray apiSigningContext();
    static QByteArray telescopeSigningContext();

    // Loading and state.
    QCoro::Task<> load();
    bool isLoaded() const { return _loaded; }

    // Views of the current account; none of them waits for load().
    QString username() const;
    bool isAdmin() const;
    bool isSignedIn() const { return _current() != nullptr; }
    bool isExpired() const;
    std::optional<QDateTime> expiresAt() const;
    std::optional<QByteArray> pass() const;
    bool signInNeeded() const;
    QStringList accounts() const;
    bool hasAccount(const QString& username) const;

    // Signing.
    static QString authorizationHeader(const SigningKey& signingKey, const QByteArray& pass, const QString& method,
                                       const QString& path, qint64 ts);
    std::optional<QString> authorizationFor(const QString& path) const;
    static QByteArray signWithSeed(const SigningKey& signingKey, const QByteArray& message);
    std::optional<QByteArray> signPiChallenge(const QByteArray& nonce) const;

    // Requests; each result is the reply's JSON object. Failures are AccountException.
    QCoro::Task<QJsonObject> get(QString path);
    // An unsigned GET whose failure is returned, not thrown: for a request that fails as a rule
    // without internet, as the connection screen's list of online telescopes does.
    QCoro::Task<AccountAttempt> attemptGet(QString path);
    QCoro::Task<QJsonObject> signedGet(QString path, QMap<QString, QString> query,
                                       std::optional<int> timeoutMs = std::nullopt);
    // Without a query. Not a coroutine, and no default argument: GCC 12 destroys a default
    // argument's temporary in the caller's co_await expression as it does any other.
    QCoro::Task<QJsonObject> signedGet(QString path) { return signedGet(std::move(path), QMap<QString, QString>()); }
    QCoro::Task<AccountRawReply> signedGetBytes(QString path, QMap<QString, QString> query = {});
    QCoro::Task<QJsonObject> signedPost(QString path, QMap<QString, QString> body = {});
    QCoro::Task<QJsonObject> signedPostJson(QString path, QJsonObject jsonBody);

    // Renewal.
    QCoro::Task<> renewIfDue();
    QCoro::Task<> renew();
    // The server's codes for a pass it refuses however often it is shown again.
    static bool refusesPass(const QString& code);
    // The account's pass was refused for good: it must sign in anew (the profile offers it).
    void markSignInNeeded(const QString& username);

    // Account operations. ("register" is a C++ keyword, hence registerAccount.)
    QCoro::Task<> signIn(QString username, QString password);
    QCoro::Task<> registerAccount(QString username, QString password);
    QCoro::Task<> signOut();
    QCoro::Task<> switchTo(QString username);
    QCoro::Task<> changePassword(QString oldPassword, QString newPassword);

    static bool isValidUsername(const QString& name);

    // The name a new device key is registered under on a system of this version.
    static QString deviceNameFor(const QString& osVersion);

private:
    KorvoAccount();

    static QString _deviceName();
    static QByteArray _newSeed();

    using JsonBody = std::variant<std::monostate, QMap<QString, QString>, QJsonObject>;
    // One request to the server, built as a named value before it is awaited.
    struct Call {
        QString method;
        QString path;
        JsonBody body;
        QMap<QString, QString> query;
        std::optional<SavedAccount> signedBy;
        std::optional<int> timeoutMs;
    };

    QCoro::Task<bool> _load();
    QCoro::Task<> _migrateSingleAccount();
    QCoro::Task<> _save();
    // Adds the accounts of a stored record; throws when the record cannot be read.
    void _takeStored(const QString& stored);
    QCoro::Task<> _readBeforeFirstSave();
    const SavedAccount* _current() const;
    SavedAccount* _current();
    SavedAccount _requireCurrent() const;
    std::optional<QString> _firstSignedIn() const;
    QCoro::Task<bool> _roleChanged();
    static void _applyPass(SavedAccount& account, const QJsonObject& reply);
    QCoro::Task<> _signIn(QString path, QString username, QString password);
    QString _authorizationFor(const SavedAccount& account, const QString& method, const QString& path) const;
    QCoro::Task<QJsonObject> _request(Call call);
    QCoro::Task<AccountAttempt> _attempt(Call call);
    QCoro::Task<> _renewWhenExpired();

    SavedAccount* _find(const QString& key);
    const SavedAccount* _find(const QString& key) const;
    void _put(const QString& key, SavedAccount account);
    void _notify() { notifyListeners(); }

    std::vector<std::pair<QString, SavedAccount>> _saved;
    std::optional<QString> _active;
    SharedPendingResult<bool> _loadResult;
    bool _loaded = false;
    // The first read of the store failed and none has succeeded since.
    bool _storeUnread = false;
    std::optional<Completion<bool>> _renewal;
    QHash<QString, qint64> _roleChecks;
};
