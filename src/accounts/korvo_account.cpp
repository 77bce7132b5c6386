/*
 * Keeps the signed-in accounts in memory, mirrors them to the secure store as one JSON record, and
 * sends signed requests to the account server. The accounts sit in _saved under lower-case names,
 * and _active names the one in use. Signing in or out and switching await load() first, change
 * these two fields, then save and notify. Requests meet in _attempt(), which builds, signs and
 * sends a Call; _request() turns its error value into an exception. Since other coroutines may
 * change _saved during any co_await, account data needed afterwards is copied or looked up again.
 */
#include "accounts/korvo_account.h"

#include "accounts/json_fields.h"
#include "platform/clock.h"
#include "platform/formats.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "platform/service_settings.h"
#include "accounts/account_http.h"
#include "accounts/request_signing.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>
#include <QUrl>
#include <QUrlQuery>

namespace {

// The console line of the account store. Callers pass texts that hold no secret: error codes and
// messages, never a reply body, a header or a stored record.
void consoleLog(const QString& text) { qDebug().noquote() << QStringLiteral("Korvo account: ") + text; }

// Whole seconds, the fraction dropped: 1,999,999 microseconds give 1.
qint64 nowSeconds() { return Clock::instance().nowUtcMicros() / 1'000'000; }

QString describe(const std::exception& error) {
    if (const auto* account = dynamic_cast<const AccountException*>(&error)) return account->message;
    return QString::fromUtf8(error.what());
}

std::unique_ptr<KorvoAccount>& slot() {
    static std::unique_ptr<KorvoAccount> instance;
    return instance;
}

// Takes the setting only if it has the required length and is pure ASCII. The Latin-1 and UTF-8
// forms agree only for ASCII: "é" is one byte in the first and two in the second. A missing or
// unfit setting silently gives the fallback, whose length is not checked here.
QByteArray contextSetting(const char* key, const char* fallback, int length) {
    const QString value = Preferences::instance().getString(QLatin1String(key)).valueOr(QString());
    if (value.size() == length && QByteArrayView(value.toLatin1()) == value.toUtf8()) return value.toLatin1();
    return QByteArray(fallback);
}

} // namespace

KorvoAccount::KorvoAccount() : _loadResult([this]() { return _load(); }) {}

KorvoAccount& KorvoAccount::instance() {
    auto& instance = slot();
    if (!instance) instance.reset(new KorvoAccount());
    return *instance;
}

void KorvoAccount::resetForTests() {
    static std::vector<std::unique_ptr<KorvoAccount>> retired;
    // Moving the pointer out leaves the slot null, which makes the next instance() build a new
    // store. The retired one is kept until the process ends.
    if (slot()) retired.push_back(std::move(slot()));
}

QString KorvoAccount::serverBaseUrl() {
    // Request paths begin with a slash, so all trailing ones are cut here: "host//" becomes
    // "host".
    QString url = serviceSetting(QLatin1String(kServerUrlKey), QLatin1String(kDefaultServerUrl));
    while (url.endsWith(QLatin1Char('/'))) url.chop(1);
    return url;
}

QByteArray KorvoAccount::apiSigningContext() { return contextSetting(kApiContextKey, kApiSigningContext, 12); }
QByteArray KorvoAccount::telescopeSigningContext() {
    return contextSetting(kTelescopeContextKey, kTelescopeSigningContext, 16);
}

// ---- helpers -------------------------------------------------------------------------------

QByteArray KorvoAccount::_newSeed() { return SigningKey::randomBytes(SigningKey::kSeedBytes); }

QString KorvoAccount::_deviceName() { return deviceNameFor(QSysInfo::prettyProductName()); }
QString KorvoAccount::deviceNameFor(const QString& osVersion) {
    // The prefix takes 8 characters, so at most 56 of the version remain within the limit of 64.
    return (QStringLiteral("windows ") + osVersion).left(64);
}

