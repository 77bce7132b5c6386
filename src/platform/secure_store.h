#pragma once

#include <QCoro/QCoroTask>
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

// A read's outcome as a value: the stored text (none when nothing is stored), or what
// SecureStoreError would say.
struct SecureStoreRead {
    std::optional<QString> value;
    std::optional<QString> failure; // set when the store could not be read
};

// The per-user secure store: text secrets by key. Values never reach the debug log; only keys and
// kinds of failure do.
class SecureStore {
public:
    virtual ~SecureStore() = default;

    // The stored text, or none when nothing is stored under key. Throws SecureStoreError when the
    // store cannot be read.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // The same, the failure returned instead of thrown: the accounts' read at every start fails as
    // a rule where no keychain runs, and costs no exception there.
    virtual QCoro::Task<SecureStoreRead> attemptRead(QString key);
    // True once the value is stored.
    virtual QCoro::Task<bool> write(QString key, QString value) = 0;
    // True when nothing is stored under key afterwards (removing an absent key succeeds).
    virtual QCoro::Task<bool> remove(QString key) = 0;

    // The process-wide store: the system keychain unless a test installed another.
    static SecureStore& instance();
    // Tests: installs store as instance(); null goes back to the system keychain.
    static void setInstanceForTests(std::unique_ptr<SecureStore> store);
};

struct KeychainReply;
struct KeychainRequest;

// The system keychain through QtKeychain (Secret Service on Linux, Credential Manager on Windows),
// under the service name "Korvo". QtKeychain runs in the keychain helper, a program of its own in
// the modules' folder that each operation starts (see keychain_helper_exchange.h), so neither it nor
// the libraries it brings are ever loaded into the application; without the helper every operation
// fails, saying which program is missing.
class KeychainSecureStore : public SecureStore {
public:
    explicit KeychainSecureStore(QString service = QStringLiteral("Korvo"));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<SecureStoreRead> attemptRead(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;

private:
    // One operation in a helper of its own; a failed reply when the helper could not answer.
    QCoro::Task<KeychainReply> _run(KeychainRequest request);

    QString _service;
    // Why there is no keychain, once the helper could not be started.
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
