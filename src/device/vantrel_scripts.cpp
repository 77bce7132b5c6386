/*
 * Sends script commands to the device and turns the replies into results, job lists and run state.
 * Save, delete and cancel share one path: _run opens the operation's slot, queues the command and
 * waits, and _handleDone completes that slot when the reply with the same command arrives. List
 * and state requests have no waiter; their replies go to the listeners and to VantrelState. Each
 * state reply is compared with the state before it, so that a start, a change of step or an end
 * triggers the follow-up requests. The constructor also fills the hooks through which other
 * components ask for the list and the state.
 */
#include "device/vantrel_scripts.h"

#include "device/vantrel_client_hooks.h"
#include "device/vantrel_connection.h"
#include "device/vantrel_link.h"
#include "device/vantrel_state.h"
#include "platform/byte_codec.h"
#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/service_settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// A state reply's text field: up to its first zero byte, strict UTF-8.
std::optional<QString> strictTextUpToZero(QByteArrayView bytes) {
    // Without a zero byte the whole field is text. A 32-byte field holding "M31" and then zeros
    // gives three characters, and one that starts with a zero gives an empty string, not a
    // failure.
    const qsizetype end = bytes.indexOf('\0');
    return decodeUtf8Strict(end < 0 ? bytes : bytes.first(end));
}

} // namespace

// Replies carry no request number here, so each of the three commands is tied to its own Operation
// and a reply is matched by its command alone.
VantrelScripts::VantrelScripts(Parts parts) : _parts(parts) {
    VantrelDispatcher& dispatcher = _parts.link.dispatcher();
    dispatcher.setHandler(VantrelCommands::SET_SCRIPT, [this](const QByteArray& p) { _handleDone(_save, p); });
    dispatcher.setHandler(VantrelCommands::DELETE_SCRIPT, [this](const QByteArray& p) { _handleDone(_delete, p); });
    dispatcher.setHandler(VantrelCommands::CANCEL_SCRIPT, [this](const QByteArray& p) { _handleDone(_cancel, p); });
    dispatcher.setHandler(VantrelCommands::LIST_SCRIPTS, [this](const QByteArray& p) { _handleListScriptsResponse(p); });
    dispatcher.setHandler(VantrelCommands::GET_SCRIPT_STATE, [this](const QByteArray& p) { _handleScriptStateResponse(p); });
    VantrelClientHooks::Scripts& hooks = _parts.hooks.scripts;
    hooks.requestScriptList = [this] { requestScripts(); };
    hooks.requestScriptState = [this] { requestScriptState(); };
    // Forgetting the live session makes the next reply with a running script fetch its status
    // again, even if the step has not changed.
    hooks.clearScriptTakeover = [this] { _liveSessionSeen = false; };
}

void VantrelScripts::reset(VantrelReset reason) {
    // Relies on the state still holding the value from before the loss: only a script that was
    // running can have been cut off. A deliberate disconnect, on the next line, drops the record
    // instead.
    if (reason == VantrelReset::connectionLost && _parts.state.scriptRunning()) _cutByLoss.lost();
    if (reason == VantrelReset::disconnect || reason == VantrelReset::disconnectFromServer) _cutByLoss.forget();
    if (reason != VantrelReset::repliesLost) return;
    _save.pending.clear();
    _delete.pending.clear();
    _cancel.pending.clear();
}

int VantrelScripts::_scriptIoTimeout() const {
    // Online telescopes answer through the account server's relay, which takes longer.
    const bool online = _parts.connection.isOnRelay() || VantrelConnection::host() == makerServerHost();
    return online ? kOnlineIoTimeoutMs : kLocalIoTimeoutMs;
}

// Without a connection this only adds the log line; the refusal and its error text come from _run.
QCoro::Task<bool> VantrelScripts::setScript(ScriptJob job) {
    if (!_parts.connection.isConnected()) addDebugMessage(QStringLiteral("Script: not connected — saved on this computer only"));
    return _run(_save, job.toJsonText());
}

QCoro::Task<bool> VantrelScripts::deleteScript(QString id) { return _run(_delete, encodeUtf8(id)); }