// Accepts 1 to 32 characters with codes 33 to 126, which leaves out spaces, control characters and
// anything beyond ASCII, and also bars the colon. "guest" is refused as a prefix in any case, so
// "Guest7" fails; "username" is refused only in exactly this spelling.
bool KorvoAccount::isValidUsername(const QString& name) {
    if (name.isEmpty() || name.size() > 32) return false;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        if (u < 33 || u > 126 || u == ':') return false;
    }
    if (name.toLower().startsWith(QLatin1String("guest"))) return false;
    return name != QLatin1String("username");
}

// ---- state ---------------------------------------------------------------------------------

SavedAccount* KorvoAccount::_find(const QString& key) {
    // Compares the key as given, so callers must lower-case it first. The returned pointer holds
    // only until _saved grows or is rebuilt, and so must not be used across a co_await.
    for (auto& [k, account] : _saved)
        if (k == key) return &account;
    return nullptr;
}
const SavedAccount* KorvoAccount::_find(const QString& key) const {
    for (const auto& [k, account] : _saved)
        if (k == key) return &account;
    return nullptr;
}

// Replaces an existing entry in place, which keeps its position; a new one goes to the end. The
// order matters because _firstSignedIn() picks by it. Appending can move all entries and
// invalidate pointers from _find().
void KorvoAccount::_put(const QString& key, SavedAccount account) {
    if (SavedAccount* existing = _find(key)) {
        *existing = std::move(account);
        return;
    }
    _saved.emplace_back(key, std::move(account));
}

// An active account without a pass counts as none, so everything built on this treats a signed-out
// account like no account.
const SavedAccount* KorvoAccount::_current() const {
    if (!_active) return nullptr;
    const SavedAccount* account = _find(*_active);
    return account && account->pass ? account : nullptr;
}
SavedAccount* KorvoAccount::_current() {
    // The cast is legal because this overload runs on a non-const object.
    return const_cast<SavedAccount*>(std::as_const(*this)._current());
}

// Returns a copy, so that a request can carry it through its suspensions while the saved entry
// changes.
SavedAccount KorvoAccount::_requireCurrent() const {
    const SavedAccount* account = _current();
    if (!account) throw AccountException(QStringLiteral("unauthorized"), QStringLiteral("Sign in first"));
    return *account;
}

std::optional<QString> KorvoAccount::_firstSignedIn() const {
    for (const auto& [key, account] : _saved)
        if (account.pass) return key;
    return std::nullopt;
}

QString KorvoAccount::username() const {
    const SavedAccount* account = _current();
    return account ? account->username : QString();
}
bool KorvoAccount::isAdmin() const {
    const SavedAccount* account = _current();
    return account && account->role == QLatin1String("admin");
}
bool KorvoAccount::isExpired() const {
    const SavedAccount* account = _current();
    // The pass still counts as valid in its last second: with an expiry of 1000, the answer turns
    // true at 1001. An account without an expiry never expires here.
    return account && account->expiresAt && nowSeconds() > *account->expiresAt;
}
std::optional<QDateTime> KorvoAccount::expiresAt() const {
    const SavedAccount* account = _current();
    if (!account || !account->expiresAt) return std::nullopt;
    // The result is in local time, QDateTime's default for this call.
    return QDateTime::fromSecsSinceEpoch(*account->expiresAt);
}
std::optional<QByteArray> KorvoAccount::pass() const {
    const SavedAccount* account = _current();
    return account ? account->pass : std::nullopt;
}
bool KorvoAccount::signInNeeded() const {
    const SavedAccount* account = _current();
    return account && account->signInNeeded;
}
QStringList KorvoAccount::accounts() const {
    QStringList names;
    // Signed-out accounts stay in _saved for their device key but are not listed.
    for (const auto& [key, account] : _saved)
        if (account.pass) names.append(account.username);
    return names;
}
bool KorvoAccount::hasAccount(const QString& username) const {
    const SavedAccount* account = _find(username.toLower());
    return account && account->pass;
}

// ---- loading and saving --------------------------------------------------------------------

QCoro::Task<> KorvoAccount::load() { co_await _loadResult.get(); }

