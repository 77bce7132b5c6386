#pragma once

#include "platform/debug_log.h"
#include "platform/display_snack_bar.h"

#include <QString>

#include <utility>

// What the device reports of a run once the link is back, or that this application stopped it.
enum class RunOutcome { stillRunning, finished, failed, notRunning, stoppedByLoss };

// A run on the device (a capture, a script) that a lost link cut off from this application: it
// goes on, or not, without us. Said as unknown at the loss, and as the device reports it at the
// first report after the link is back; never as ended or done before that.
class CutRunNotice {
public:
    static constexpr int kMessageMs = 10000;

    // name: how the run is called in a sentence, "capture" or "script run".
    explicit CutRunNotice(QString name) : _name(std::move(name)) {}

    QString lostText() const {
        return QStringLiteral("Link lost during the %1: its outcome is unknown until the link is back").arg(_name);
    }
    QString outcomeText(RunOutcome outcome) const {
        switch (outcome) {
        case RunOutcome::stillRunning:
            return QStringLiteral("The %1 went on while the link was down and is still running").arg(_name);
        case RunOutcome::finished:
            return QStringLiteral("The %1 finished while the link was down").arg(_name);
        case RunOutcome::failed:
            return QStringLiteral("The %1 failed while the link was down").arg(_name);
        case RunOutcome::notRunning:
            return QStringLiteral("The telescope reports no %1: it ended while the link was down").arg(_name);
        case RunOutcome::stoppedByLoss:
            return QStringLiteral("The %1 did not finish: it stopped when the link was lost").arg(_name);
        }
        return {};
    }

    bool pending() const { return _pending; }
    // The link ended under the run; a failed attempt to take it up again is no new loss.
    void lost() {
        if (std::exchange(_pending, true)) return;
        say(lostText());
    }
    // The first report after the link is back.
    void report(RunOutcome outcome) {
        if (!std::exchange(_pending, false)) return;
        say(outcomeText(outcome));
    }
    // The user ended the link: nothing is to be said of the run.
    void forget() { _pending = false; }

private:
    static void say(const QString& text) {
        addDebugMessage(text);
        DisplaySnackBar::show(text, kMessageMs);
    }

    QString _name;
    bool _pending = false;
};
