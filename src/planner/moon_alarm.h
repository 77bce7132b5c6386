#pragma once

#include "platform/change_notifier.h"
#include "platform/date_time.h"

#include <QString>

#include <optional>

// The moon alarm: native alarms at the Moon's rise and set, asked for over named channels. The
// switch and the engine meet only through the two preferences.
namespace MoonAlarm {

inline constexpr char kEnabledKey[] = "moon_alarm_enabled";    // bool, false when absent
inline constexpr char kLeadTimeKey[] = "moon_alarm_lead_time"; // whole minutes, 30 when absent
inline constexpr int kDefaultLeadTimeMinutes = 30;

inline constexpr char kAlarmsChannel[] = "com.example.korvo/moon_alarms";
inline constexpr char kPermissionsChannel[] = "com.example.korvo/permissions";
inline constexpr char kHomeWidgetChannel[] = "com.example.korvo/home_widget";

// "HH:mm" of a site-local time.
QString timeText(const DateTime& siteLocal);

// The engine's step after each stored Moon sequence: the times of the next rise and set while the
// alarm is on and both are known, a cancel while it is off. Failures are logged only; a platform
// with no native side behind the channels is logged once per run, then stays quiet.
void updateAlarms(const std::optional<DateTime>& rise, const std::optional<DateTime>& set);
// A channel call found no native side (a desktop without alarms).
bool hasNoNativeSide();
void resetForTests();

// The platform's answers; a failed or missing answer counts as false (and is logged).
bool checkAlarmPermissions();
bool requestAlarmPermissions();
void updateWidgets();

} // namespace MoonAlarm

// The alarm switch and lead-time field without their window.
class MoonAlarmModel : public ChangeNotifier {
    Q_OBJECT
public:
    explicit MoonAlarmModel(QObject* parent = nullptr);

    // Reads both preferences; false and "30" until then.
    void loadAlarmSetting();
    bool alarmEnabled() const { return _alarmEnabled; }
    const QString& leadTimeText() const { return _leadTimeText; }

    // On asks for the platform's exact-alarm permission first; without it nothing is stored and
    // the user is told.
    void toggleAlarm(bool enabled);
    // Stores only a positive whole number of minutes.
    void onLeadTimeChanged(const QString& text);

private:
    bool _alarmEnabled = false;
    QString _leadTimeText = QStringLiteral("30");
};