QCoro::Task<bool> KorvoAccount::_load() {
    const QString storeKey = QLatin1String(kStoreKey);
    const SecureStoreRead stored = co_await SecureStore::instance().attemptRead(storeKey);
    // A failed read differs from an empty store: only the latter leads to the migration. The flag
    // makes _save() read the store before its first write.
    if (stored.failure) {
        // What the store holds is unknown: it must not be written over until it has been read.
        _storeUnread = true;
        consoleLog(QStringLiteral("could not read the saved logins: ") + *stored.failure);
    } else {
        try {
            if (!stored.value) {
                co_await _migrateSingleAccount();
            } else {
                _takeStored(*stored.value);
            }
            // The stored active account may be signed out or absent from the list; the first one
            // with a pass then takes its place.
            if (!_current()) _active = _firstSignedIn();
        } catch (const std::exception& error) {
            consoleLog(QStringLiteral("could not read the saved logins: ") + describe(error));
        }
    }
    // Set after a failure too: loading is over, and the store goes on with the accounts it has in
    // memory.
    _loaded = true;
    _notify();
    co_return true;
}

// Moves a login kept under five separate keys into the common record. It runs only when that
// record does not exist.
QCoro::Task<> KorvoAccount::_migrateSingleAccount() {
    SecureStore& store = SecureStore::instance();
    const QString seedKey = QStringLiteral("korvo_device_seed");
    const QString usernameKey = QStringLiteral("korvo_username");
    const QString passKey = QStringLiteral("korvo_pass");
    const QString expiresKey = QStringLiteral("korvo_expires_at");
    const QString roleKey = QStringLiteral("korvo_role");
    const std::optional<QString> seedText = co_await store.read(seedKey);
    const std::optional<QString> username = co_await store.read(usernameKey);
    const std::optional<QByteArray> seed = seedText ? hexDecode(*seedText) : std::nullopt;
    // Without a seed of the right size and a name there is no account to build, and the old keys
    // are left untouched.
    if (!seed || seed->size() != SigningKey::kSeedBytes || !username || username->isEmpty()) co_return;
    const std::optional<QString> passText = co_await store.read(passKey);
    const std::optional<QString> expiresText = co_await store.read(expiresKey);
    const std::optional<QString> role = co_await store.read(roleKey);
    SavedAccount account = SavedAccount::make(*username, *seed);
    // A missing pass still gives an account, which keeps its device key but counts as signed out.
    account.pass = passText ? base64UrlDecodeAnyPadding(*passText) : std::nullopt;
    account.role = role.value_or(QStringLiteral("user"));
    if (expiresText) {
        bool ok = false;
        const qint64 seconds = expiresText->trimmed().toLongLong(&ok);
        // An expiry that is no number or lies outside the date range is dropped, and the account
        // then has none.
        if (ok && DateTime::isUnixSecondsInRange(seconds)) account.expiresAt = seconds;
    }
    const QString key = username->toLower();
    _put(key, std::move(account));
    _active = key;
    // Must come before the removal below: _save() throws when the write fails, so the old keys are
    // then still there for the next start.
    co_await _save();
    const QStringList legacyKeys{seedKey, passKey, usernameKey, roleKey, expiresKey};
    for (const QString& legacy : legacyKeys) co_await store.remove(legacy);
}

void KorvoAccount::_takeStored(const QString& stored) {
    SavedAccountsRecord record = SavedAccountsRecord::parse(stored);
    for (SavedAccount& account : record.accounts) {
        const QString key = account.username.toLower();
        _put(key, std::move(account));
    }
    if (record.active) _active = *record.active;
    // Thrown last, so the accounts are already in _saved when the caller catches the error.
    if (record.activeUnreadable) throw std::runtime_error("\"active\" is not a text");
}

