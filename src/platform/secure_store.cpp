/*
 * Keeps text secrets by key, either in the system keychain through a helper process or in a hash
 * in memory. One process-wide slot holds the current store. A keychain operation packs a request,
 * hands it to a fresh helper's standard input and decodes the reply from its standard output once
 * the helper has ended. A helper that cannot be started is remembered in the store object, whose
 * later operations then fail without trying again.
 */
#include "platform/secure_store.h"

#include "platform/app_modules.h"
#include "platform/async.h"
#include "platform/debug_log.h"
#include "platform/keychain_helper_exchange.h"

#include <QProcess>

namespace {

std::unique_ptr<SecureStore>& secureStoreSlot() {
    // The log is created first so that it outlives the store.
    static std::unique_ptr<SecureStore> slot = [] {
        debugMessages();
        return std::unique_ptr<SecureStore>();
    }();
    return slot;
}

struct LaterDeleter {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// The keychain's error text can quote what it was given, so only the key and the kind are logged.
void logFailure(const QString& action, const QString& key, const QString& kind) {
    addDebugMessage(QStringLiteral("SecureStore: could not %1 \"%2\": %3").arg(action, key, kind));
}

} // namespace

// Built lazily, so after setInstanceForTests(nullptr) the next call makes a new keychain store. A
// returned reference lasts only until the slot is replaced.
SecureStore& SecureStore::instance() {
    auto& slot = secureStoreSlot();
    if (!slot) slot = std::make_unique<KeychainSecureStore>();
    return *slot;
}

void SecureStore::setInstanceForTests(std::unique_ptr<SecureStore> store) { secureStoreSlot() = std::move(store); }

KeychainSecureStore::KeychainSecureStore(QString service) : _service(std::move(service)) {}

QCoro::Task<KeychainReply> KeychainSecureStore::_run(KeychainRequest request) {
    KeychainReply reply;
    if (!_missing.isEmpty()) {
        reply.failure = _missing;
        co_return reply;
    }
    const QString program = AppModules::programPath(QString::fromLatin1(kKeychainHelperName));
    // Deleted on a later turn: the coroutine resumes inside the helper's own signal.
    std::unique_ptr<QProcess, LaterDeleter> helper(new QProcess);
    helper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // True once it finished; false when it could not be started, after which it never finishes.
    Completion<bool> ended;
    // Both handlers are connected before start(), which can report a failed start before it
    // returns.
    QObject::connect(helper.get(), &QProcess::finished, helper.get(), [ended]() mutable { ended.complete(true); });
    QObject::connect(helper.get(), &QProcess::errorOccurred, helper.get(), [ended](QProcess::ProcessError error) mutable {
        // A crash is followed by finished, so completing here on it would report a started helper
        // as missing.
        if (error == QProcess::FailedToStart) ended.complete(false);
    });
    helper->start(program, {});
    // The request goes through standard input, keeping the secret off the command line; closing
    // the channel, once the buffered bytes are written, gives the helper its end of input.
    helper->write(encodeKeychainRequest(request));
    helper->closeWriteChannel();
    const std::optional<bool> finished = co_await ended.wait(-1);
    if (!finished.value_or(false)) {
        _missing = QStringLiteral("no keychain: the keychain helper %1 cannot be started: %2").arg(program, helper->errorString());
        addDebugMessage(QStringLiteral("SecureStore: ") + _missing);
        reply.failure = _missing;
        co_return reply;
    }
    // A crash or a nonzero exit fails this operation only: _missing stays empty, so the next one
    // starts a helper again.
    if (helper->exitStatus() != QProcess::NormalExit || helper->exitCode() != 0) {
        reply.failure = QStringLiteral("the keychain helper failed");
        co_return reply;
    }
    const std::optional<KeychainReply> answer = decodeKeychainReply(helper->readAllStandardOutput());
    if (!answer) {
        reply.failure = QStringLiteral("the keychain helper gave no reply");
        co_return reply;
    }
    co_return *answer;
}

// Default for stores whose read throws: only SecureStoreError becomes a failure, any other
// exception passes on to the awaiting caller.
QCoro::Task<SecureStoreRead> SecureStore::attemptRead(QString key) {
    SecureStoreRead result;
    try {
        result.value = co_await read(key);
    } catch (const SecureStoreError& error) {
        result.failure = QString::fromUtf8(error.what());
    }
    co_return result;
}

// Built on this class's own attemptRead. The base version calls read, so dropping that override
// would make the two call each other without end.
QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
    const SecureStoreRead result = co_await attemptRead(std::move(key));
    if (result.failure) throw SecureStoreError(*result.failure);
    co_return std::optional<QString>(result.value);
}

QCoro::Task<SecureStoreRead> KeychainSecureStore::attemptRead(QString key) {
    KeychainRequest request{KeychainRequest::Operation::read, _service, key, {}};
    const KeychainReply reply = co_await _run(std::move(request));
    SecureStoreRead result;
    if (reply.outcome == KeychainReply::Outcome::notFound) co_return result;
    if (reply.outcome != KeychainReply::Outcome::done) {
        // With _missing set, _run has already logged the reason, so three reads in a row without a
        // helper leave one line, not four.
        if (_missing.isEmpty()) logFailure(QStringLiteral("read"), key, reply.failure);
        result.failure = QStringLiteral("secure store: ") + reply.failure;
        co_return result;
    }
    result.value = reply.text;
    co_return result;
}

QCoro::Task<bool> KeychainSecureStore::write(QString key, QString value) {
    KeychainRequest request{KeychainRequest::Operation::write, _service, key, value};
    const KeychainReply reply = co_await _run(std::move(request));
    if (reply.outcome != KeychainReply::Outcome::done) {
        if (_missing.isEmpty()) logFailure(QStringLiteral("write"), key, reply.failure);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> KeychainSecureStore::remove(QString key) {
    KeychainRequest request{KeychainRequest::Operation::remove, _service, key, {}};
    const KeychainReply reply = co_await _run(std::move(request));
    // Unlike in write, notFound counts as success here, since the key is then absent as asked.
    if (reply.outcome == KeychainReply::Outcome::failed) {
        if (_missing.isEmpty()) logFailure(QStringLiteral("remove"), key, reply.failure);
        co_return false;
    }
    co_return true;
}

// Throws as the keychain store does, and the inherited attemptRead turns that into a failure.
// Values written earlier survive a failing spell.
QCoro::Task<std::optional<QString>> InMemorySecureStore::read(QString key) {
    if (_failing) {
        logFailure(QStringLiteral("read"), key, QStringLiteral("store failing"));
        throw SecureStoreError(QStringLiteral("secure store: store failing"));
    }
    const auto it = _values.constFind(key);
    if (it == _values.cend()) co_return std::nullopt;
    co_return *it;
}

QCoro::Task<bool> InMemorySecureStore::write(QString key, QString value) {
    if (_failing) {
        logFailure(QStringLiteral("write"), key, QStringLiteral("store failing"));
        co_return false;
    }
    _values.insert(key, value);
    co_return true;
}

QCoro::Task<bool> InMemorySecureStore::remove(QString key) {
    if (_failing) {
        logFailure(QStringLiteral("remove"), key, QStringLiteral("store failing"));
        co_return false;
    }
    _values.remove(key);
    co_return true;
}