QCoro::Task<bool> VantrelScripts::cancelScript() { return _run(_cancel, {}); }

QCoro::Task<bool> VantrelScripts::_run(Operation& operation, QByteArray payload) {
    if (!_parts.connection.isConnected()) {
        _lastScriptError = QStringLiteral("Not connected to the telescope");
        co_return false;
    }
    // Drops the text of an earlier operation, so that what lastScriptError holds afterwards does
    // not stem from it.
    _lastScriptError.reset();
    AliveGuard alive(_parts.lifetime);
    // Opened before the command is queued, so that the reply finds it. Starting the same operation
    // again ends the earlier wait with nothing, and that caller gets false.
    const PendingRequest<bool> request = operation.pending.begin();
    _parts.link.queue().queueCommand(operation.command, std::move(payload));
    const int timeoutMs = _scriptIoTimeout();
    const qint64 startedMs = Clock::instance().monotonicMs();
    const std::optional<bool> answer = co_await request.wait(timeoutMs);
    if (!alive) co_return false;
    // No answer can also mean that the slot was cleared or taken over, so the elapsed time
    // decides. With the 15000 ms limit, replies lost after 4000 ms give false without the timeout
    // text.
    if (!answer && Clock::instance().monotonicMs() - startedMs >= timeoutMs)
        _lastScriptError = QString::fromUtf8(operation.timeoutText);
    co_return answer.value_or(false);
}

void VantrelScripts::_handleDone(Operation& operation, const QByteArray& payload) {
    // Only a first byte of 1 means success. After any other value the remaining bytes are the
    // reason: 0 followed by "busy" fails with "busy", while a lone 0 or an empty payload fails
    // without a text.
    const bool done = !payload.isEmpty() && quint8(payload[0]) == 1;
    if (!done && payload.size() >= 2) {
        const std::optional<QString> reason = decodeUtf8Strict(QByteArrayView(payload).sliced(1));
        if (!reason) {
            // The operation is left to its time limit, as for a reply never read.
            addDebugMessage(QStringLiteral("Error handling %1 response: the reason is not UTF-8")
                                .arg(vantrelCommandName(operation.command)));
            return;
        }
        // Stored before the slot is completed, so that the woken caller can already read it.
        _lastScriptError = *reason;
        addDebugMessage(QString::fromUtf8(operation.refusalText) + *reason);
    }
    operation.pending.complete(done);
    if (!done) return;
    // The address tells which operation this is. A stopped script changes the run state as well as
    // the list, so both are asked for.
    if (&operation == &_cancel) requestScriptState();
    requestScripts();
}

void VantrelScripts::requestScripts() {
    if (_parts.connection.isConnected()) _parts.link.queue().queueCommand(VantrelCommands::LIST_SCRIPTS);
}

void VantrelScripts::requestScriptState() {
    if (_parts.connection.isConnected()) _parts.link.queue().queueCommand(VantrelCommands::GET_SCRIPT_STATE);
}

void VantrelScripts::addScriptsListener(const QObject* owner, Listener listener) {
    // A second registration for the same owner is ignored and the first listener stays. An owner
    // that has been destroyed reads as null, so a new object at the same address is not mistaken
    // for it.
    for (const Registered& registered : _listeners)
        if (registered.owner == owner) return;
    _listeners.push_back({owner, std::move(listener)});
}

void VantrelScripts::removeScriptsListener(const QObject* owner) {
    std::erase_if(_listeners, [owner](const Registered& registered) { return registered.owner == owner; });
}

