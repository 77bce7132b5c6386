// Offscreen renders of the dashboard, the weather overlay on each base and with a forecast list,
// the compass and the level (saved under test-output/dashboard), with the checks that show faults.

#include "support/role_link_fixture.h"

#include "dashboard/cam_value_list.h"
#include "pages/compass_screen.h"
#include "pane/mount_view.h"
#include "pane/radar_display_overlay.h"
#include "platform/byte_codec.h"
#include "support/fake_camera_preview.h"
#include "support/fake_motion_sensors.h"
#include "support/log_lines.h"
#include "support/lying_pictures.h"
#include "support/widget_shots.h"
#include "widgets/navigation_stack.h"

#include <QApplication>
#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <cmath>
#include <stdexcept>

namespace {

// QBuffer writes straight into the byte array, so the picture never touches the disk. A format Qt
// has no writer for leaves the array empty.
QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage pattern(QSize size, QColor a, QColor b) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(a);
    QPainter p(&image);
    p.setPen(QPen(b, 6));
    // Stripes run down to the right at 45 degrees. Starting at minus the height covers the lower
    // left corner too: for 320x240 the lines start at x = -240, -200 and so on up to 280, fourteen
    // in all.
    for (int x = -size.height(); x < size.width(); x += 40)
        p.drawLine(x, 0, x + size.height(), size.height());
    return image;
}

class DashboardViewsTest : public RoleLinkFixture {
protected:
    void SetUp() override {
        RoleLinkFixture::SetUp();
        AppLifecycle::resetForTests();
    }
    // Dereferences the fixture's client without a check, so it may be called only while that
    // client exists.
    VantrelState& state() const { return *client->state(); }
    // Writes readings straight into the client's state rather than scripting them as device
    // replies, so they are in place as soon as the call returns.
    void fillDevice() {
        state().updateHwStatus({{QStringLiteral("camera"), true}, {QStringLiteral("mount"), true}});
        state().updateWeather(DateTime::nowUtc(), 0.4, 8.6, 83, 12, 34, 20, 55, 80);
        state().updatePiStatus(5.08, 180'000, 24'000, 3900, 1700, 61.5, 42, 0x50000);
        state().updateMountStatus(5.5125, -20.25, 1, 76, 14.2, true);
    }
};