QCoro::Task<> KorvoAccount::_readBeforeFirstSave() {
    // Fails to the caller, who then knows nothing was saved; the next save reads again.
    const QString storeKey = QLatin1String(kStoreKey);
    const std::optional<QString> stored = co_await SecureStore::instance().read(storeKey);
    // Cleared only once the read has succeeded; if it throws, the flag stays and nothing is
    // written.
    _storeUnread = false;
    if (!stored) co_return;
    // The accounts made meanwhile win over stored ones of the same name; the others come back.
    std::vector<std::pair<QString, SavedAccount>> meanwhile = std::move(_saved);
    const std::optional<QString> active = _active;
    // From here to the last _put() nothing suspends, so no other coroutine on this thread sees the
    // half-built list. Stored accounts go in first and the newer ones over them: with "ana" in
    // memory and "ana" and "bo" in the store, the result is the "ana" from memory plus the stored
    // "bo".
    _saved.clear();
    try {
        _takeStored(*stored);
    } catch (const std::exception& error) {
        consoleLog(QStringLiteral("could not read the saved logins: ") + describe(error));
    }
    for (auto& [key, account] : meanwhile) _put(key, std::move(account));
    // A choice made since the failed load outranks the stored one; with neither usable, the first
    // signed-in account is taken.
    if (active) _active = active;
    if (!_current()) _active = _firstSignedIn();
    _notify();
}

QCoro::Task<> KorvoAccount::_save() {
    // This may rebuild _saved and _active, so it has to come before the record is put together
    // from them.
    if (_storeUnread) co_await _readBeforeFirstSave();
    QJsonArray list;
    // Signed-out accounts are written as well; otherwise their device keys would be lost at the
    // next start.
    for (const auto& [key, account] : _saved) list.append(account.toJson());
    QJsonObject root;
    root.insert(QLatin1String("active"), _active ? QJsonValue(*_active) : QJsonValue(QJsonValue::Null));
    root.insert(QLatin1String("accounts"), list);
    const QString text = QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
    const QString storeKey = QLatin1String(kStoreKey);
    const bool written = co_await SecureStore::instance().write(storeKey, text);
    // Memory already holds the change at this point; the exception tells the caller that the store
    // does not.
    if (!written) throw SecureStoreError(QStringLiteral("the saved logins could not be written"));
}

// ---- signing -------------------------------------------------------------------------------

QString KorvoAccount::authorizationHeader(const SigningKey& signingKey, const QByteArray& pass, const QString& method,
                                          const QString& path, qint64 ts) {
    // The same time goes into the signed text and the header, because the receiver needs it to
    // rebuild the text. The context and the path must match on both sides too.
    const QByteArray text = signedRequestText(apiSigningContext(), method, path, ts);
    return authorizationHeaderValue(pass, ts, signingKey.sign(text));
}

QString KorvoAccount::_authorizationFor(const SavedAccount& account, const QString& method, const QString& path) const {
    return authorizationHeader(account.signingKey, account.pass.value_or(QByteArray()), method, path, nowSeconds());
}

// Gives a header for GET requests only, stamped with the present second. It neither loads nor
// renews, and gives none when signed out.
std::optional<QString> KorvoAccount::authorizationFor(const QString& path) const {
    const SavedAccount* account = _current();
    if (!account) return std::nullopt;
    return _authorizationFor(*account, QStringLiteral("GET"), path);
}

QByteArray KorvoAccount::signWithSeed(const SigningKey& signingKey, const QByteArray& message) {
    return signingKey.sign(message);
}

std::optional<QByteArray> KorvoAccount::signPiChallenge(const QByteArray& nonce) const {
    const SavedAccount* account = _current();
    if (!account) return std::nullopt;
    // The context stands directly before the nonce, with no separator, so the telescope must check
    // against exactly these joined bytes.
    return signWithSeed(account->signingKey, telescopeSigningContext() + nonce);
}

// ---- requests ------------------------------------------------------------------------------

QCoro::Task<QJsonObject> KorvoAccount::_request(Call call) {
    const AccountAttempt attempt = co_await _attempt(std::move(call));
    // _attempt() sets either the error or the object, so the object is there once this line is
    // passed.
    if (attempt.error) throw *attempt.error;
    co_return QJsonObject(*attempt.object);
}