void VantrelScripts::_handleListScriptsResponse(const QByteArray& payload) {
    const std::optional<QString> text = decodeUtf8Strict(payload);
    if (!text) {
        addDebugMessage(QStringLiteral("Script: failed to parse list: the text is not UTF-8"));
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        addDebugMessage(QStringLiteral("Script: failed to parse list: ") + error.errorString());
        return;
    }
    // Valid JSON that is not an array is dropped without a message, and the listeners keep their
    // last list.
    if (!document.isArray()) return;
    QList<ScriptJob> jobs;
    for (const QJsonValue& element : document.array()) {
        // Elements that are not objects are skipped, as are objects that give neither a job nor an
        // error text; only an error text rejects the whole list.
        if (!element.isObject()) continue;
        QString error;
        if (std::optional<ScriptJob> job = ScriptJob::fromJson(element.toObject(), &error)) {
            jobs << std::move(*job);
        } else if (!error.isEmpty()) {
            // One unreadable job spoils the list: the last list stays rather than one with gaps.
            addDebugMessage(QStringLiteral("Script: failed to parse list: ") + error);
            return;
        }
    }
    std::erase_if(_listeners, [](const Registered& registered) { return registered.owner.isNull(); });
    // A copy: a listener may add or remove listeners.
    const std::vector<Registered> listeners = _listeners;
    // The owner is tested again because an earlier listener may have destroyed it. A listener
    // removed during this loop is still called this once if its owner lives.
    for (const Registered& registered : listeners)
        if (registered.owner) registered.listener(jobs);
}

void VantrelScripts::_handleScriptStateResponse(const QByteArray& payload) {
    const qsizetype length = payload.size();
    // The fixed part is 1 + 1 + 32 + 32 = 66 bytes; two 4-byte numbers may follow, making 74. A
    // length from 66 to 73 is accepted with both numbers left at 0.
    if (length < 66) return;
    VantrelState& state = _parts.state;
    // The old values must be read before updateScriptState overwrites them, since the comparison
    // below depends on them.
    const bool wasRunning = state.scriptRunning();
    const qint64 oldStep = state.scriptPhase();
    ByteReader reader(payload, Endian::Little);
    // The reader moves forward with each call, so these reads must keep the order of the fields.
    const bool running = reader.u8() != 0;
    const qint64 step = reader.u8();
    const std::optional<QString> owner = strictTextUpToZero(reader.bytes(32));
    const std::optional<QString> target = strictTextUpToZero(reader.bytes(32));
    if (!owner || !target) {
        addDebugMessage(QStringLiteral("Error handling GET_SCRIPT_STATE response: a name is not UTF-8"));
        return;
    }
    qint64 waitSeconds = 0;
    qint64 counter = 0;
    if (length >= 74) {
        waitSeconds = reader.i32();
        counter = reader.i32();
    }
    state.updateScriptState(running, counter, *owner, waitSeconds, step, *target);
    // The running flag comes first: the step is taken as an outcome only when the script is not
    // running.
    if (running)
        _cutByLoss.report(RunOutcome::stillRunning);
    else if (step == kScriptStepDone)
        _cutByLoss.report(RunOutcome::finished);
    else if (step == kScriptStepFailed)
        _cutByLoss.report(RunOutcome::failed);
    else
        _cutByLoss.report(RunOutcome::notRunning);
    // Repeated replies with the same step fetch nothing more. A start, a new step or a session not
    // yet seen does.
    if (running && (!wasRunning || step != oldStep || !_liveSessionSeen)) {
        _liveSessionSeen = true;
        _hydrateLiveScriptSession(step);
    } else if (!running && wasRunning) {
        _liveSessionSeen = false;
        VantrelClientHooks::run(_parts.hooks.pointing.requestTrackingState);
        requestScripts();
    }
}

void VantrelScripts::_hydrateLiveScriptSession(qint64 step) {
    if (!_parts.connection.isConnected()) return;
    addDebugMessage(QStringLiteral("Script session live (step %1) — fetching tracking and capture status").arg(step));
    VantrelCommandQueue& queue = _parts.link.queue();
    queue.queueCommand(VantrelCommands::GET_TRACKING_STATE);
    queue.queueCommand(VantrelCommands::GET_CAPTURE_STATUS);
    // Steps 6 to 9 also need the guide status, and step 8 needs capture polling. Step 5 therefore
    // queues two commands, while step 8 queues three and starts polling unless it is known to be
    // running.
    if (step >= 6 && step <= 9) queue.queueCommand(VantrelCommands::GET_GUIDE_STATUS);
    const VantrelClientHooks::Capture& capture = _parts.hooks.capture;
    if (step == 8 && !(capture.captureStatusPollingRunning && capture.captureStatusPollingRunning()))
        VantrelClientHooks::run(capture.startCaptureStatusPolling);
}
