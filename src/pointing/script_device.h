#pragma once

#include "models/script_job.h"

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// What the device reports that the script controller follows, read in one go.
struct ScriptDeviceStatus {
    bool connected = false;
    QString serverAddress; // the device's address, or "relay:" + setup id; empty when none
    // The connected telescope's own name (its connection name, or the access point's network
    // name); empty when the device gave none. Never a generic text such as "Local Network".
    QString telescopeName;
    bool scriptRunning = false;
    qint64 scriptStep = 0;
    QString scriptOwner;
    QString scriptTarget;
    qint64 scriptWaitSeconds = 0;
    bool grantedAdmin = false; // the device granted this client the administrator role
    bool accountIsAdmin = false; // the signed-in account is an administrator
};

// The script controller's view of the device client and the signed-in account. The application's
// follows the process-wide client, also when it is replaced.
class ScriptDevice : public QObject {
    Q_OBJECT
public:
    using ListListener = std::function<void(const QList<ScriptJob>& jobs)>;

    ~ScriptDevice() override = default;

    virtual ScriptDeviceStatus status() const = 0;

    // True when the device stored, deleted or stopped it; otherwise lastScriptError may say why.
    virtual QCoro::Task<bool> setScript(ScriptJob job) = 0;
    virtual QCoro::Task<bool> deleteScript(QString id) = 0;
    virtual QCoro::Task<bool> cancelScript() = 0;
    virtual std::optional<QString> lastScriptError() const = 0;
    virtual void requestScripts() = 0;
    virtual void stopPositionPolling() = 0;

    // One listener per owner, called with every list the device sends until removed.
    virtual void addScriptsListener(const QObject* owner, ListListener listener) = 0;
    virtual void removeScriptsListener(const QObject* owner) = 0;

Q_SIGNALS:
    // Whenever the device state notifies (connection, role, script state).
    void statusChanged();
};

// The application's: the process-wide device client and account.
std::shared_ptr<ScriptDevice> appScriptDevice();