TEST_F(DashboardViewsTest, TheDashboardShowsItsRowsAndTheCameraPicker) {
    // Eight bytes, big-endian: two single bytes, then 35, 110 and 700 as 16-bit values. The 110 is
    // the gamma that the picker check at the end of this test looks for. The reply is scripted
    // before connecting so that it is ready whenever the request comes.
    vantrel.setReply(code(C::GET_SKY_CAM_CTRLS), [](const QByteArray&) -> std::optional<QByteArray> {
        ByteWriter w(Endian::Big);
        w.u8(1).u8(0).u16(35).u16(110).u16(700);
        return w.take();
    });
    connectAsMaster();
    // Declared before the view because the callback holds a reference to it: locals are destroyed
    // in reverse order, so the list outlives the view.
    QList<RadarWeatherDetail> picked;
    MountView view(RadarWeatherDetail::none, [&](RadarWeatherDetail d) { picked << d; });
    view.resize(396, MountView::kHeight);
    view.show();
    fillDevice();
    // Six readings at six different clock times. The second argument climbs from 150,000 to
    // 250,000, while the third cycles through 20,000, 29,000 and 38,000.
    for (int i = 0; i < 6; ++i) {
        clock.advance(1000);
        state().updatePiStatus(5.08, 150'000 + 20'000 * i, 20'000 + 9'000 * (i % 3), 3900, 1700, 61.5, 42, 0x50000);
    }
    // The same mount values as in fillDevice, sent again because the loop has moved the clock on
    // by 6 x 1000 since then.
    state().updateMountStatus(5.5125, -20.25, 1, 76, 14.2, true);
    // The camera values arrive over the link, not through fillDevice, so the test has to wait for
    // them before it can use the camera row.
    ASSERT_TRUE(drive([&] { return view.dashboard().camCtrls().has_value(); }));
    QApplication::processEvents();
    // An ASSERT, as the code below indexes rows 0 to 3 directly.
    ASSERT_EQ(view.rows().size(), 4);
    // Each word once: no tile repeats the caption of its row ("CPU CPU", "MOUNT MOUNT").
    const char* const captions[] = {"WX", "CPU", "MOUNT", "CAM"};
    // The captions array must keep the order of the rows on the page, since the row index picks
    // the caption to compare with.
    for (int row = 0; row < 4; ++row)
        for (const DashTileView* tile : view.rows()[row]->tileViews())
            EXPECT_NE(tile->tile().label, QString::fromLatin1(captions[row])) << "row " << row;
    // Looks the caption up by object name, so the loop above cannot pass merely because the
    // captions have gone.
    EXPECT_TRUE(view.findChild<QWidget*>(QStringLiteral("CPU"))) << "the row captions stand";
    const QList<DashTileView*> wx = view.rows()[0]->tileViews();
    ASSERT_EQ(wx.size(), 6);
    // Four tiles fit the visible width once 18 pixels of spacing are taken off: a viewport of 378
    // gives (378 - 18) / 4 = 90 each. The tolerance of 1 allows for rounding to whole pixels. With
    // six tiles, two are left over on the right.
    EXPECT_NEAR(wx[0]->width(), (view.rows()[0]->viewport()->width() - 18) / 4.0, 1);
    EXPECT_TRUE(view.rows()[0]->moreRight()) << "two weather tiles are hidden on the right";
    EXPECT_FALSE(view.rows()[0]->moreLeft());
    saveShot(QStringLiteral("dashboard"), &view, QStringLiteral("dashboard"));

    QTest::mouseClick(wx[1], Qt::LeftButton);
    // Comparing the whole list also catches a click that is reported twice, not just one that
    // reports the wrong detail.
    EXPECT_EQ(picked, QList<RadarWeatherDetail>{RadarWeatherDetail::rain});

    view.rows()[0]->horizontalScrollBar()->setValue(view.rows()[0]->horizontalScrollBar()->maximum());
    EXPECT_FALSE(view.rows()[0]->moreRight()) << "scrolled to the right end";
    EXPECT_TRUE(view.rows()[0]->moreLeft());

    // The camera row is the last one, so the body is scrolled to its end, and the events are
    // processed, before the shot and the click on a tile there.
    view.body()->verticalScrollBar()->setValue(view.body()->verticalScrollBar()->maximum());
    QApplication::processEvents();
    saveShot(QStringLiteral("dashboard"), &view, QStringLiteral("dashboard_cam_row"));
    QTest::mouseClick(view.rows()[3]->tileViews()[2], Qt::LeftButton);
    ASSERT_TRUE(view.picker());
    auto* list = view.picker()->findChild<CamValueListView*>();
    ASSERT_TRUE(list);
    // The list reports its selection as an index, not as a gamma value, hence the lookup. indexOf
    // would give -1 if 110 were not among the offered values.
    EXPECT_EQ(list->selected(), CamValueList::gammaValues().indexOf(110));
    saveShot(QStringLiteral("dashboard"), &view, QStringLiteral("dashboard_gamma_picker"));
}

TEST_F(DashboardViewsTest, OfflineDashboardAndNoClient) {
    // Nothing has called connectAsMaster here, so the client exists but has no device. The empty
    // callback is enough because no tile is clicked.
    MountView offline(RadarWeatherDetail::none, {});
    offline.resize(396, MountView::kHeight);
    offline.show();
    QApplication::processEvents();
    // Row 2 is the mount row, whose first tile carries the offline text.
    EXPECT_EQ(offline.rows()[2]->tileViews()[0]->tile().text, "Offline");
    saveShot(QStringLiteral("dashboard"), &offline, QStringLiteral("dashboard_offline"));

    // Must come after the offline half, which needs the client. The second view is built only now,
    // so it starts without one and hides its whole body.
    VantrelClient::resetInstanceForTests();
    MountView none(RadarWeatherDetail::none, {});
    none.resize(396, MountView::kHeight);
    none.show();
    QApplication::processEvents();
    EXPECT_FALSE(none.body()->isVisible());
    saveShot(QStringLiteral("dashboard"), &none, QStringLiteral("dashboard_not_connected"));
}

