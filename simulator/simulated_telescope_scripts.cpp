// The simulated telescope's scripts.
#include "simulated_telescope.h"

#include "telescope_wire.h"


#include "capture_files.h"
#include "simulator_accounts.h"
#include "telescope_chat.h"
#include "telescope_sharing.h"

#include "accounts/korvo_account.h"
#include "device/vantrel_commands.h"
#include "platform/byte_codec.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "platform/timer.h"
#include "ssh/ssh_manager.h"
#include "support/fake_camera_device.h"
#include "support/fake_guider.h"
#include "support/fake_vantrel_device_replies.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTimeZone>

#include <algorithm>
#include <cmath>


using namespace telescope_wire;

// --- Scripts ---------------------------------------------------------------------------------------

QByteArray SimulatedTelescope::scriptState() const {
    // The fields go out in a fixed little-endian order: running flag, step, author, target,
    // seconds left, and the step once more as a signed number. Without a script the numbers are
    // zero and the texts empty.
    ByteWriter w(Endian::Little);
    // Steps 1 to 9 count as running. Step 0 has not begun, and the cancel handler sets 10, so both
    // read as stopped.
    const bool running = _script && !_script->cancelled && _script->lastStep >= 1 && _script->lastStep <= 9;
    const quint8 step = _script ? quint8(std::max(0, _script->lastStep)) : 0;
    w.u8(running ? 1 : 0).u8(step);
    w.bytes(DeviceReplies::textField(_script ? _scriptAuthor : QByteArray(), 32));
    w.bytes(DeviceReplies::textField(_script ? _script->job.targetName.toUtf8() : QByteArray(), 32));
    // Counts down from the start of the step: with a step time of 5 s and 3.2 s gone, 1.8 s is
    // sent as 2. A capture that outlasts the step time shows 0.
    const double stepLeft = _script ? std::max(0.0, _script->stepSince + _options.scriptStepSeconds - now()) : 0;
    w.i32(qint32(std::ceil(stepLeft))).i32(_script ? _script->lastStep : 0);
    return w.take();
}

// The capture step takes the job's programme (once per queued filter) with the imaging camera.
void SimulatedTelescope::startScriptCapture() {
    // The reference points into _script, so a script must be present; advanceScripts() calls this
    // only from within a running one.
    const ScriptJob& job = _script->job;
    QList<double> exposures;
    double interval = double(job.intervalSeconds);
    const QString key = job.exposureKey;
    if (key == QLatin1String("A")) {
        QByteArray payload;
        // The values are packed as big-endian 32-bit numbers, each held to 0 to 3600, because the
        // ladder parser takes a payload. If it gives no run, the list stays empty and no capture
        // starts.
        for (qint64 value : job.astro)
            payload += ByteWriter(Endian::Big).u32(quint32(std::clamp<qint64>(value, 0, 3600))).take();
        if (const std::optional<TelescopeLadderRun> run = telescopeLadderRun(payload)) {
            exposures = run->exposures;
            interval = run->interval;
        }
    } else if (key == QLatin1String("15") || key == QLatin1String("30")) {
        // Here the key is itself the exposure in seconds, for a single frame.
        exposures = {key.toDouble()};
        interval = 1;
    } else {
        const double shutter =
            key == QLatin1String("T") ? std::max<double>(1, double(job.shutterSeconds)) : double(job.shutterSeconds);
        // The round brackets matter: they build a list of that many equal exposures, 20 frames of
        // 120 s for example, where braces would list the two numbers.
        exposures =
            QList<double>(qsizetype(std::clamp<qint64>(job.frameCount, 0, 9999)), std::clamp(shutter, 1.0, 3600.0));
    }
    // A job without filters still gets one pass. Three filters with 20 frames each make 60
    // exposures, the whole programme repeated in turn.
    const qsizetype passes = std::max<qsizetype>(1, job.filters.size());
    QList<double> all;
    for (qsizetype i = 0; i < passes; ++i)
        all += exposures;
    // Returning here leaves the capturing flag unset, so the step ends after the usual step time
    // instead of waiting for a run that is not the script's.
    if (all.isEmpty() || captureInProgress()) return;
    startCapture(key, all, std::clamp(interval, 0.0, 3600.0), _options.dslr);
    _script->capturing = true;
}

