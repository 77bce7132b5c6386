#pragma once

#include "device/device_notices.h"

#include <QString>

#include <utility>

// A run on the device (a capture, a script) that a lost link cut off from this application: it
// goes on, or not, without us. Said as unknown at the loss, and as the device reports it at the
// first report after the link is back; never as ended or done before that.
class CutRunNotice {
public:
    // name: how the run is called in a sentence, "capture" or "script run".
    explicit CutRunNotice(QString name) : _name(std::move(name)) {}

    bool pending() const { return _pending; }
    // The link ended under the run; a failed attempt to take it up again is no new loss.
    void lost() {
        if (std::exchange(_pending, true)) return;
        DeviceNotices::instance().raise(RunCutNotice{_name, std::nullopt});
    }
    // The first report after the link is back.
    void report(RunOutcome outcome) {
        if (!std::exchange(_pending, false)) return;
        DeviceNotices::instance().raise(RunCutNotice{_name, outcome});
    }
    // The user ended the link: nothing is to be said of the run.
    void forget() { _pending = false; }

private:
    QString _name;
    bool _pending = false;
};
