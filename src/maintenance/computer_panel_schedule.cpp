/*
 * Reads and writes the board's daily off and on times through the device service. A save passes
 * its checks, sets the saving flag, sends both times and then adopts the device's answer. Picking
 * a time or toggling the schedule leads into that same save, and both are ignored while one is
 * running.
 */
#include "maintenance/computer_panel_model.h"

#include "platform/async.h"

QCoro::Task<> ComputerPanelModel::loadPiSchedule() {
    AliveGuard alive(this);
    std::shared_ptr<MaintenanceDevice> device = _services.device;
    std::optional<PiPowerSchedule> reply;
    try {
        reply = co_await device->queryPiSchedule();
    } catch (const std::exception&) {
        // No client: the card keeps what it shows.
    }
    // An empty reply, from a failed query or otherwise, leaves the card as it was.
    if (!alive || !_shown || !reply) co_return;
    // A disabled 00:00 answer to a reader who may not write is the device's empty default.
    if (!device->canWritePiSchedule() && !reply->enabled && reply->offHour == 0 && reply->onHour == 0) co_return;
    _scheduleEnabled = reply->enabled;
    _offTime = {reply->offHour, reply->offMinute};
    _onTime = {reply->onHour, reply->onMinute};
    notify();
}

QCoro::Task<> ComputerPanelModel::savePiSchedule(std::optional<bool> enabled) {
    // Without an argument the current on/off state is sent again.
    const bool wanted = enabled.value_or(_scheduleEnabled);
    if (!_services.shell->isConnected()) {
        MaintenanceNotices::refused(MaintenanceOperation::piSchedule, MaintenanceRefusal::sshDown);
        co_return;
    }
    std::shared_ptr<MaintenanceDevice> device = _services.device;
    if (!device->canWritePiSchedule()) {
        bool agrees = false;
        try {
            agrees = device->requireControl(QStringLiteral("Setting the Pi schedule"));
        } catch (const std::exception&) {
            agrees = false;
        }
        // Agreement does not make the write possible, so the user is told why it stops; a refusal
        // or an exception ends without a notice from here.
        if (agrees) MaintenanceNotices::refused(MaintenanceOperation::piSchedule, MaintenanceRefusal::throughRelay);
        co_return;
    }
    if (_offTime == _onTime) {
        MaintenanceNotices::refused(MaintenanceOperation::piSchedule, MaintenanceRefusal::sameTimes);
        co_return;
    }
    _scheduleSaving = true;
    notify();
    AliveGuard alive(this);
    std::optional<PiPowerSchedule> reply;
    try {
        reply = co_await device->setPiSchedule(wanted, _offTime.hour, _offTime.minute, _onTime.hour, _onTime.minute);
    } catch (const std::exception&) {
        reply.reset();
    }
    if (!alive || !_shown) co_return;
    _scheduleSaving = false;
    // An exception and an empty answer both end here, with the shown on/off state unchanged.
    if (!reply) {
        MaintenanceNotices::failed(MaintenanceOperation::piSchedule, {});
    } else {
        // The card shows what the device returned, not what was asked: if 07:00 was sent and 07:05
        // came back, it shows 07:05.
        _scheduleEnabled = reply->enabled;
        _offTime = {reply->offHour, reply->offMinute};
        _onTime = {reply->onHour, reply->onMinute};
        MaintenanceNotices::raise(PiScheduleNotice{_scheduleEnabled, _offTime, _onTime});
    }
    notify();
}

void ComputerPanelModel::pickedScheduleTime(bool off, TimeOfDay time) {
    if (!_sshUp || _scheduleSaving) return;
    if (time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59) return;
    (off ? _offTime : _onTime) = time;
    notify();
    // While the schedule is off, a picked time stays in the panel and is sent with the next save.
    if (_scheduleEnabled) savePiSchedule(_scheduleEnabled);
}

void ComputerPanelModel::toggleSchedule() {
    if (!_sshUp || _scheduleSaving) return;
    // Passes the opposite state without storing it, so a failed save needs no rollback.
    savePiSchedule(!_scheduleEnabled);
}