// Returns transport failures and refusals by the server alike as values. The references below
// point into the by-value parameter, which lives in the coroutine's frame until the end.
QCoro::Task<AccountAttempt> KorvoAccount::_attempt(Call call) {
    const QString& method = call.method;
    const QString& path = call.path;
    const JsonBody& body = call.body;
    const QMap<QString, QString>& query = call.query;
    const std::optional<SavedAccount>& signedBy = call.signedBy;
    const std::optional<int>& timeoutMs = call.timeoutMs;
    AccountHttpRequest request;
    request.method = method;
    request.url = accountUrl(serverBaseUrl(), path, query);
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    // The signature is built from the method and the bare path; the query goes into the URL only.
    if (signedBy) request.headers.append(qMakePair(QByteArray("Authorization"), _authorizationFor(*signedBy, method, path).toLatin1()));
    // Other methods always send a JSON object: a call with no body sends an empty one.
    if (method != QLatin1String("GET")) {
        QJsonObject object;
        if (const auto* json = std::get_if<QJsonObject>(&body)) {
            object = *json;
        } else if (const auto* map = std::get_if<QMap<QString, QString>>(&body)) {
            for (auto it = map->cbegin(); it != map->cend(); ++it) object.insert(it.key(), it.value());
        }
        request.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    }
    request.timeoutMs = timeoutMs.value_or(kDefaultTimeoutMs);
    AccountHttpAttempt sent = co_await attemptAccountRequest(std::move(request));
    AccountAttempt attempt;
    if (sent.error) {
        attempt.error = std::move(sent.error);
        co_return attempt;
    }
    const QJsonObject object = jsonObjectOf(sent.reply->body);
    // Any 2xx status is a success; for the rest, the reply's object and status make up the error.
    if (sent.reply->status >= 200 && sent.reply->status < 300)
        attempt.object = object;
    else
        attempt.error = accountErrorFrom(sent.reply->status, object);
    co_return attempt;
}

QCoro::Task<QJsonObject> KorvoAccount::get(QString path) {
    const Call call{QStringLiteral("GET"), path, {}, {}, std::nullopt, std::nullopt};
    co_return co_await _request(call);
}

QCoro::Task<AccountAttempt> KorvoAccount::attemptGet(QString path) {
    const Call call{QStringLiteral("GET"), path, {}, {}, std::nullopt, std::nullopt};
    co_return co_await _attempt(call);
}

QCoro::Task<QJsonObject> KorvoAccount::signedGet(QString path, QMap<QString, QString> query,
                                                 std::optional<int> timeoutMs) {
    co_await load();
    // An expired pass is not renewed first here, unlike in the signed posts. With nobody signed
    // in, _requireCurrent() throws before anything is sent.
    const Call call{QStringLiteral("GET"), path, {}, query, _requireCurrent(), timeoutMs};
    co_return co_await _request(call);
}

QCoro::Task<AccountRawReply> KorvoAccount::signedGetBytes(QString path, QMap<QString, QString> query) {
    co_await load();
    const SavedAccount account = _requireCurrent();
    AccountHttpRequest request;
    request.method = QStringLiteral("GET");
    request.url = accountUrl(serverBaseUrl(), path, query);
    request.headers.append(qMakePair(QByteArray("Authorization"), _authorizationFor(account, request.method, path).toLatin1()));
    request.timeoutMs = kDefaultTimeoutMs;
    const AccountHttpReply reply = co_await sendAccountRequest(std::move(request));
    // An error reply is read as JSON even though the caller wants bytes, so failures look the same
    // as for the other requests.
    if (reply.status < 200 || reply.status >= 300) throw accountErrorFrom(reply.status, jsonObjectOf(reply.body));
    AccountRawReply raw;
    raw.status = reply.status;
    raw.headers = reply.headers;
    // Keeps "no content" apart from an empty file: 204 leaves the body unset, while a 200 with no
    // bytes gives an empty one.
    if (reply.status != 204) raw.body = reply.body;
    co_return raw;
}

QCoro::Task<> KorvoAccount::_renewWhenExpired() {
    // A failed renewal throws through to the caller, whose own request is then not sent.
    if (isExpired()) co_await renew();
}

