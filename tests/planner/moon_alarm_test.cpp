/*
 * Exercises the Moon alarm through handlers that record each channel call and answer permission
 * questions as scripted. A call on MoonAlarm or its model reaches a handler, which adds the method
 * name to a shared list and keeps the alarm payload, and the test then reads both along with the
 * stored preferences. Nothing answers on the channels until a test installs the handlers, so the
 * tests that skip this step run as on a platform without native alarms. Preferences are the link
 * between the two sides: one object stores the switch or lead time, and another reads it back.
 */
#include "planner/moon_alarm.h"
#include "camera_pane/service_messages.h"

#include "platform/native_channels.h"
#include "platform/preferences.h"
#include "support/log_lines.h"
#include "support/status_line_recorder.h"
#include "support/temporary_preferences.h"

#include <gtest/gtest.h>
#include <limits>

#include <QVariantMap>

namespace {

// The three channels with recording handlers; permission answers are scripted.
class MoonAlarmTest : public ::testing::Test {
protected:
    void SetUp() override {
        NativeChannels::resetForTests();
        MoonAlarm::resetForTests();
        // One test compares the whole debug log with a single expected line, so messages left by
        // an earlier test would break it.
        resetDebugLogForTests();
    }
    // The handlers capture this fixture, while the channels object outlives it, so they must be
    // dropped before the fixture is destroyed.
    void TearDown() override { NativeChannels::resetForTests(); }

    void installChannels() {
        NativeChannels& channels = NativeChannels::instance();
        channels.setMethodCallHandler(MoonAlarm::kAlarmsChannel, [this](const MethodCall& call) {
            calls << call.method;
            // Only setMoonAlarms replaces the payload; after a cancel, the last times sent are
            // still here.
            if (call.method == "setMoonAlarms") sent = call.argument.toMap();
            return MethodResult::success();
        });
        channels.setMethodCallHandler(MoonAlarm::kPermissionsChannel, [this](const MethodCall& call) {
            calls << call.method;
            // Both answers are read when the call arrives, so a test may change them after
            // installing the handlers.
            if (call.method == "checkAlarmPermissions") return check;
            return request;
        });
        channels.setMethodCallHandler(MoonAlarm::kHomeWidgetChannel, [this](const MethodCall& call) {
            calls << call.method;
            return MethodResult::success();
        });
    }

