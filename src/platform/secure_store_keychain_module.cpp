// The secure store module: the one user of QtKeychain, built apart from the app module and loaded
// by it on first use (see secure_store_backend.h).

#include "platform/secure_store_backend.h"

#include <QCoro/QCoroSignal>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <memory>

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

// The backend's own error text can quote what it was given, so only the kind is passed on.
SecureStoreBackendResult keychainResult(QKeychain::Error error) {
    SecureStoreBackendResult result;
    if (error == QKeychain::NoError) {
        result.outcome = SecureStoreBackendResult::Outcome::done;
        return result;
    }
    if (error == QKeychain::EntryNotFound) result.outcome = SecureStoreBackendResult::Outcome::notFound;
    result.failure = keychainErrorKind(error);
    return result;
}

struct KeychainJobDeleter {
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};

// Runs a job to its end. It starts on the next event-loop turn, after the await is connected, since a
// job without a backend can finish inside start().
QCoro::Task<QKeychain::Error> runKeychainJob(QKeychain::Job& job, const QString& key) {
    job.setAutoDelete(false);
    job.setKey(key);
    QTimer::singleShot(0, &job, &QKeychain::Job::start);
    co_await qCoro(&job, &QKeychain::Job::finished);
    co_return job.error();
}

class QtKeychainBackend : public SecureStoreBackend {
public:
    explicit QtKeychainBackend(QString service) : _service(std::move(service)) {}

    QCoro::Task<SecureStoreBackendResult> read(QString key) override {
        std::unique_ptr<QKeychain::ReadPasswordJob, KeychainJobDeleter> job(new QKeychain::ReadPasswordJob(_service));
        SecureStoreBackendResult result = keychainResult(co_await runKeychainJob(*job, key));
        if (result.outcome == SecureStoreBackendResult::Outcome::done) result.text = job->textData();
        co_return result;
    }

    QCoro::Task<SecureStoreBackendResult> write(QString key, QString value) override {
        std::unique_ptr<QKeychain::WritePasswordJob, KeychainJobDeleter> job(new QKeychain::WritePasswordJob(_service));
        job->setTextData(value);
        SecureStoreBackendResult result = keychainResult(co_await runKeychainJob(*job, key));
        co_return result;
    }

    QCoro::Task<SecureStoreBackendResult> remove(QString key) override {
        std::unique_ptr<QKeychain::DeletePasswordJob, KeychainJobDeleter> job(new QKeychain::DeletePasswordJob(_service));
        SecureStoreBackendResult result = keychainResult(co_await runKeychainJob(*job, key));
        co_return result;
    }

private:
    QString _service;
};

} // namespace

extern "C" __attribute__((visibility("default"))) SecureStoreBackend* korvo_secure_store_create(const QString& service) {
    return new QtKeychainBackend(service);
}
