#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// What the secure store module gives the application: the system keychain over QtKeychain, in a
// module of its own so that QtKeychain and the libraries it brings are loaded when a secret is
// first read or written, not at start-up. The application and the module share only this header,
// Qt, QCoro and the C++ runtime; the module is never unloaded.

// How one keychain operation ended. Unless done, failure names the kind in words ("access
// denied", "entry not found") and never quotes the key or the value.
struct SecureStoreBackendResult {
    enum class Outcome { done, notFound, failed };
    Outcome outcome = Outcome::failed;
    // What read found.
    QString text;
    QString failure;
};

// The keychain under one service name. The jobs run on the calling thread's event loop.
class SecureStoreBackend {
public:
    virtual ~SecureStoreBackend() = default;

    virtual QCoro::Task<SecureStoreBackendResult> read(QString key) = 0;
    virtual QCoro::Task<SecureStoreBackendResult> write(QString key, QString value) = 0;
    virtual QCoro::Task<SecureStoreBackendResult> remove(QString key) = 0;
};

// The module's file name without its suffix, and its one entry: a new backend for service, which
// the caller owns.
inline constexpr char kSecureStoreModuleName[] = "secure_store";
inline constexpr char kSecureStoreModuleEntry[] = "korvo_secure_store_create";
extern "C" {
typedef SecureStoreBackend* (*KorvoSecureStoreCreateFn)(const QString& service);
}
