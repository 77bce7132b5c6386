/*
 * Keeps the moon alarm's settings in the preferences and drives the platform's alarms, permissions
 * and widgets over native channels. Channel calls go through one helper that turns an unsuccessful
 * answer into an exception, which is logged before it can reach the user interface. The first
 * answer of "not implemented" also sets a flag for the whole process, which toggleAlarm() reads to
 * tell a platform without alarms from a refused permission. The model holds copies for display,
 * while updateAlarms() reads the stored setting.
 */
#include "planner/moon_alarm.h"

#include "planner/moon_alarm_notice.h"
#include "platform/debug_log.h"
#include "platform/native_channels.h"
#include "platform/preferences.h"
#include "platform/stored_number.h"

#include <stdexcept>

namespace {

// No native code answers the channel: a desktop without alarms, not a failure worth a line each time.
struct MoonAlarmNoNativeSide : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Returned by reference so that the logger can set it and resetForTests() can clear it. Once set,
// it stays set even if a later call succeeds.
bool& moonAlarmNativeSideMissing() {
    static bool missing = false;
    return missing;
}

// Says once per run why the alarm cannot work here; later calls stay quiet.
void logMoonAlarmNoNativeSide(const MoonAlarmNoNativeSide& reason) {
    if (moonAlarmNativeSideMissing()) return;
    moonAlarmNativeSideMissing() = true;
    addDebugMessage(QStringLiteral("Moon alarm: this platform has no native alarms, so the alarm stays off (") +
                    QString::fromUtf8(reason.what()) + QLatin1Char(')'));
}

// Invokes the method and answers its result; throws with a readable text when the platform did
// not answer with a success.
QVariant callMoonAlarmChannel(const char* channel, const QString& method, const QVariant& argument = {}) {
    const MethodResult result = NativeChannels::instance().invokeMethod(QString::fromLatin1(channel), method, argument);
    if (result.isSuccess()) return result.value();
    // This type derives from std::runtime_error, so callers must catch it before std::exception,
    // or a missing platform side would be logged as a failure on each call.
    if (result.isNotImplemented())
        throw MoonAlarmNoNativeSide(
            QStringLiteral("no handler for %1 on %2").arg(method, QString::fromLatin1(channel)).toStdString());
    throw std::runtime_error((result.errorCode() + QStringLiteral(": ") + result.errorMessage()).toStdString());
}

bool askMoonAlarmPermission(const QString& method, const QString& failureText) {
    try {
        const QVariant answer = callMoonAlarmChannel(MoonAlarm::kPermissionsChannel, method);
        // The type is checked because QVariant also converts other values: a non-empty string such
        // as "denied" would read as true. Anything but a real bool counts as not permitted.
        return answer.typeId() == QMetaType::Bool && answer.toBool();
    } catch (const MoonAlarmNoNativeSide& reason) {
        logMoonAlarmNoNativeSide(reason);
        return false;
    } catch (const std::exception& error) {
        addDebugMessage(failureText + QString::fromUtf8(error.what()));
        return false;
    }
}

void cancelMoonAlarms() {
    // Lets the channel's exceptions through; both callers wrap it in their own try block.
    callMoonAlarmChannel(MoonAlarm::kAlarmsChannel, QStringLiteral("cancelMoonAlarms"));
}

} // namespace