class RadarViewTest : public DashboardViewsTest {
protected:
    // Scripts the four account server replies the overlay draws from: clouds, radar, map and
    // weather. Call it before an overlay is created, or its requests may find no reply.
    void scriptImages() {
        const QByteArray cloud = encoded(pattern(QSize(320, 240), QColor(20, 30, 50), QColor(160, 170, 190)), "PNG");
        // Layout of the cloud loop: the four bytes RVQP, a count byte, then for each frame a
        // 64-bit time, a 32-bit length and the PNG itself. The two frames are 600 seconds apart,
        // and the body is 5 + 2 x (12 + PNG size) bytes long. The count must match the number of
        // loop passes below.
        ByteWriter loop(Endian::Big);
        loop.bytes(QByteArray("RVQP")).u8(2);
        for (int i = 0; i < 2; ++i)
            loop.i64(1'700'000'000 + 600 * i).u32(quint32(cloud.size())).bytes(cloud);
        FakeReply clouds;
        clouds.body = loop.take();
        accounts.scriptReply("GET", "/v1/clouds", clouds);
        QImage rain(320, 240, QImage::Format_ARGB32);
        rain.fill(Qt::transparent);
        // The painter is a temporary that ends with this statement, so the image is finished
        // before it is encoded below. Only this 60x40 box has colour; the rest stays transparent
        // and lets the base show through.
        QPainter(&rain).fillRect(QRect(140, 100, 60, 40), QColor(40, 120, 255, 180));
        FakeReply radar;
        radar.body = encoded(rain, "PNG");
        // The picture's time travels in a header, not in the body. It lies 300 seconds after the
        // second cloud frame.
        radar.headers = {{"x-radar-time", "1700000900"}};
        accounts.scriptReply("GET", "/v1/radar", radar);
        FakeReply map;
        map.body = encoded(pattern(QSize(400, 300), QColor(30, 60, 30), QColor(90, 120, 70)), "PNG");
        accounts.scriptReply("GET", "/v1/map", map);
        QJsonArray hours;
        // Twelve entries one hour apart, the first at the fetch time. Each value changes from hour
        // to hour so the lists have something to show: the temperature runs from -3 to 15.7 and
        // crosses zero between the second and third hour, and the precipitation rises from 0 to
        // 3.3.
        for (int i = 0; i < 12; ++i)
            hours.append(QJsonObject{{"t", 1'700'000'000 + 3600 * i},
                                     {"temp", -3 + 1.7 * i},
                                     {"humidity", 60 + 3 * i},
                                     {"wind", 4 + 3 * i},
                                     {"gust", 10 + 4 * i},
                                     {"precip", 0.3 * i},
                                     {"low", 10 * i},
                                     {"mid", 5 * i},
                                     {"high", 80 - 5 * i}});
        FakeReply weather;
        weather.body = QJsonDocument(QJsonObject{{"hours", hours}, {"fetched_at", 1'700'000'000}}).toJson();
        accounts.scriptReply("GET", "/v1/weather", weather);
    }
    // repaint() paints at once, so each pass asks about pending decodes only after a paint has
    // seen the current model. The result is false if the wait runs out, so callers should assert
    // it.
    bool decoded(RadarDisplayOverlay& view) {
        return testing_support::waitUntil([&] {
            view.repaint();
            return !view.decodePending();
        });
    }
};

TEST_F(RadarViewTest, TheOverlayOnEachBaseAndAsForecastLists) {
    signUp("ann");
    scriptImages();
    const QByteArray sky = encoded(pattern(QSize(640, 480), QColor(5, 5, 20), QColor(200, 200, 210)), "JPG");
    vantrel.setReply(code(C::GET_SKY_CAM_FRAME), [sky](const QByteArray&) { return sky; });
    connectAsMaster();
    RadarDisplayOverlay view(48.1, 11.5, RadarWeatherDetail::none, appRadarOverlaySources());
    view.resize(396, 297);
    view.show();
    // Loading and decoding are separate stages: the model first has to finish fetching, and only
    // then does it make sense to wait for the pictures to be decoded.
    ASSERT_TRUE(drive([&] { return !view.model().loading(); }));
    ASSERT_TRUE(decoded(view));
    EXPECT_FALSE(view.shownLayer(QStringLiteral("himawari")).isNull());
    EXPECT_FALSE(view.shownLayer(QStringLiteral("hourlyrain")).isNull());
    saveShot(QStringLiteral("dashboard"), &view, QStringLiteral("radar_himawari"));

    // Clicks on the map step through the bases: this one, near the lower left corner, goes from
    // himawari to viirs. The later click gives no position, so QTest places it at the widget's
    // centre, and it goes on to the sky camera.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(30, 250));
    ASSERT_EQ(view.model().base(), RadarBase::viirs);
    ASSERT_TRUE(decoded(view));
    EXPECT_FALSE(view.shownLayer(QStringLiteral("viirs")).isNull());
    saveShot(QStringLiteral("dashboard"), &view, QStringLiteral("radar_viirs"));

    QTest::mouseClick(&view, Qt::LeftButton);
    ASSERT_EQ(view.model().base(), RadarBase::skyCam);
    ASSERT_TRUE(drive([&] { return view.model().skyImage().has_value(); }));
    ASSERT_TRUE(decoded(view));
    // Held reduced to the box it covers, decoded again when the box grows, never past the frame.
    EXPECT_EQ(view.shownLayer(QStringLiteral("skycam")).size(), QSize(396, 297));
    saveShot(QStringLiteral("dashboard"), &view, QStringLiteral("radar_skycam"));
    // Larger than the frame in both directions, so the expected layer is the full 640x480 and not
    // 1000x750.
    view.resize(1000, 750);
    ASSERT_TRUE(drive([&] {
        view.repaint();
        // The size is part of the condition because "nothing pending" alone could already hold
        // before the larger decode has begun.
        return view.shownLayer(QStringLiteral("skycam")).size() == QSize(640, 480) && !view.decodePending();
    }));
    view.resize(396, 297);

    const RadarWeatherDetail details[] = {RadarWeatherDetail::clouds, RadarWeatherDetail::rain,
                                          RadarWeatherDetail::temp,   RadarWeatherDetail::humidity,
                                          RadarWeatherDetail::wind,   RadarWeatherDetail::gust};
    for (RadarWeatherDetail detail : details) {
        // The position stays the same, so only the chosen detail changes between the shots.
        view.setInputs(48.1, 11.5, detail);
        QApplication::processEvents();
        saveShot(QStringLiteral("dashboard"), &view, QStringLiteral("radar_") + radarWeatherDetailName(detail));
    }
}

// The sky camera's frames come from the device: one whose header lies is refused with its line
// and the frame before it stays on the map.
TEST_F(RadarViewTest, ASkyCamFrameWhoseHeaderLiesIsRefusedAndThePreviousFrameStays) {
    signUp("ann");
    scriptImages();
    QByteArray frame = encoded(pattern(QSize(640, 480), QColor(5, 5, 20), QColor(200, 200, 210)), "JPG");
    // Captured by reference, unlike in the test above: assigning to frame later changes what the
    // device answers from then on.
    vantrel.setReply(code(C::GET_SKY_CAM_FRAME), [&frame](const QByteArray&) { return frame; });
    connectAsMaster();
    RadarDisplayOverlay view(48.1, 11.5, RadarWeatherDetail::none, appRadarOverlaySources());
    view.resize(396, 297);
    view.show();
    ASSERT_TRUE(drive([&] { return !view.model().loading(); }));
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(30, 250));
    QTest::mouseClick(&view, Qt::LeftButton);
    ASSERT_EQ(view.model().base(), RadarBase::skyCam);
    ASSERT_TRUE(drive([&] { return view.model().skyImage().has_value(); }));
    ASSERT_TRUE(decoded(view));
    // QImage shares its data between copies, so this copy keeps the cache key of the layer on
    // show. A picture decoded anew gets a different key even if its pixels are equal, which lets
    // the loop below prove that the old frame itself stayed.
    const QImage shown = view.shownLayer(QStringLiteral("skycam"));
    ASSERT_EQ(shown.size(), QSize(396, 297));

    const QString refused = QStringLiteral("Weather layer: picture refused: ");
    for (const lying_pictures::Lie& lie : lying_pictures::lies()) {
        if (!lie.bytes.startsWith("\xFF\xD8")) continue; // the device passes on JPEG frames alone
        // Counted before the frame is swapped, so the refusal it causes cannot slip into the
        // starting count.
        const int before = loggedTimesWithPrefix(refused);
        frame = lie.bytes;
        ASSERT_TRUE(drive([&] {
            view.repaint();
            return loggedTimesWithPrefix(refused) == before + 1 && !view.decodePending();
        })) << lie.name;
        EXPECT_EQ(view.shownLayer(QStringLiteral("skycam")).cacheKey(), shown.cacheKey()) << lie.name;
    }
}

// The rain layer comes from the account server: a picture of it whose header lies is refused with
// its line and the map is drawn without it.
TEST_F(RadarViewTest, ARainLayerWhoseHeaderLiesIsRefusedAndLeftOffTheMap) {
    signUp("ann");
    scriptImages();
    connectAsMaster();
    const QString refused = QStringLiteral("Weather layer: picture refused: ");
    for (const lying_pictures::Lie& lie : lying_pictures::lies()) {
        FakeReply radar;
        radar.body = lie.bytes;
        radar.headers = {{"x-radar-time", "1700000900"}};
        // Scripted before this round's view is built, so the new view fetches this picture. Here
        // every lie is tried, not only the JPEG ones.
        accounts.scriptReply("GET", "/v1/radar", radar);
        const int before = loggedTimesWithPrefix(refused);
        RadarDisplayOverlay view(48.1, 11.5, RadarWeatherDetail::none, appRadarOverlaySources());
        view.resize(396, 297);
        view.show();
        ASSERT_TRUE(drive([&] { return !view.model().loading(); })) << lie.name;
        ASSERT_TRUE(decoded(view)) << lie.name;
        EXPECT_TRUE(drive([&] { return loggedTimesWithPrefix(refused) == before + 1; })) << lie.name;
        // The log still holds the lines of earlier rounds, so the last one is the line that
        // belongs to this lie.
        EXPECT_TRUE(loggedLines(refused).last().contains(QLatin1String(lie.why))) << lie.name;
        EXPECT_TRUE(view.shownLayer(QStringLiteral("hourlyrain")).isNull()) << lie.name;
        EXPECT_FALSE(view.shownLayer(QStringLiteral("himawari")).isNull()) << lie.name << ": the rest of the map stays";
    }
}

// No declination service answers: the page names the heading magnetic instead of true.
TEST(PhonePagesViewTest, WithoutADeclinationTheCompassSaysItsHeadingIsMagnetic) {
    ManualClock clock;
    clock.install();
    auto sensors = std::make_shared<FakeMotionSensors>();
    // A magnetometer sample alone is enough for a heading here; no accelerometer sample is given.
    sensors->magnetometerSamples = {{-12, 25, -30}};
    CompassScreen compass(48.1374, 11.5755, 520, sensors, std::make_shared<FakeCameraPreview>(),
                          [](DateTime, double, double, double) -> QCoro::Task<double> {
                              throw std::runtime_error("not implemented");
                              // Never reached, but it makes the lambda a coroutine. The exception
                              // is then held in the task and thrown at whoever awaits it, instead
                              // of escaping from the call itself.
                              co_return 0.0;
                          });
    compass.resize(400, 760);
    compass.show();
    // The manual clock is moved by hand, and settle() then lets the work this sets off finish
    // before the title is read.
    clock.advance(400);
    testing_support::settle();
    EXPECT_EQ(compass.bearingTitle(), "MAGNETIC (NO DECLINATION)");
    saveShot(QStringLiteral("dashboard"), &compass, QStringLiteral("compass_magnetic"));
}

TEST(PhonePagesViewTest, CompassAndLevelRender) {
    ManualClock clock;
    clock.install();
    auto sensors = std::make_shared<FakeMotionSensors>();
    sensors->magnetometerSamples = {{-12, 25, -30}};
    sensors->accelerometerSamples = {{0.3, 0.2, 9.8}};
    auto camera = std::make_shared<FakeCameraPreview>();
    // Set before the screen is built, so the screen finds a back camera when it starts; the torch
    // button check below depends on it.
    camera->camera = FakeCameraPreview::backCamera();
    CompassScreen compass(48.1374, 11.5755, 520, sensors, camera,
                          [](DateTime, double, double, double) -> QCoro::Task<double> { co_return 3.4; });
    compass.resize(400, 760);
    compass.show();
    clock.advance(400);
    testing_support::settle();
    ASSERT_TRUE(compass.model().cameraReady());
    EXPECT_EQ(compass.bearingTitle(), "TRUE MAG");
    EXPECT_TRUE(compass.torchButton()->isVisible());
    EXPECT_FALSE(compass.dismissButton()->isVisible());
    saveShot(QStringLiteral("dashboard"), &compass, QStringLiteral("compass"));
    // Calls the model's check directly with readings far apart, which raises the warning without
    // having to stage it through the sensors. The dismiss button is visible only while the warning
    // stands.
    compass.model().checkCompassErrors(95, 10);
    QApplication::processEvents();
    EXPECT_TRUE(compass.dismissButton()->isVisible());
    saveShot(QStringLiteral("dashboard"), &compass, QStringLiteral("compass_warning"));
    compass.dismissButton()->click();
    EXPECT_FALSE(compass.model().warningShown());

    auto level = std::make_shared<FakeMotionSensors>();
    // Gravity tilted by 0.8 radians: x is about 7.04 and z about 6.83, and the arc tangent of
    // their ratio gives 0.8 back. The small y of 0.3 hardly alters that, so the check for more
    // than 0.7 leaves a margin.
    level->accelerometerSamples = {{9.81 * std::sin(0.8), 0.3, 9.81 * std::cos(0.8)}};
    LevelScreen page(48.1374, 520, level);
    page.resize(360, 640);
    page.show();
    clock.advance(1000);
    QApplication::processEvents();
    EXPECT_GT(page.model().pitch(), 0.7);
    saveShot(QStringLiteral("dashboard"), &page, QStringLiteral("level"));
}

} // namespace

namespace {

TEST(PhonePagesViewTest, ThePagesOpenOnTheNavigationStackWithThePlatformsSensorsAndCamera) {
    // Constructing the stack makes it the current instance, which the next line confirms. It has
    // to exist before the open functions run, as they are given no stack and put their pages on
    // this one.
    NavigationStack stack;
    ASSERT_EQ(NavigationStack::instance(), &stack);
    CompassScreen* compass = openCompassScreen(48.1, 11.6, 520);
    ASSERT_TRUE(compass);
    EXPECT_EQ(stack.top(), compass);
    EXPECT_FALSE(compass->model().cameraReady()) << "no camera on this machine";
    LevelScreen* level = openLevelScreen(48.1, 520);
    ASSERT_TRUE(level);
    // The level page opens on top of the compass page, which was not closed first.
    EXPECT_EQ(stack.top(), level);
    // The test feeds no samples and moves no clock, so the pitch is still exactly its starting
    // value.
    EXPECT_EQ(level->model().pitch(), 0);
}

} // namespace
