#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

// What the secure store and its keychain helper pass each other. The helper is a program of its
// own in the data folder and the one user of QtKeychain: each keychain operation starts it, writes
// one request to its standard input and reads one reply from its standard output, so QtKeychain,
// the Secret Service's libraries, GLib and their threads are never loaded into the application.
// A secret passes only those two pipes, never the command line or the environment.

// The helper's file name without the platform's suffix.
inline constexpr char kKeychainHelperName[] = "keychain_helper";

struct KeychainRequest {
    enum class Operation : quint8 { read = 1, write = 2, remove = 3 };
    Operation operation = Operation::read;
    QString service;
    QString key;
    // What write stores; empty otherwise.
    QString value;
};

// How one operation ended. Unless done, failure names the kind in words ("access denied", "entry
// not found") and never quotes the key or the value.
struct KeychainReply {
    enum class Outcome : quint8 { done = 1, notFound = 2, failed = 3 };
    Outcome outcome = Outcome::failed;
    // What read found.
    QString text;
    QString failure;
};

QByteArray encodeKeychainRequest(const KeychainRequest& request);
// None unless bytes are exactly one request of a known operation.
std::optional<KeychainRequest> decodeKeychainRequest(const QByteArray& bytes);

QByteArray encodeKeychainReply(const KeychainReply& reply);
// None unless bytes are exactly one reply with a known outcome.
std::optional<KeychainReply> decodeKeychainReply(const QByteArray& bytes);