namespace MoonAlarm {

QString timeText(const DateTime& siteLocal) {
    return QStringLiteral("%1:%2")
        .arg(siteLocal.hour(), 2, 10, QLatin1Char('0'))
        .arg(siteLocal.minute(), 2, 10, QLatin1Char('0'));
}

void updateAlarms(const std::optional<DateTime>& rise, const std::optional<DateTime>& set) {
    try {
        // With the alarm on, both times are needed. The Moon rises some 50 minutes later each day,
        // so a date can lack a rise or a set; then nothing is sent and alarms set earlier are left
        // as they are.
        const bool enabled = Preferences::instance().getBool(QString::fromLatin1(kEnabledKey)).valueOr(false);
        if (!enabled) {
            cancelMoonAlarms();
        } else if (rise && set) {
            callMoonAlarmChannel(kAlarmsChannel, QStringLiteral("setMoonAlarms"),
                                 QVariantMap{{QStringLiteral("riseTime"), timeText(*rise)},
                                             {QStringLiteral("setTime"), timeText(*set)}});
        }
    } catch (const MoonAlarmNoNativeSide& reason) {
        logMoonAlarmNoNativeSide(reason);
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Failed to update alarms: ") + QString::fromUtf8(error.what()));
    }
}

bool hasNoNativeSide() {
    // False may just mean that no channel call has been made yet; the answer means something only
    // after one.
    return moonAlarmNativeSideMissing();
}

void resetForTests() {
    moonAlarmNativeSideMissing() = false;
}

bool checkAlarmPermissions() {
    return askMoonAlarmPermission(QStringLiteral("checkAlarmPermissions"),
                                  QStringLiteral("Failed to check alarm permissions: "));
}

bool requestAlarmPermissions() {
    return askMoonAlarmPermission(QStringLiteral("requestAlarmPermissions"),
                                  QStringLiteral("Failed to request alarm permissions: "));
}

void updateWidgets() {
    try {
        callMoonAlarmChannel(kHomeWidgetChannel, QStringLiteral("updateWidgets"));
    } catch (const MoonAlarmNoNativeSide& reason) {
        logMoonAlarmNoNativeSide(reason);
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Failed to update widgets: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace MoonAlarm

MoonAlarmModel::MoonAlarmModel(QObject* parent) : ChangeNotifier(parent) {}

void MoonAlarmModel::loadAlarmSetting() {
    Preferences& prefs = Preferences::instance();
    _alarmEnabled = prefs.getBool(QString::fromLatin1(MoonAlarm::kEnabledKey)).valueOr(false);
    // The field takes up to four digits and a lead time is never zero or negative.
    const QString key = QString::fromLatin1(MoonAlarm::kLeadTimeKey);
    // Kept as text because it fills an editable field. When checkedPreference() yields no value,
    // the default lead time is shown.
    _leadTimeText = QString::number(
        checkedPreference(prefs.getInt(key), IncomingRange{1, 9999}, key).value_or(MoonAlarm::kDefaultLeadTimeMinutes));
    notifyListeners();
}

void MoonAlarmModel::toggleAlarm(bool enabled) {
    // Only switching on needs permission. A refusal returns before anything is stored or listeners
    // are told, so the setting stays as it was.
    if (enabled) {
        bool permitted = MoonAlarm::checkAlarmPermissions();
        // The check just made may itself have found that there is no native side, in which case
        // asking the user would be pointless.
        if (!permitted && !MoonAlarm::hasNoNativeSide()) {
            addDebugMessage(QStringLiteral("Requesting alarm permissions..."));
            permitted = MoonAlarm::requestAlarmPermissions();
        }
        // Tested again because the request, too, can be the call that finds no handler.
        if (!permitted && MoonAlarm::hasNoNativeSide()) {
            // No settings could grant what the platform does not have.
            MoonAlarmNotices::raise(MoonAlarmRefusal::unavailable);
            return;
        }
        if (!permitted) {
            MoonAlarmNotices::raise(MoonAlarmRefusal::permissionDenied);
            addDebugMessage(QStringLiteral("Permission denied, cannot enable alarms"));
            return;
        }
    }
    // Stored before the widgets are told to update, so that a refresh which reads the setting
    // finds the new value.
    Preferences::instance().setBool(QString::fromLatin1(MoonAlarm::kEnabledKey), enabled);
    _alarmEnabled = enabled;
    notifyListeners();
    MoonAlarm::updateWidgets();
    // Switching on schedules nothing here, since the rise and set times are known only to the
    // caller of updateAlarms(). Switching off cancels at once; if that fails the setting still
    // stays off, and the next updateAlarms() sends the cancel again.
    if (!enabled) {
        try {
            cancelMoonAlarms();
        } catch (const MoonAlarmNoNativeSide& reason) {
            logMoonAlarmNoNativeSide(reason);
        } catch (const std::exception& error) {
            addDebugMessage(QStringLiteral("Error updating alarms: ") + QString::fromUtf8(error.what()));
        }
    }
}

void MoonAlarmModel::onLeadTimeChanged(const QString& text) {
    // The text is kept even when it is no valid number, so the field can be empty or half typed.
    // Only a positive integer is stored: "45" replaces the stored lead time, while "" and "0"
    // leave the last valid one in place.
    _leadTimeText = text;
    bool ok = false;
    const int minutes = text.toInt(&ok, 10);
    if (!ok || minutes <= 0) return;
    Preferences::instance().setInt(QString::fromLatin1(MoonAlarm::kLeadTimeKey), minutes);
    MoonAlarm::updateWidgets();
}