QCoro::Task<QJsonObject> KorvoAccount::signedPost(QString path, QMap<QString, QString> body) {
    co_await load();
    co_await _renewWhenExpired();
    // The account is copied only after the renewal, so that the request carries the new pass.
    // Signed out, the renewal does nothing and the error comes from here.
    const Call call{QStringLiteral("POST"), path, body, {}, _requireCurrent(), std::nullopt};
    co_return co_await _request(call);
}

QCoro::Task<QJsonObject> KorvoAccount::signedPostJson(QString path, QJsonObject jsonBody) {
    co_await load();
    co_await _renewWhenExpired();
    const Call call{QStringLiteral("POST"), path, jsonBody, {}, _requireCurrent(), std::nullopt};
    co_return co_await _request(call);
}

// ---- renewal -------------------------------------------------------------------------------

QCoro::Task<> KorvoAccount::renewIfDue() {
    co_await load();
    const SavedAccount* account = _current();
    // A refused pass is not tried again, and without an expiry there is no time to renew ahead of.
    if (!account || account->signInNeeded || !account->expiresAt) co_return;
    // Due from 604,800 seconds, seven days, before the expiry: for 2,000,000 that is from
    // 1,395,200 on.
    const bool due = nowSeconds() >= *account->expiresAt - kRenewAheadSeconds;
    // Before that time a changed role is the one reason to renew. The server is asked about it
    // only when the pass is not due.
    if (!due && !co_await _roleChanged()) co_return;
    if (!_renewal) {
        Completion<bool> renewal;
        // Set before the await, so that calls arriving during the renewal wait for this one and do
        // not start their own.
        _renewal = renewal;
        try {
            co_await renew();
        } catch (const std::exception& error) {
            // Logged and not passed on: the renewal is tried again on a later call, and the
            // waiting callers must still be released below.
            consoleLog(QStringLiteral("login not renewed: ") + describe(error));
        }
        // Cleared before the waiters are released; one that calls again at once would otherwise
        // find the finished renewal.
        _renewal.reset();
        renewal.complete(true);
        co_return;
    }
    // A copy, because _renewal is reset while this call is waiting.
    const Completion<bool> running = *_renewal;
    co_await running.wait(-1);
}

QCoro::Task<bool> KorvoAccount::_roleChanged() {
    const SavedAccount* account = _current();
    if (!account) co_return false;
    const QString key = account->username.toLower();
    const qint64 now = nowSeconds();
    const auto last = _roleChecks.constFind(key);
    // At most one question per account in 600 seconds: after one at 1000, the next can go out at
    // 1600.
    if (last != _roleChecks.cend() && now - *last < kRoleCheckSpacingSeconds) co_return false;
    // Noted before the request, so a failed check uses up the interval as well and a second call
    // meanwhile sends nothing.
    _roleChecks.insert(key, now);
    // Copied because the account pointer may no longer hold after the request.
    const QString savedRole = account->role;
    try {
        const Call call{QStringLiteral("GET"), QStringLiteral("/v1/me"), {}, {}, *account, std::nullopt};
        const QJsonObject reply = co_await _request(call);
        const QJsonValue role = reply.value(QLatin1String("role"));
        co_return role.isString() && role.toString() != savedRole;
    } catch (const std::exception& error) {
        consoleLog(QStringLiteral("role not checked: ") + describe(error));
    }
    co_return false;
}

QCoro::Task<> KorvoAccount::renew() {
    co_await load();
    if (!_current()) co_return;
    // A copy signs the request and supplies the key, whatever happens to the active account in the
    // meantime.
    const SavedAccount signer = *_current();
    const QString key = signer.username.toLower();
    QJsonObject reply;
    try {
        const Call call{QStringLiteral("POST"), QStringLiteral("/v1/refresh"), QJsonObject(), {}, signer, std::nullopt};
        reply = co_await _request(call);
    } catch (const AccountException& error) {
        // Only a refusal of the pass itself marks the account; after a timeout, for example, a
        // later renewal can still succeed. The error goes on to the caller either way.
        if (refusesPass(error.code)) markSignInNeeded(key);
        throw;
    }
    // Looked up afresh, since the list may have grown or been rebuilt during the request.
    SavedAccount* account = _find(key);
    if (!account) co_return;
    // The reply is applied to a copy, so an exception there leaves the saved account as it was.
    SavedAccount renewed = *account;
    _applyPass(renewed, reply);
    // The server's form of the name may differ in case only; the key stays.
    *account = std::move(renewed);
    co_await _save();
    _notify();
}

