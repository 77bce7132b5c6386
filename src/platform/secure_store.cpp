#include "platform/secure_store.h"

#include "platform/app_modules.h"
#include "platform/debug_log.h"
#include "platform/library_preload.h"
#include "platform/secure_store_backend.h"

#include <qcoro/qcorofuture.h>

namespace {

std::unique_ptr<SecureStore>& secureStoreSlot() {
    // The log is created first so that it outlives the store.
    static std::unique_ptr<SecureStore> slot = [] {
        debugMessages();
        return std::unique_ptr<SecureStore>();
    }();
    return slot;
}

// The backend's error text can quote what it was given, so only the key and the kind are logged.
void logFailure(const QString& action, const QString& key, const QString& kind) {
    addDebugMessage(QStringLiteral("SecureStore: could not %1 \"%2\": %3").arg(action, key, kind));
}

} // namespace

SecureStore& SecureStore::instance() {
    auto& slot = secureStoreSlot();
    if (!slot) slot = std::make_unique<KeychainSecureStore>();
    return *slot;
}

void SecureStore::setInstanceForTests(std::unique_ptr<SecureStore> store) { secureStoreSlot() = std::move(store); }

KeychainSecureStore::KeychainSecureStore(QString service) : _service(std::move(service)) {}

KeychainSecureStore::~KeychainSecureStore() = default;

QCoro::Task<SecureStoreBackend*> KeychainSecureStore::_backendLoaded() {
    if (_backend || !_missing.isEmpty()) co_return _backend.get();
    // QtKeychain brings GLib and D-Bus, and on its first job opens the Secret Service's library
    // (with GIO) by name itself: all mapped on a worker first.
    if (!_modulePreload.isValid()) {
        QStringList libraries{AppModules::filePath(QString::fromLatin1(kSecureStoreModuleName))};
#ifdef Q_OS_LINUX
        libraries.append(QStringLiteral("libsecret-1.so.0"));
#endif
        _modulePreload = preloadLibraries(libraries);
    }
    const QFuture<void> preload = _modulePreload;
    co_await preload;
    co_return _loadedBackend();
}

SecureStoreBackend* KeychainSecureStore::_loadedBackend() {
    if (_backend || !_missing.isEmpty()) return _backend.get();
    QString error;
    const auto create = reinterpret_cast<KorvoSecureStoreCreateFn>(
        AppModules::resolve(QString::fromLatin1(kSecureStoreModuleName), kSecureStoreModuleEntry, &error));
    if (create) _backend.reset(create(_service));
    if (!_backend) {
        _missing = QStringLiteral("no keychain: ") +
                   (error.isEmpty() ? QStringLiteral("the secure store module made no keychain") : error);
        addDebugMessage(QStringLiteral("SecureStore: ") + _missing);
    }
    return _backend.get();
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
    SecureStoreBackend* backend = co_await _backendLoaded();
    if (!backend) throw SecureStoreError(QStringLiteral("secure store: ") + _missing);
    const SecureStoreBackendResult result = co_await backend->read(key);
    if (result.outcome == SecureStoreBackendResult::Outcome::notFound) co_return std::nullopt;
    if (result.outcome != SecureStoreBackendResult::Outcome::done) {
        logFailure(QStringLiteral("read"), key, result.failure);
        throw SecureStoreError(QStringLiteral("secure store: ") + result.failure);
    }
    co_return result.text;
}

QCoro::Task<bool> KeychainSecureStore::write(QString key, QString value) {
    SecureStoreBackend* backend = co_await _backendLoaded();
    if (!backend) co_return false;
    const SecureStoreBackendResult result = co_await backend->write(key, value);
    if (result.outcome != SecureStoreBackendResult::Outcome::done) {
        logFailure(QStringLiteral("write"), key, result.failure);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> KeychainSecureStore::remove(QString key) {
    SecureStoreBackend* backend = co_await _backendLoaded();
    if (!backend) co_return false;
    const SecureStoreBackendResult result = co_await backend->remove(key);
    if (result.outcome == SecureStoreBackendResult::Outcome::failed) {
        logFailure(QStringLiteral("remove"), key, result.failure);
        co_return false;
    }
    co_return true;
}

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
