#pragma once

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

// Raised by SecureStore::read when the store itself fails (no keychain, access denied), so a
// caller never mistakes an unreadable secret for an absent one and overwrites it.
class SecureStoreError : public std::runtime_error {
public:
    explicit SecureStoreError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The per-user secure store: text secrets by key. Values never reach the debug log; only keys and
// kinds of failure do.
class SecureStore {
public:
    virtual ~SecureStore() = default;

    // The stored text, or none when nothing is stored under key. Throws SecureStoreError when the
    // store cannot be read.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // True once the value is stored.
    virtual QCoro::Task<bool> write(QString key, QString value) = 0;
    // True when nothing is stored under key afterwards (removing an absent key succeeds).
    virtual QCoro::Task<bool> remove(QString key) = 0;

    // The process-wide store: the system keychain unless a test installed another.
    static SecureStore& instance();
    // Tests: installs store as instance(); null goes back to the system keychain.
    static void setInstanceForTests(std::unique_ptr<SecureStore> store);
};

class SecureStoreBackend;

// The system keychain through QtKeychain (Secret Service on Linux, Credential Manager on Windows),
// under the service name "Korvo". QtKeychain lives in the secure store module, loaded on the first
// operation; without the module every operation fails, saying which module is missing.
class KeychainSecureStore : public SecureStore {
public:
    explicit KeychainSecureStore(QString service = QStringLiteral("Korvo"));
    ~KeychainSecureStore() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;

private:
    // The backend, loading the module first (its libraries on a worker, see preloadLibraries).
    QCoro::Task<SecureStoreBackend*> _backendLoaded();
    SecureStoreBackend* _loadedBackend();

    QString _service;
    QFuture<void> _modulePreload;
    std::unique_ptr<SecureStoreBackend> _backend;
    // Why there is no backend, once loading the module failed.
    QString _missing;
};

// A store that lives in memory only, for tests and for hosts without a keychain.
class InMemorySecureStore : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;

    // Tests: the next operations fail as a broken keychain would.
    void setFailing(bool failing) { _failing = failing; }

private:
    QHash<QString, QString> _values;
    bool _failing = false;
};
