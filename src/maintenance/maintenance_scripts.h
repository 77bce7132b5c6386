#pragma once

#include "maintenance/maintenance_services.h"
#include "platform/service_exception.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>

// A maintenance step that did not succeed: its message is the user's.
class MaintenanceException : public ServiceException {
public:
    explicit MaintenanceException(QString message) : ServiceException(QString(), std::move(message)) {}
};

// Copies the maintenance scripts onto the telescope's computer and runs their verbs as superuser,
// reading success from the status line the command appends.
class MaintenanceScripts {
public:
    static constexpr int kUploadTimeoutMs = 30000;
    static constexpr int kDefaultTimeoutMs = 30000;
    static constexpr int kInstallTimeoutMs = 300000;
    static constexpr int kLinkInstallTimeoutMs = 480000;

    MaintenanceScripts(std::shared_ptr<MaintenanceShell> shell, DeviceCommands commands,
                       std::function<std::optional<QString>(const QString&)> readAsset);

    const DeviceCommands& commands() const { return _commands; }

    // Each fails with MaintenanceException, or as the connection does.
    QCoro::Task<> upload(MaintenanceScript script);
    // prefix: a shell step ending in "&& " that carries a secret; it is never shown or logged.
    QCoro::Task<ScriptRunResult> run(MaintenanceScript script, QString verb, QStringList arguments, QString prefix,
                                     bool showOutput = true, int timeoutMs = kDefaultTimeoutMs);
    // The verb alone; the empty arguments are made here, not as default arguments in the caller's
    // co_await expression.
    QCoro::Task<ScriptRunResult> run(MaintenanceScript script, QString verb) {
        return run(script, std::move(verb), QStringList(), QString());
    }
    // Uploads the network script and runs its install verb.
    QCoro::Task<> installNetwork();
    // Writes the link file and runs the link script's install verb with the server's address.
    QCoro::Task<ScriptRunResult> installLink(SetupLink link, QString serverUrl);

private:
    std::shared_ptr<MaintenanceShell> _shell;
    DeviceCommands _commands;
    std::function<std::optional<QString>(const QString&)> _readAsset;
};
