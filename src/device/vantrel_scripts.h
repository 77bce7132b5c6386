#pragma once

#include "device/cut_run_notice.h"
#include "device/vantrel_commands.h"
#include "device/vantrel_component.h"
#include "models/script_job.h"
#include "platform/async.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class VantrelConnection;
class VantrelLink;
class VantrelState;
struct VantrelClientHooks;

// The client's side of the device's script store: saving, deleting and listing script jobs,
// reading the run state, stopping a running script, and pulling the live session's status when a
// script is seen running.
class VantrelScripts : public VantrelComponent {
public:
    using Listener = std::function<void(const QList<ScriptJob>& jobs)>;

    static constexpr int kLocalIoTimeoutMs = 6000;
    static constexpr int kOnlineIoTimeoutMs = 15000;

    struct Parts {
        QObject* lifetime;
        const VantrelConnection& connection;
        VantrelLink& link;
        VantrelState& state;
        VantrelClientHooks& hooks; // fills the scripts group; reaches pointing and capture
    };

    explicit VantrelScripts(Parts parts);

    // True when the device stored, deleted or stopped it; otherwise lastScriptError may say why.
    QCoro::Task<bool> setScript(ScriptJob job);
    QCoro::Task<bool> deleteScript(QString id);
    QCoro::Task<bool> cancelScript();
    const std::optional<QString>& lastScriptError() const { return _lastScriptError; }

    void requestScripts();
    void requestScriptState();

    // One listener per owner, called with every listed set of jobs until removed or the owner ends.
    void addScriptsListener(const QObject* owner, Listener listener);
    void removeScriptsListener(const QObject* owner);

    // The waits answer false when the replies are lost.
    void reset(VantrelReset reason) override;

private:
    struct Operation {
        PendingSlot<bool> pending{PendingPolicy::CompleteOldWithNothing};
        VantrelCommands command;
        const char* timeoutText;
        const char* refusalText;
    };
    struct Registered {
        QPointer<const QObject> owner;
        Listener listener;
    };

    QCoro::Task<bool> _run(Operation& operation, QByteArray payload);
    void _handleDone(Operation& operation, const QByteArray& payload);
    void _handleListScriptsResponse(const QByteArray& payload);
    void _handleScriptStateResponse(const QByteArray& payload);
    void _hydrateLiveScriptSession(qint64 step);
    int _scriptIoTimeout() const;

    Parts _parts;
    std::optional<QString> _lastScriptError;
    Operation _save{.command = VantrelCommands::SET_SCRIPT,
                    .timeoutText = "Telescope did not confirm the save",
                    .refusalText = "Script: Pi rejected save — "};
    Operation _delete{.command = VantrelCommands::DELETE_SCRIPT,
                      .timeoutText = "Telescope did not confirm the delete",
                      .refusalText = "Script: Pi rejected delete — "};
    Operation _cancel{.command = VantrelCommands::CANCEL_SCRIPT,
                      .timeoutText = "Telescope did not confirm the stop",
                      .refusalText = "Script: Pi rejected stop — "};
    std::vector<Registered> _listeners;
    bool _liveSessionSeen = false;
    // A script run the lost link cut off from us.
    CutRunNotice _cutByLoss{QStringLiteral("script run")};
};