bool KorvoAccount::refusesPass(const QString& code) {
    return code == QLatin1String("unauthorized") || code == QLatin1String("pass_expired") ||
           code == QLatin1String("disabled");
}

void KorvoAccount::markSignInNeeded(const QString& username) {
    // An unknown name changes nothing, though listeners are still told. Nothing is saved here.
    if (SavedAccount* account = _find(username.toLower())) account->signInNeeded = true;
    _notify();
}

void KorvoAccount::_applyPass(SavedAccount& account, const QJsonObject& reply) { account.applyPassReply(reply); }

// ---- account operations --------------------------------------------------------------------

QCoro::Task<> KorvoAccount::signIn(QString username, QString password) {
    // The path is a named local because of the compiler's handling of temporaries in co_await
    // expressions, which the header describes at signedGet().
    const QString path = QStringLiteral("/v1/login");
    co_await _signIn(path, username, password);
}

QCoro::Task<> KorvoAccount::registerAccount(QString username, QString password) {
    const QString path = QStringLiteral("/v1/register");
    co_await _signIn(path, username, password);
}

QCoro::Task<> KorvoAccount::_signIn(QString path, QString username, QString password) {
    co_await load();
    const SavedAccount* saved = _find(username.toLower());
    // A name known here, even if signed out, keeps its device key; a new name gets a fresh random
    // seed. The record is a copy, so a failed request leaves _saved and _active unchanged.
    SavedAccount record = saved ? *saved : SavedAccount::make(username, _newSeed());
    QJsonObject body;
    body.insert(QLatin1String("username"), username);
    body.insert(QLatin1String("password"), password);
    body.insert(QLatin1String("device_key"), base64UrlEncode(record.signingKey.publicKey()));
    body.insert(QLatin1String("device_name"), _deviceName());
    const Call call{QStringLiteral("POST"), path, body, {}, std::nullopt, std::nullopt};
    const QJsonObject reply = co_await _request(call);
    _applyPass(record, reply);
    // Taken after the reply was applied, so the key follows the name the record now has.
    const QString key = record.username.toLower();
    _put(key, std::move(record));
    _active = key;
    co_await _save();
    _notify();
}

QCoro::Task<> KorvoAccount::signOut() {
    co_await load();
    SavedAccount* account = _current();
    if (!account) co_return;
    // Only the login is cleared. The entry and its device key stay, and the next sign-in under
    // this name uses them again.
    account->pass.reset();
    account->role = QStringLiteral("user");
    account->expiresAt.reset();
    account->signInNeeded = false;
    // Runs after the pass is gone, so it cannot pick the account just signed out. With no other
    // signed in, there is no active account.
    _active = _firstSignedIn();
    co_await _save();
    _notify();
}

QCoro::Task<> KorvoAccount::switchTo(QString username) {
    co_await load();
    const QString key = username.toLower();
    // An account without a pass cannot be made active; it needs signIn().
    if (!hasAccount(username) || _active == key) co_return;
    _active = key;
    co_await _save();
    _notify();
    // Deliberately not awaited: a QCoro task starts at once and runs on after its handle is
    // dropped, so the switch does not wait for the network. Failures of the renewal are logged
    // inside.
    renewIfDue();
}

QCoro::Task<> KorvoAccount::changePassword(QString oldPassword, QString newPassword) {
    co_await load();
    co_await _renewWhenExpired();
    QJsonObject body;
    body.insert(QLatin1String("old_password"), oldPassword);
    body.insert(QLatin1String("new_password"), newPassword);
    const Call call{QStringLiteral("POST"), QStringLiteral("/v1/password"), body, {}, _requireCurrent(), std::nullopt};
    // The reply is not used: the saved pass and device key stay as they are, and so nothing is
    // saved.
    co_await _request(call);
}
