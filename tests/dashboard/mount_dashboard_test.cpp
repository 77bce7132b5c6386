// The dashboard's polling, freshness and sky-camera controls through the real device client,
// against the fake telescope on loopback and the manual clock.

#include "support/role_link_fixture.h"

#include "dashboard/cam_value_list.h"
#include "dashboard/mount_dashboard.h"
#include "device/vantrel_sky_cam.h"
#include "platform/byte_codec.h"
#include "support/fake_vantrel_device_replies.h"

namespace {

// Builds the eight-byte body of a camera controls answer, big-endian: the mode, a zero byte, then
// three 16-bit numbers. Mode 1 with 20, 110 and 700 becomes 01 00 00 14 00 6e 02 bc. The tests use
// it both for the read answer and, after one extra byte, for the answer to a change.
QByteArray dashCtrlsBytes(quint8 mode, quint16 gain, quint16 gamma, quint16 exposure) {
    ByteWriter w(Endian::Big);
    w.u8(mode).u8(0).u16(gain).u16(gamma).u16(exposure);
    return w.take();
}

class MountDashboardTest : public RoleLinkFixture {
protected:
    // The lifecycle is one instance shared by the whole process, and a test here sets it to
    // Inactive. Without the reset a later test could start with its timers stopped.
    void SetUp() override {
        RoleLinkFixture::SetUp();
        AppLifecycle::resetForTests();
    }
    // The dashboard goes first, so that its timers and callbacks are gone before the fixture takes
    // down what they work with.
    void TearDown() override {
        dashboard.reset();
        RoleLinkFixture::TearDown();
    }

    // The callback stands in for the page that owns the open detail: it records the wish in
    // changes and hands it back through setDetail, as the dashboard does not change the detail by
    // itself. The null check covers a call made while the dashboard is still being constructed,
    // and open() runs after the pointer is set.
    void openDashboard(RadarWeatherDetail detail = RadarWeatherDetail::none) {
        shown = detail;
        dashboard = std::make_unique<MountDashboard>(detail, [this](RadarWeatherDetail d) {
            changes << d;
            shown = d;
            if (dashboard) dashboard->setDetail(d);
        });
        dashboard->open();
    }
    int sent(C command) const { return int(payloadsOf(command).size()); }
    VantrelState& state() const { return *client->state(); }
    // The report is stamped in the past relative to the present clock, so a test picks the age
    // directly. Of the fixed figures, 0.2 becomes the rain text and 85 the humidity, which is
    // inside the amber range.
    void freshWeather(qint64 ageSeconds) {
        state().updateWeather(DateTime::nowUtc() - std::chrono::seconds(ageSeconds), 0.2, 12.4, 85, 22, 31, 10, 45, 75);
    }
    void answerMountStatus() {
        vantrel.setReply(code(C::MOUNT_GET_STATUS),
                         [](const QByteArray&) { return DeviceReplies::mountStatus(1, 5.5, -20.25, 2048, 2867); });
    }
    // Lets the clock run one status period and the network settle.
    void tick(qint64 ms = MountDashboard::kStatusPeriodMs) {
        clock.advance(ms);
        testing_support::settle();
    }