// Steps follow one another every step time; the capture step lasts as long as its run.
void SimulatedTelescope::advanceScripts() {
    // The time is read once for the whole call. After a step starts at t, the next turn of the
    // loop finds no time passed and returns, so a positive step time allows one step per call.
    const double t = now();
    if (!_script) {
        // A job starts when its time comes (within a minute of it), and leaves the store.
        for (qsizetype i = 0; i < _jobs.size(); ++i) {
            const double startAt = double(_jobs[i].scheduled.toUtc().microsecondsSinceEpoch()) / 1e6;
            // A job set for 1000 starts from 1000 up to but not including 1060. One found later
            // than that stays in the store and is not started.
            if (startAt <= t && t < startAt + 60) {
                const ScriptJob job = _jobs.takeAt(i);
                _scriptAuthor = (job.savedBy.isEmpty() ? _sharing->controllerName() : job.savedBy).toUtf8();
                _script = ScriptRun{job, t, false, 0, false};
                break;
            }
        }
        if (!_script) return;
    }
    while (_script && !_script->cancelled) {
        // A fresh script takes its first step at once, with no step time to wait for.
        const bool first = _script->lastStep == 0;
        if (!first) {
            if (t < _script->stepSince + _options.scriptStepSeconds) return;
            if (_script->lastStep == kScriptStepCapture && _script->capturing && captureInProgress()) return;
        }
        const int step = _script->lastStep + 1;
        _script->stepSince = t;
        _script->lastStep = step;
        if (step == 3 && _script->job.targetRa && _script->job.targetDec)
            _mount->goTo(_script->job.targetName, {*_script->job.targetRa, *_script->job.targetDec}, t);
        if (step == kScriptStepCapture) startScriptCapture();
        if (step == 9) _mount->goHome(t);
        // The state must be built before the reset below, or the last message would have neither
        // author nor target.
        answerLater(_sharing->controllerConnection(), C::GET_SCRIPT_STATE, scriptState());
        if (step == kScriptStepDone) _script.reset();
    }
}

void SimulatedTelescope::installScripts() {
    _vantrel.setReply(telescopeCode(C::SET_SCRIPT), [this](const QByteArray& payload) -> std::optional<QByteArray> {
        QString error;
        const std::optional<ScriptJob> job = ScriptJob::fromJson(QJsonDocument::fromJson(payload).object(), &error);
        // The literals here are split because B, a and d are hex digits that would join the \x
        // escape. The length is given, 8 for the zero byte and seven letters, since the text
        // starts with a zero.
        if (!job)
            return QByteArray("\x00"
                              "Bad job",
                              8);
        // Saving a job under an existing id replaces it and moves it to the end of the list.
        _jobs.removeIf([&](const ScriptJob& j) { return j.id == job->id; });
        _jobs.append(*job);
        // A job that is already due starts now, without waiting for the next call, if no script is
        // running.
        advanceScripts();
        return telescopeOk();
    });
    _vantrel.setReply(telescopeCode(C::LIST_SCRIPTS), [this](const QByteArray&) -> std::optional<QByteArray> {
        return ScriptJob::listToJsonText(_jobs);
    });
    _vantrel.setReply(telescopeCode(C::DELETE_SCRIPT), [this](const QByteArray& payload) -> std::optional<QByteArray> {
        const QString id = QString::fromUtf8(payload);
        // A script that has started has left the store, so its id is not found here; stopping it
        // is the cancel command's work.
        if (_jobs.removeIf([&](const ScriptJob& j) { return j.id == id; }) == 0)
            return QByteArray("\x00"
                              "No such script",
                              15);
        return telescopeOk();
    });
    _vantrel.setReply(telescopeCode(C::GET_SCRIPT_STATE), [this](const QByteArray&) -> std::optional<QByteArray> {
        // Asking for the state also moves the script on, so the reply shows the step reached by
        // now.
        advanceScripts();
        return scriptState();
    });
    _vantrel.setReply(telescopeCode(C::CANCEL_SCRIPT), [this](const QByteArray&) -> std::optional<QByteArray> {
        if (!_script) return telescopeOk();
        const QString requester = requesterName();
        // The author's name is compared without regard to case. A script with no recorded author
        // can be stopped by whoever asks.
        if (!_scriptAuthor.isEmpty() && QString::fromUtf8(_scriptAuthor).compare(requester, Qt::CaseInsensitive) != 0)
            return QByteArray("\x00"
                              "Only the author can stop this script",
                              37);
        _script->cancelled = true;
        // Step 10 with the cancelled flag makes the final state read as stopped while it still
        // names author and target. It has to be written out before the reset clears them.
        _script->lastStep = 10;
        if (_script->capturing) _capture.reset();
        const QByteArray state = scriptState();
        _script.reset();
        answerLater(_sharing->controllerConnection(), C::GET_SCRIPT_STATE, state);
        return telescopeOk();
    });
}
