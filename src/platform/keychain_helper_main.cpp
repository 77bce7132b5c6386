// The keychain helper: one secure-store operation through QtKeychain, then it ends. The secure store
// starts it for each operation and talks to it over its standard input and output (see
// keychain_helper_exchange.h); it is the application's one user of QtKeychain.

#include "platform/keychain_helper_exchange.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <cstdio>

namespace {

QString keychainErrorKind(QKeychain::Error error) {
    switch (error) {
    case QKeychain::NoError: return QStringLiteral("no error");
    case QKeychain::EntryNotFound: return QStringLiteral("entry not found");
    case QKeychain::CouldNotDeleteEntry: return QStringLiteral("could not delete entry");
    case QKeychain::AccessDeniedByUser: return QStringLiteral("access denied by user");
    case QKeychain::AccessDenied: return QStringLiteral("access denied");
    case QKeychain::NoBackendAvailable: return QStringLiteral("no keychain available");
    case QKeychain::NotImplemented: return QStringLiteral("not implemented");
    case QKeychain::OtherError: break;
    }
    return QStringLiteral("other error");
}

// QtKeychain's own error text can quote what it was given, so only the kind is passed on.
KeychainReply keychainReply(QKeychain::Error error) {
    KeychainReply reply;
    if (error == QKeychain::NoError) {
        reply.outcome = KeychainReply::Outcome::done;
        return reply;
    }
    if (error == QKeychain::EntryNotFound) reply.outcome = KeychainReply::Outcome::notFound;
    reply.failure = keychainErrorKind(error);
    return reply;
}

QKeychain::Job* newKeychainJob(const KeychainRequest& request) {
    switch (request.operation) {
    case KeychainRequest::Operation::read: return new QKeychain::ReadPasswordJob(request.service);
    case KeychainRequest::Operation::write: {
        auto* job = new QKeychain::WritePasswordJob(request.service);
        job->setTextData(request.value);
        return job;
    }
    case KeychainRequest::Operation::remove: break;
    }
    return new QKeychain::DeletePasswordJob(request.service);
}

bool writeReply(const KeychainReply& reply) {
    QFile output;
    if (!output.open(stdout, QIODevice::WriteOnly)) return false;
    const QByteArray bytes = encodeKeychainReply(reply);
    return output.write(bytes) == bytes.size() && output.flush();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // What a keychain shows or records of its client names the application, not its helper.
    QCoreApplication::setApplicationName(QStringLiteral("Korvo"));
    QFile input;
    const QByteArray bytes = input.open(stdin, QIODevice::ReadOnly) ? input.readAll() : QByteArray();
    // Nothing at all: the application ended before it asked.
    if (bytes.isEmpty()) return 2;
    const std::optional<KeychainRequest> request = decodeKeychainRequest(bytes);
    if (!request) {
        std::fprintf(stderr, "keychain helper: no request on its standard input\n");
        return 2;
    }
    QKeychain::Job* job = newKeychainJob(*request);
    job->setAutoDelete(false);
    job->setKey(request->key);
    QObject::connect(job, &QKeychain::Job::finished, &application, [job, read = request->operation == KeychainRequest::Operation::read] {
        KeychainReply reply = keychainReply(job->error());
        if (read && reply.outcome == KeychainReply::Outcome::done)
            reply.text = static_cast<QKeychain::ReadPasswordJob*>(job)->textData();
        QCoreApplication::exit(writeReply(reply) ? 0 : 1);
    });
    // Started once the loop runs: a job without a backend can finish inside start().
    QTimer::singleShot(0, job, &QKeychain::Job::start);
    return application.exec();
}