    TemporaryPreferences prefs;
    StatusLineRecorder status;
    ServiceMessages messages;
    QStringList calls;
    QVariantMap sent;
    MethodResult check = MethodResult::success(true);
    MethodResult request = MethodResult::success(true);
};

TEST_F(MoonAlarmTest, TheEngineSendsTheNextRiseAndSetOrCancels) {
    installChannels();
    Preferences::instance().setBool(MoonAlarm::kEnabledKey, true);
    MoonAlarm::updateAlarms(DateTime::local(2026, 12, 17, 5, 7), DateTime::local(2026, 12, 17, 17, 42));
    // The times travel as zero-padded hours and minutes, without the date.
    EXPECT_EQ(sent, (QVariantMap{{"riseTime", "05:07"}, {"setTime", "17:42"}}));
    MoonAlarm::updateAlarms(DateTime::local(2026, 12, 18, 9, 5), DateTime::local(2026, 12, 18, 18, 30));
    EXPECT_EQ(sent.value("riseTime"), "09:05");

    // Forget the two sends above, so that an empty list proves the next call sent nothing, not
    // even a cancel.
    calls.clear();
    MoonAlarm::updateAlarms(DateTime::local(2026, 12, 18, 9, 5), std::nullopt);
    EXPECT_TRUE(calls.isEmpty()) << "no set found: nothing sent";

    Preferences::instance().setBool(MoonAlarm::kEnabledKey, false);
    // With the setting off, missing times do not matter: the cancel goes out anyway.
    MoonAlarm::updateAlarms(std::nullopt, std::nullopt);
    EXPECT_EQ(calls, QStringList{"cancelMoonAlarms"});
}

// A desktop has no alarm side: the reason is said once, however often the engine refreshes, and
// the switch cannot be turned on.
TEST_F(MoonAlarmTest, WithoutANativeSideTheReasonIsLoggedOnceAndTheAlarmStaysOff) {
    for (int refresh = 0; refresh < 5; ++refresh) MoonAlarm::updateAlarms(std::nullopt, std::nullopt);
    const QStringList expected{QStringLiteral("Moon alarm: this platform has no native alarms, so the alarm stays off "
                                              "(no handler for cancelMoonAlarms on com.example.korvo/moon_alarms)")};
    EXPECT_EQ(*debugMessages().value(), expected);

    MoonAlarmModel model;
    model.loadAlarmSetting();
    EXPECT_FALSE(model.alarmEnabled());
    EXPECT_EQ(model.leadTimeText(), "30");
    model.toggleAlarm(true);
    EXPECT_FALSE(model.alarmEnabled());
    // A refused switch-on leaves the key absent, unlike switching off, which stores false.
    EXPECT_FALSE(Preferences::instance().contains(MoonAlarm::kEnabledKey));
    EXPECT_EQ(status.texts().last(), "Moon alarms are not available on this computer")
        << "no settings could grant an alarm the platform lacks";

    // Off still stores false; the failed calls add no lines.
    model.toggleAlarm(false);
    EXPECT_EQ(Preferences::instance().getBool(MoonAlarm::kEnabledKey).value, false);
    MoonAlarm::updateAlarms(std::nullopt, std::nullopt);
    EXPECT_EQ(*debugMessages().value(), expected);
}

TEST_F(MoonAlarmTest, SwitchingOnAsksForPermissionOnlyWhenTheCheckSaysNo) {
    // The first case would refuse a request, which shows that a positive check is enough by
    // itself. In the last, a success carrying no value counts as a refusal, both for the check and
    // for the request.
    struct Case {
        MethodResult check, request;
        bool stored;
        QStringList calls;
    } cases[] = {
        {MethodResult::success(true), MethodResult::success(false), true, {"checkAlarmPermissions", "updateWidgets"}},
        {MethodResult::success(false), MethodResult::success(true), true,
         {"checkAlarmPermissions", "requestAlarmPermissions", "updateWidgets"}},
        {MethodResult::success(false), MethodResult::error("denied"), false,
         {"checkAlarmPermissions", "requestAlarmPermissions"}},
        {MethodResult::success(), MethodResult::success(), false, {"checkAlarmPermissions", "requestAlarmPermissions"}},
    };
    installChannels();
    for (const Case& c : cases) {
        // Without this, the true stored by an earlier case would hide that a refusal stores
        // nothing.
        Preferences::instance().remove(MoonAlarm::kEnabledKey);
        calls.clear();
        check = c.check;
        request = c.request;
        MoonAlarmModel model;
        model.toggleAlarm(true);
        EXPECT_EQ(model.alarmEnabled(), c.stored);
        EXPECT_EQ(Preferences::instance().getBool(MoonAlarm::kEnabledKey).value, c.stored ? std::optional(true) : std::nullopt);
        EXPECT_EQ(calls, c.calls);
    }
    // Off never asks for permission.
    calls.clear();
    MoonAlarmModel model;
    model.toggleAlarm(false);
    EXPECT_EQ(calls, (QStringList{"updateWidgets", "cancelMoonAlarms"}));
}

TEST_F(MoonAlarmTest, OnlyAPositiveLeadTimeIsStored) {
    MoonAlarmModel model;
    model.onLeadTimeChanged("45");
    EXPECT_EQ(Preferences::instance().getInt(MoonAlarm::kLeadTimeKey).value, 45);
    // Empty, zero, negative and non-numeric texts are ignored, leaving the 45 stored above.
    for (const char* text : {"", "0", "-5", "abc"}) {
        model.onLeadTimeChanged(text);
        EXPECT_EQ(Preferences::instance().getInt(MoonAlarm::kLeadTimeKey).value, 45) << text;
    }
    // A second model has only the preferences to read from, so 45 here proves it was stored.
    MoonAlarmModel reopened;
    reopened.loadAlarmSetting();
    EXPECT_EQ(reopened.leadTimeText(), "45");
}

} // namespace

TEST_F(MoonAlarmTest, AStoredLeadTimeOutOfRangeShowsTheDefault) {
    for (const qint64 minutes : {qint64(0), qint64(-5), qint64(10000), std::numeric_limits<qint64>::min()}) {
        // Writing the preference directly gets round the model's own check on entered text, so
        // loading has to cope with the bad value.
        Preferences::instance().setInt(MoonAlarm::kLeadTimeKey, minutes);
        MoonAlarmModel model;
        model.loadAlarmSetting();
        EXPECT_EQ(model.leadTimeText(), "30") << minutes;
    }
    // One line for each of the four rejected values.
    EXPECT_EQ(loggedLines(QStringLiteral("Preferences: ") + MoonAlarm::kLeadTimeKey + " ").size(), 4);
    // The largest accepted lead time: 9999 is shown as stored, while 10000 above fell back to 30.
    Preferences::instance().setInt(MoonAlarm::kLeadTimeKey, 9999);
    MoonAlarmModel model;
    model.loadAlarmSetting();
    EXPECT_EQ(model.leadTimeText(), "9999");
}
