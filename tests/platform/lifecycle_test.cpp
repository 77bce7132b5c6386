/*
 * Drives the process-wide AppLifecycle by direct calls and by signals emitted on the application
 * object, and counts its notifications with a spy. A last test checks that a recorder takes the
 * place of the close request sink only while it lives.
 */
#include "platform/app_lifecycle.h"
#include "support/close_request_recorder.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// The lifecycle object is shared by the whole process, so it is reset on both sides of a test.
class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override { AppLifecycle::resetForTests(); }
    void TearDown() override { AppLifecycle::resetForTests(); }
};

// What the platform integration does on a change of the application's state.
void platformReports(Qt::ApplicationState state) { Q_EMIT qGuiApp->applicationStateChanged(state); }

TEST_F(LifecycleTest, NotifiesOnlyOnAChangeOfState) {
    AppLifecycle& lifecycle = AppLifecycle::instance();
    QSignalSpy spy(&lifecycle, &AppLifecycle::stateChanged);
    EXPECT_EQ(lifecycle.state(), AppLifecycleState::Active);
    // The state is Active already, so this call and the second Paused add nothing to the count of
    // one.
    lifecycle.setState(AppLifecycleState::Active);
    lifecycle.setState(AppLifecycleState::Paused);
    lifecycle.setState(AppLifecycleState::Paused);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<AppLifecycleState>(), AppLifecycleState::Paused);
}

TEST_F(LifecycleTest, FollowsThePlatformsApplicationStateOnlyOnceAskedTo) {
    AppLifecycle& lifecycle = AppLifecycle::instance();
    // Reported before following starts: the state must stay Active, or the same report further
    // down would be no change.
    platformReports(Qt::ApplicationHidden);
    EXPECT_EQ(lifecycle.state(), AppLifecycleState::Active) << "tests are not fed by the platform";

    lifecycle.followApplicationState();
    lifecycle.followApplicationState();
    QSignalSpy spy(&lifecycle, &AppLifecycle::stateChanged);
    platformReports(Qt::ApplicationHidden);
    EXPECT_EQ(lifecycle.state(), AppLifecycleState::Hidden);
    platformReports(Qt::ApplicationSuspended);
    EXPECT_EQ(lifecycle.state(), AppLifecycleState::Paused);
    platformReports(Qt::ApplicationInactive);
    EXPECT_EQ(lifecycle.state(), AppLifecycleState::Inactive);
    EXPECT_EQ(spy.count(), 3) << "one notification per change, however often it was followed";
}

TEST(CloseRequestSink, RecordersNestAndRestoreTheSinkBefore) {
    CloseRequestSink* outer = &CloseRequestSink::instance();
    {
        // The inner scope destroys the recorder before the sink's address is compared again.
        CloseRequestRecorder recorder;
        CloseRequestSink::instance().requestClose();
        EXPECT_EQ(recorder.requests, 1);
    }
    EXPECT_EQ(&CloseRequestSink::instance(), outer);
}

} // namespace
