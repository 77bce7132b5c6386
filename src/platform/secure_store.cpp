#include "platform/secure_store.h"

#include "platform/debug_log.h"

#include <QCoro/QCoroSignal>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace {

std::unique_ptr<SecureStore>& secureStoreSlot() {
    // The log is created first so that it outlives the store.
    static std::unique_ptr<SecureStore> slot = [] {
        debugMessages();
        return std::unique_ptr<SecureStore>();
    }();
    return slot;
}

QString errorKind(QKeychain::Error error) {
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

// The backend's error text can quote what it was given, so only the key and the kind are logged.
void logFailure(const QString& action, const QString& key, const QString& kind) {
    addDebugMessage(QStringLiteral("SecureStore: could not %1 \"%2\": %3").arg(action, key, kind));
}

struct JobDeleter {
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};

// Runs a job to its end. It starts on the next event-loop turn, after the await is connected, since a
// job without a backend can finish inside start().
QCoro::Task<QKeychain::Error> runJob(QKeychain::Job& job, const QString& key) {
    job.setAutoDelete(false);
    job.setKey(key);
    QTimer::singleShot(0, &job, &QKeychain::Job::start);
    co_await qCoro(&job, &QKeychain::Job::finished);
    co_return job.error();
}

} // namespace

SecureStore& SecureStore::instance() {
    auto& slot = secureStoreSlot();
    if (!slot) slot = std::make_unique<KeychainSecureStore>();
    return *slot;
}

void SecureStore::setInstanceForTests(std::unique_ptr<SecureStore> store) { secureStoreSlot() = std::move(store); }

KeychainSecureStore::KeychainSecureStore(QString service) : _service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
    std::unique_ptr<QKeychain::ReadPasswordJob, JobDeleter> job(new QKeychain::ReadPasswordJob(_service));
    const QKeychain::Error error = co_await runJob(*job, key);
    if (error == QKeychain::EntryNotFound) co_return std::nullopt;
    if (error != QKeychain::NoError) {
        logFailure(QStringLiteral("read"), key, errorKind(error));
        throw SecureStoreError(QStringLiteral("secure store: ") + errorKind(error));
    }
    co_return job->textData();
}

QCoro::Task<bool> KeychainSecureStore::write(QString key, QString value) {
    std::unique_ptr<QKeychain::WritePasswordJob, JobDeleter> job(new QKeychain::WritePasswordJob(_service));
    job->setTextData(value);
    const QKeychain::Error error = co_await runJob(*job, key);
    if (error != QKeychain::NoError) {
        logFailure(QStringLiteral("write"), key, errorKind(error));
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> KeychainSecureStore::remove(QString key) {
    std::unique_ptr<QKeychain::DeletePasswordJob, JobDeleter> job(new QKeychain::DeletePasswordJob(_service));
    const QKeychain::Error error = co_await runJob(*job, key);
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound) {
        logFailure(QStringLiteral("remove"), key, errorKind(error));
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