    std::unique_ptr<MountDashboard> dashboard;
    RadarWeatherDetail shown = RadarWeatherDetail::none;
    // The details asked for, in order, including the requests to close one, which appear as none.
    QList<RadarWeatherDetail> changes;
};

TEST_F(MountDashboardTest, WithoutAClientItLogsAndStaysNotConnected) {
    // The instance is removed before the dashboard opens, so open() finds no client, writes the
    // log line and leaves both timers off.
    VantrelClient::resetInstanceForTests();
    openDashboard();
    EXPECT_EQ(dashboard->state(), nullptr);
    EXPECT_TRUE(logHas(QStringLiteral("Mount dashboard: VantrelClient not available: ")));
    EXPECT_FALSE(dashboard->statusTimerActive());
    EXPECT_FALSE(dashboard->weatherTimerActive());
}

TEST_F(MountDashboardTest, OpenedWhileDisconnectedSendsNothingUntilTheLinkIsUp) {
    openDashboard();
    EXPECT_TRUE(dashboard->statusTimerActive());
    const DashboardRows rows = dashboard->rows();
    EXPECT_EQ(rows.mount[0].text, "Offline");
    EXPECT_EQ(rows.mount[0].role, DashRole::inactive);
    // Cloud layer and network tiles are skipped because they draw covers and histories instead of
    // one text that could turn into dashes.
    for (const QList<DashTile>* row : {&rows.wx, &rows.cpu})
        for (const DashTile& tile : *row)
            if (tile.kind != DashTileKind::cloudLayers && tile.kind != DashTileKind::network) {
                EXPECT_EQ(tile.text, "--");
            }
    EXPECT_EQ(state().getConnectionDisplayName(), "Offline");
    // Four status periods of 3 s make 12 s, longer than the 9 s after which an unanswered request
    // is repeated, so a request queued offline would have shown up by now.
    for (int i = 0; i < 4; ++i) tick();
    EXPECT_FALSE(dashboard->pendingStatusRequest()) << "nothing was queued while offline";

    connectAsMaster();
    // Counted after connecting, because the connection itself may already have asked for weather;
    // the checks below compare against this number.
    const int weatherBefore = sent(C::GET_WEATHER);
    ASSERT_TRUE(drive([&] { return sent(C::MOUNT_GET_STATUS) > 0; }, MountDashboard::kStatusPeriodMs))
        << "sent on the first tick after the link came up";
    for (int i = 0; i < 10; ++i) tick();
    EXPECT_EQ(sent(C::GET_WEATHER), weatherBefore) << "weather waits for its 900 s tick";
    // Leaving the active state stops both timers and forgets the pending request. Coming back
    // polls at once, so both counts rise by exactly one, and the 2000 ms allowed for it are less
    // than one status period.
    AppLifecycle::instance().setState(AppLifecycleState::Inactive);
    EXPECT_FALSE(dashboard->statusTimerActive());
    EXPECT_FALSE(dashboard->weatherTimerActive());
    EXPECT_FALSE(dashboard->pendingStatusRequest());
    const int statusInactive = sent(C::MOUNT_GET_STATUS);
    AppLifecycle::instance().setState(AppLifecycleState::Active);
    EXPECT_TRUE(dashboard->pendingStatusRequest()) << "polled at once";
    EXPECT_TRUE(drive([&] { return sent(C::GET_WEATHER) == weatherBefore + 1; }, 2000))
        << "asked again when the application is active again";
    EXPECT_TRUE(drive([&] { return sent(C::MOUNT_GET_STATUS) == statusInactive + 1; }, 2000));
}

TEST_F(MountDashboardTest, UnansweredStatusRequestsGoOutEveryNineSecondsAndAnsweredOnesEveryTick) {
    connectAsMaster();
    openDashboard();
    const DateTime opened = DateTime::now();
    // When each request was queued, in seconds after opening.
    QList<qint64> queuedAt;
    // pendingStatusRequest holds the time at which the open request was queued. The same request
    // is seen again on later ticks, so a second already at the end of the list is not added twice.
    auto note = [&] {
        const std::optional<DateTime> pending = dashboard->pendingStatusRequest();
        if (!pending) return;
        const qint64 s = std::chrono::duration_cast<std::chrono::seconds>(*pending - opened).count();
        if (queuedAt.isEmpty() || queuedAt.last() != s) queuedAt << s;
    };
    note();
    // Six ticks of 3 s reach 18 s, just far enough for the third request.
    for (int i = 0; i < 6; ++i) {
        tick();
        note();
    }
    EXPECT_EQ(queuedAt, (QList<qint64>{0, 9, 18})) << "no replies: every 9 s";
    ASSERT_TRUE(drive([&] { return sent(C::MOUNT_GET_STATUS) >= 3; }, 2000));

    answerMountStatus();
    // Nine more seconds pass the wait of the last unanswered request, so a new one goes out and
    // meets the reply set above. Once nothing is pending, the requests can follow the 3 s tick.
    tick(9000);
    ASSERT_TRUE(drive([&] { return !dashboard->pendingStatusRequest(); }, 2000));
    const int answered = sent(C::MOUNT_GET_STATUS);
    runFor(9000);
    EXPECT_GE(sent(C::MOUNT_GET_STATUS) - answered, 3) << "one request per tick while replies come back";
    EXPECT_TRUE(dashboard->mountValid());
    EXPECT_EQ(dashboard->rows().mount[3].text, "05h 30m");
}

TEST_F(MountDashboardTest, WeatherIsFreshBelowNinetyMinutesAndAStaleDetailCloses) {
    connectAsMaster();
    openDashboard(RadarWeatherDetail::rain);
    // Ninety minutes are 5400 s, so this is the last whole second that counts as fresh.
    freshWeather(5399);
    EXPECT_TRUE(dashboard->weatherFresh());
    EXPECT_TRUE(changes.isEmpty());
    const DashboardRows rows = dashboard->rows();
    EXPECT_EQ(rows.wx[1].text, "0.2 mm");
    EXPECT_TRUE(rows.wx[1].highlighted) << "the detail now shown";
    EXPECT_EQ(rows.wx[3].role, DashRole::warning); // 85 %

    // The limit itself is already stale. The update alone must close the open detail, without a
    // tap or a timer tick in between.
    freshWeather(5400);
    EXPECT_FALSE(dashboard->weatherFresh());
    EXPECT_EQ(changes, QList<RadarWeatherDetail>{RadarWeatherDetail::none}) << "closed by the state change";
    EXPECT_EQ(dashboard->rows().wx[1].text, "--");
}

TEST_F(MountDashboardTest, WeatherTilesToggleTheirDetailOnlyWhileFresh) {
    connectAsMaster();
    openDashboard();
    freshWeather(60);
    // The same detail twice opens and closes it; a different one then opens directly. This works
    // because the callback feeds each choice back, so the dashboard knows what is shown when the
    // next tap comes.
    dashboard->toggleWeatherDetail(RadarWeatherDetail::rain);
    dashboard->toggleWeatherDetail(RadarWeatherDetail::rain);
    dashboard->toggleWeatherDetail(RadarWeatherDetail::wind);
    EXPECT_EQ(changes, (QList<RadarWeatherDetail>{RadarWeatherDetail::rain, RadarWeatherDetail::none,
                                                  RadarWeatherDetail::wind}));
    changes.clear();
    state().clearWeather(); // the open detail closes here
    ASSERT_EQ(changes, QList<RadarWeatherDetail>{RadarWeatherDetail::none});
    dashboard->toggleWeatherDetail(RadarWeatherDetail::temp);
    EXPECT_EQ(changes.size(), 1) << "a stale tap opens nothing";
}

TEST_F(MountDashboardTest, TheMountIsOfflineUntilTheHardwareStatusSaysItIsThere) {
    connectAsMaster();
    openDashboard();
    // The hardware report says there is no mount while the status below still carries values. The
    // values stay valid and are shown, and just the status tile turns to Offline.
    state().updateHwStatus({{QStringLiteral("camera"), false}, {QStringLiteral("mount"), false}});
    // The right ascension and declination reuse edge values of the readout tables, now through the
    // whole path: the hours round up and wrap to 00h, and the minus of -0.5 survives. Status 5 has
    // no word and the last argument marks a simulated mount.
    state().updateMountStatus(23.99999, -0.5, 5, 50, 21.34, true);
    EXPECT_TRUE(dashboard->mountValid());
    DashboardRows rows = dashboard->rows();
    EXPECT_EQ(rows.mount[0].text, "Offline");
    EXPECT_EQ(rows.mount[0].role, DashRole::alarm);
    EXPECT_EQ(rows.mount[1].role, DashRole::warning) << "a battery of exactly 50 % is amber";
    EXPECT_EQ(rows.mount[2].text, "21.3°");
    EXPECT_EQ(rows.mount[3].text, "00h 00m");
    EXPECT_EQ(rows.mount[4].text, "-00° 30′");

    state().updateHwStatus({{QStringLiteral("camera"), false}, {QStringLiteral("mount"), true}});
    rows = dashboard->rows();
    EXPECT_EQ(rows.mount[0].text, "Unknown");
    EXPECT_EQ(rows.mount[0].secondLine, "simulation");
    // Advancing by exactly kFreshMs is enough to make the values stale, so the limit is exclusive
    // here as well.
    clock.advance(MountDashboard::kFreshMs);
    EXPECT_EQ(dashboard->rows().mount[1].text, "--") << "mount values older than 10 s are not shown";
}

TEST_F(MountDashboardTest, NetworkHistoriesTakeOnlyReadingsWithBothRatesAndKeepTwenty) {
    connectAsMaster();
    openDashboard();
    // The reading has a receive rate but no send rate. Neither history may take it, since the two
    // are kept in step sample by sample. Memory use 0 of 4096 is a real 0%, unlike the total of 0
    // further down, which has no percentage.
    state().updatePiStatus(5.1, 100, std::nullopt, 4096, 0, 48, 60, 0x50000);
    EXPECT_TRUE(dashboard->rxHistory().isEmpty());
    DashboardRows rows = dashboard->rows();
    EXPECT_EQ(rows.cpu[0].role, DashRole::warning) << "a load of exactly 60 % is amber";
    EXPECT_EQ(rows.cpu[1].text, "0%");
    EXPECT_EQ(rows.cpu[4].text, "5.10 V");
    EXPECT_EQ(rows.cpu[4].secondLine, "Low V earlier");
    // Receive rates run from 1000 to 1024. With twenty kept, the first five drop out and the
    // oldest left is 1005; the send history ends on 2000 + 24.
    for (int i = 0; i < 25; ++i) {
        clock.advance(1000);
        state().updatePiStatus(5.1, 1000 + i, 2000 + i, 0, 0, 48, 10, 0);
    }
    ASSERT_EQ(dashboard->rxHistory().size(), MountDashboard::kHistoryLength);
    EXPECT_EQ(dashboard->rxHistory().first(), 1005);
    EXPECT_EQ(dashboard->txHistory().last(), 2024);
    rows = dashboard->rows();
    EXPECT_EQ(rows.cpu[1].text, "--") << "memory total 0";
    EXPECT_EQ(rows.cpu[0].text, "10%");
}

TEST_F(MountDashboardTest, AChosenGainShowsAtOnceAndIsReadBackWhenTheCameraDoesNotAnswer) {
    // The first read gives gain 20 and the later one 30, both different from the chosen 42. A gain
    // of 30 at the end can therefore come from the read-back alone, not from an undo to the old
    // value.
    vantrel.setReply(code(C::GET_SKY_CAM_CTRLS), [](const QByteArray&) { return dashCtrlsBytes(1, 20, 110, 700); });
    connectAsMaster();
    openDashboard();
    ASSERT_TRUE(drive([&] { return dashboard->camCtrls().has_value(); }));
    EXPECT_TRUE(dashboard->camCanEdit());
    EXPECT_EQ(dashboard->rows().cam[1].text, "20");

    dashboard->openCamPicker(CamField::gain);
    ASSERT_EQ(dashboard->openCamField(), CamField::gain);
    dashboard->applyCamValue(CamField::gain, 42);
    EXPECT_FALSE(dashboard->openCamField()) << "the picker closes";
    EXPECT_EQ(dashboard->camCtrls()->gain, 42) << "shown before the camera answers";
    EXPECT_TRUE(dashboard->camApplying());
    dashboard->applyCamValue(CamField::gain, 50);
    EXPECT_EQ(dashboard->camCtrls()->gain, 42) << "a second value while one is applied is ignored";

    // The camera takes nothing and reports its real controls when they are read back.
    vantrel.setReply(code(C::GET_SKY_CAM_CTRLS), [](const QByteArray&) { return dashCtrlsBytes(1, 30, 110, 700); });
    ASSERT_TRUE(drive([&] { return !dashboard->camApplying(); }, 6000));
    ASSERT_TRUE(drive([&] { return dashboard->camCtrls() && dashboard->camCtrls()->gain == 30; }));
    // A single payload proves that the ignored 50 was not sent later. Its last two bytes are 42 as
    // a big-endian 16-bit number, 0x002a.
    EXPECT_EQ(payloadsOf(C::SET_SKY_CAM_CTRL), QList<QByteArray>{QByteArray::fromHex("01002a")});
    EXPECT_GE(sent(C::GET_SKY_CAM_CTRLS), 2);
}

TEST_F(MountDashboardTest, TheCameraAnswerReplacesTheOptimisticValue) {
    // The camera starts in mode 3, which is automatic, so the exposure picker must stay shut until
    // the change to mode 1 has been answered.
    vantrel.setReply(code(C::GET_SKY_CAM_CTRLS), [](const QByteArray&) { return dashCtrlsBytes(3, 20, 110, 700); });
    // The answer to a change is one leading byte followed by the same eight bytes as a read, and
    // the dashboard takes its controls from there.
    vantrel.setReply(code(C::SET_SKY_CAM_CTRL),
                     [](const QByteArray&) { return QByteArray(1, '\x01') + dashCtrlsBytes(1, 20, 110, 700); });
    connectAsMaster();
    openDashboard();
    ASSERT_TRUE(drive([&] { return dashboard->camCtrls().has_value(); }));
    dashboard->openCamPicker(CamField::exp);
    EXPECT_FALSE(dashboard->openCamField()) << "exposure is not editable in automatic mode";
    EXPECT_EQ(dashboard->rows().cam[3].opacity, 0.35);
    dashboard->openCamPicker(CamField::autoMode);
    dashboard->applyCamValue(CamField::autoMode, 1);
    ASSERT_TRUE(drive([&] { return !dashboard->camApplying(); }));
    EXPECT_EQ(dashboard->camCtrls()->mode, 1);
    dashboard->openCamPicker(CamField::exp);
    EXPECT_EQ(dashboard->openCamField(), CamField::exp) << "editable once manual mode is shown";
    // The camera reports 700, which is no entry of the exposure list, so the picker starts on the
    // nearest entry, 625.
    EXPECT_EQ(CamValueList::nearestIndex(CamValueList::exposureValues(), dashboard->camCurrentValue(CamField::exp)),
              CamValueList::exposureValues().indexOf(625));
}

TEST_F(MountDashboardTest, AViewerSeesDimmedCameraValuesAndCannotOpenThePicker) {
    vantrel.setReply(code(C::GET_SKY_CAM_CTRLS), [](const QByteArray&) { return dashCtrlsBytes(1, 20, 110, 700); });
    connectAsMaster();
    openDashboard();
    ASSERT_TRUE(drive([&] { return dashboard->camCtrls().has_value(); }));
    dashboard->openCamPicker(CamField::gamma);
    ASSERT_TRUE(dashboard->openCamField());
    // Losing the master role closes an open picker and dims the tiles to 0.55. The exposure tile
    // goes down to 0.35 although mode 1 is manual, because a viewer cannot edit it either.
    state().updateMasterClientStatus(false);
    EXPECT_FALSE(dashboard->openCamField()) << "losing control closes the picker";
    const DashboardRows rows = dashboard->rows();
    EXPECT_EQ(rows.cam[0].opacity, 0.55);
    EXPECT_EQ(rows.cam[2].opacity, 0.55);
    EXPECT_EQ(rows.cam[3].opacity, 0.35);
    dashboard->openCamPicker(CamField::gain);
    EXPECT_FALSE(dashboard->openCamField());

    // The controls belong to the connection; when it ends they are dropped, and the tiles return
    // to dashes instead of showing old values.
    state().updateServerConnection(false);
    EXPECT_FALSE(dashboard->camCtrls()) << "forgotten with the connection";
    EXPECT_EQ(dashboard->rows().cam[1].text, "--");
}

} // namespace
