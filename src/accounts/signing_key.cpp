/*
 * Derives Ed25519 keys, signs, verifies and draws random bytes with libsodium, reached through
 * function pointers instead of direct calls. Each operation gets them from sodium(), which loads
 * and starts the library on first use and throws when it cannot be used. loadAhead runs that same
 * step early on a worker, so a later call finds it done or waits for it.
 */
#include "accounts/signing_key.h"

#include "platform/lazy_library.h"

#include <QtConcurrent/QtConcurrentRun>
#include <sodium.h>

#include <atomic>
#include <stdexcept>

namespace {

// libsodium is loaded on the first key or random bytes asked for, not with the application: the
// first frame needs none of it.
// clang-format off
#define KORVO_SODIUM_FUNCTIONS(X) \
    X(sodium_init) X(crypto_sign_seed_keypair) X(crypto_sign_detached) X(crypto_sign_verify_detached) \
    X(randombytes_buf)
// clang-format on

struct SodiumFunctions {
// Each listed function becomes a pointer of the header's exact type under its own name, so a new
// function needs only an entry in the list.
#define KORVO_SODIUM_MEMBER(name) decltype(&::name) name = nullptr;
    KORVO_SODIUM_FUNCTIONS(KORVO_SODIUM_MEMBER)
#undef KORVO_SODIUM_MEMBER
    // Why the library cannot be used; empty once it is loaded and started.
    QString missing;
};

SodiumFunctions loadSodium() {
    SodiumFunctions functions;
    LazyLibrary library(QStringLiteral(KORVO_SODIUM_FILE), QStringLiteral("the signing library"));
#define KORVO_SODIUM_RESOLVE(name) library.resolve(functions.name, #name);
    KORVO_SODIUM_FUNCTIONS(KORVO_SODIUM_RESOLVE)
#undef KORVO_SODIUM_RESOLVE
    functions.missing = library.missing();
    // sodium_init must run before the other functions, and can be called only if all of them were
    // found; otherwise its pointer may be null. It returns 1 when already started, so only a
    // negative result is a failure.
    if (functions.missing.isEmpty() && functions.sodium_init() < 0)
        functions.missing = QStringLiteral("libsodium could not start");
    return functions;
}

// Loaded once, on the first call from any thread; throws when the library cannot be used.
const SodiumFunctions& sodium() {
    // The language lets one thread initialize this while others wait. A failed load is kept as
    // well, so later calls throw the same reason without trying again.
    static const SodiumFunctions functions = loadSodium();
    if (!functions.missing.isEmpty()) throw std::runtime_error(functions.missing.toStdString());
    return functions;
}

} // namespace

void SigningKey::loadAhead() {
    static std::atomic_bool asked{false};
    // exchange returns the earlier value, so of several simultaneous callers just one sees false
    // and starts the worker.
    if (asked.exchange(true)) return;
    (void)QtConcurrent::run([] {
        try {
            // The exception is dropped because the reason stays stored in sodium(), which throws
            // it again to whoever next needs the library.
            sodium();
        } catch (const std::runtime_error&) {
        }
    });
}

SigningKey SigningKey::fromSeed(const QByteArray& seed) {
    SigningKey key;
    // The size is checked before sodium(), so a wrong seed gives an empty key even where the
    // library cannot be loaded.
    if (seed.size() != kSeedBytes) return key;
    const SodiumFunctions& library = sodium();
    QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray secretKey(crypto_sign_SECRETKEYBYTES, '\0');
    if (library.crypto_sign_seed_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                                 reinterpret_cast<unsigned char*>(secretKey.data()),
                                 reinterpret_cast<const unsigned char*>(seed.constData())) != 0)
        return key;
    // Stored only after success; until then _secretKey is empty and isValid() is false.
    key._publicKey = publicKey;
    key._secretKey = secretKey;
    return key;
}

QByteArray SigningKey::sign(const QByteArray& message) const {
    if (!isValid()) return {};
    QByteArray signature(crypto_sign_BYTES, '\0');
    // The null pointer declines the signature's length, which for Ed25519 is always
    // crypto_sign_BYTES.
    sodium().crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.constData()),
                         static_cast<unsigned long long>(message.size()),
                         reinterpret_cast<const unsigned char*>(_secretKey.constData()));
    return signature;
}

bool SigningKey::verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature) {
    // libsodium takes no lengths for the key and signature and reads their fixed sizes, so shorter
    // arrays would be read past their end.
    if (publicKey.size() != kPublicKeyBytes || signature.size() != kSignatureBytes) return false;
    return sodium().crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                       reinterpret_cast<const unsigned char*>(message.constData()),
                                       static_cast<unsigned long long>(message.size()),
                                       reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

QByteArray SigningKey::randomBytes(int count) {
    // Fetched first so that a library that cannot start throws before any bytes are returned.
    const SodiumFunctions& library = sodium();
    QByteArray bytes(count, '\0');
    library.randombytes_buf(bytes.data(), static_cast<size_t>(count));
    return bytes;
}
