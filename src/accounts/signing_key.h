#pragma once

#include <QByteArray>

// An Ed25519 key pair (RFC 8032) derived from a 32-byte seed. Derivation happens once per saved
// account, not per request.
class SigningKey {
public:
    static constexpr int kSeedBytes = 32;
    static constexpr int kPublicKeyBytes = 32;
    static constexpr int kSignatureBytes = 64;

    SigningKey() = default;
    // An empty key when the seed is not exactly 32 bytes.
    static SigningKey fromSeed(const QByteArray& seed);

    bool isValid() const { return _secretKey.size() == 64; }
    QByteArray publicKey() const { return _publicKey; }

    // The 64-byte detached signature of the message; empty for an invalid key.
    QByteArray sign(const QByteArray& message) const;

    // Checks a detached signature; used by the account server's stand-in.
    static bool verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature);

    // Bytes from the platform's cryptographically secure random source.
    static QByteArray randomBytes(int count);
    // Loads and starts the signing library on a worker, ahead of a page that is about to need it:
    // loading it costs the event loop a few milliseconds. A library that cannot be used is said by
    // the first key asked for, as before. Only the first call does anything.
    static void loadAhead();

private:
    QByteArray _publicKey;
    QByteArray _secretKey;
};
