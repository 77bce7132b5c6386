// The weather overlay's data: the cloud-loop container and the forecast answer as tables, and its
// loading through the real account client against the fake account server and the sky camera
// through the real device client against the fake telescope, all on loopback and the manual clock.

#include "support/log_lines.h"
#include "support/role_link_fixture.h"

#include "dashboard/radar_overlay_layout.h"
#include "dashboard/radar_overlay_model.h"
#include "device/vantrel_sky_camera.h"
#include "platform/byte_codec.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <limits>

namespace {

// The eight signature bytes come first, and the rest is filler, as these tests look at the
// signature and the size but do not decode a picture. A length below 8 still gives eight bytes.
QByteArray pngBytes(int length, char fill = 'x') {
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    return png + QByteArray(std::max(0, length - 8), fill);
}

struct LoopRecord {
    qint64 seconds;
    QByteArray image;
    // Overrides the length written in front of the image, so that a record can claim a size its
    // image does not have.
    std::optional<quint32> declaredLength = std::nullopt;
};

// Writes the big-endian loop container: a four-byte mark, a count byte, then for each record eight
// bytes of time, four of length and the image. The count is a separate argument so that it can
// disagree with the records.
QByteArray loopBytes(quint8 count, const QList<LoopRecord>& records) {
    ByteWriter w(Endian::Big);
    w.bytes(QByteArray("RVQP")).u8(count);
    for (const LoopRecord& r : records)
        w.i64(r.seconds).u32(r.declaredLength.value_or(quint32(r.image.size()))).bytes(r.image);
    return w.take();
}

QList<qint64> secondsOf(const QList<HimawariFrame>& frames) {
    QList<qint64> seconds;
    for (const HimawariFrame& f : frames)
        seconds << f.time.microsecondsSinceEpoch() / 1'000'000;
    return seconds;
}

TEST(RadarOverlayParsing, CloudLoopContainerKeepsWhatReadsCleanly) {
    const DateTime received = DateTime::fromMillisecondsSinceEpoch(1'700'000'000'000, false);
    // Sixteen bytes long, so it is not turned away for being too short and fails on its signature
    // alone.
    const QByteArray notPng = QByteArray("GIF89a") + QByteArray(10, 'g');
    // An empty list means that nothing usable was found, while no list means that the whole body
    // is refused. An image that is not a PNG costs its own frame alone, because its length still
    // leads to the next record. A length of 7 ends the reading, so the sound record at 300 is lost
    // too, but the frame already read at 100 is kept.
    const struct {
        const char* what;
        std::optional<QByteArray> body;
        QMap<QString, QString> headers;
        std::optional<QList<qint64>> seconds; // none: the whole body fails
    } rows[] = {
        {"no body", std::nullopt, {}, QList<qint64>{}},
        {"empty body", QByteArray(), {}, QList<qint64>{}},
        {"second image not a PNG",
         loopBytes(3, {{100, pngBytes(20)}, {200, notPng}, {300, pngBytes(30)}}),
         {},
         QList<qint64>{100, 300}},
        {"count says 4, two records",
         loopBytes(4, {{100, pngBytes(20)}, {200, pngBytes(20)}}),
         {},
         QList<qint64>{100, 200}},
        {"length 7 ends reading",
         loopBytes(3, {{100, pngBytes(20)}, {200, pngBytes(7), 7u}, {300, pngBytes(20)}}),
         {},
         QList<qint64>{100}},
        {"image past the end", loopBytes(1, {{100, pngBytes(20), 400u}}), {}, QList<qint64>{}},
        {"time beyond the calendar", loopBytes(1, {{9'000'000'000'000'000, pngBytes(20)}}), {}, std::nullopt},
        {"plain PNG with its header",
         pngBytes(40),
         {{QStringLiteral("x-cloud-time"), QStringLiteral("1234")}},
         QList<qint64>{1234}},
        {"plain PNG stamped on receipt", pngBytes(40), {}, QList<qint64>{1'700'000'000}},
        {"anything else", QByteArray("hello world"), {}, QList<qint64>{}},
    };
    for (const auto& row : rows) {
        const auto frames = RadarOverlayModel::parseHimawariLoop(row.body, row.headers, received);
        // Both sides must agree on whether there is a list before the lists are compared, since
        // the comparison dereferences both.
        ASSERT_EQ(frames.has_value(), row.seconds.has_value()) << row.what;
        if (frames) {
            EXPECT_EQ(secondsOf(*frames), *row.seconds) << row.what;
        }
    }
}

TEST(RadarOverlayParsing, MergeOrdersByTimeAndANewFrameReplacesTheOldOne) {
    auto frame = [](qint64 s, int length) {
        return HimawariFrame{pngBytes(length), DateTime::fromMillisecondsSinceEpoch(s * 1000, false)};
    };
    const QList<HimawariFrame> old{frame(300, 10), frame(100, 10)};
    // The old frames are out of order on purpose. The time 300 is on both sides with lengths 10
    // and 14; the merged list must hold it once, with the newer 14 bytes.
    const QList<HimawariFrame> merged = RadarOverlayModel::mergeHimawariFrames(old, {frame(200, 12), frame(300, 14)});
    EXPECT_EQ(secondsOf(merged), (QList<qint64>{100, 200, 300}));
    EXPECT_EQ(merged.last().png.size(), 14);
    EXPECT_TRUE(RadarOverlayModel::sameHimawariFrames(merged, {frame(100, 10), frame(200, 12), frame(300, 14)}));
    // The times are equal and one image is a byte longer, so comparing the times alone would not
    // be enough.
    EXPECT_FALSE(RadarOverlayModel::sameHimawariFrames(merged, {frame(100, 10), frame(200, 12), frame(300, 15)}));
}

TEST(RadarOverlayParsing, ForecastHours) {
    QJsonArray twenty;
    for (int i = 0; i < 20; ++i)
        twenty.append(QJsonObject{{"t", 1'700'000'000 + 3600 * i}, {"temp", i}});
    // Twenty hours are cut to the first twelve, with temperatures 0 to 11.
    const auto capped = RadarOverlayModel::parseHours(twenty);
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->size(), 12);
    EXPECT_EQ(capped->last().temp, 11);

    // A time of 0, an entry that is not an object and an hour without a time are dropped one by
    // one, and the fourth entry remains.
    const QJsonArray mixed{QJsonObject{{"t", 0}, {"temp", 1}}, 5, QJsonObject{{"temp", 2}},
                           QJsonObject{{"t", 1'700'000'000}, {"temp", 3}, {"gust", QJsonValue::Null}}};
    const auto parsed = RadarOverlayModel::parseHours(mixed);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 1);
    EXPECT_EQ(parsed->first().temp, 3);
    EXPECT_EQ(parsed->first().gust, 0) << "a missing gust reads 0";
    EXPECT_FALSE(RadarOverlayModel::parseHours(QJsonArray{QJsonObject{{"t", 1'700'000'000}, {"temp", "warm"}}}))
        << "a value of the wrong type fails the whole list";
    // Something that is not an array reads as an empty forecast, in contrast to the failure just
    // above.
    EXPECT_TRUE(RadarOverlayModel::parseHours(QJsonValue(3))->isEmpty());
    // Whole degrees keep a decimal in the query, so 48 is sent as 48.0.
    EXPECT_EQ(RadarOverlayModel::siteQuery(48, -1.5), (QMap<QString, QString>{{"lat", "48.0"}, {"lon", "-1.5"}}));
}

TEST(RadarOverlayParsing, AnHourWithAFigureNoWeatherHasIsDropped) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One bad figure per hour, with values just past the limits such as 100.000001 and -0.000001
    // as well as huge ones. The JSON is built in memory, so infinity and NaN reach the parser,
    // which JSON text could not carry.
    const std::pair<const char*, double> bad[] = {{"temp", 1e300}, {"temp", -inf}, {"humidity", 100.000001},
                                                  {"wind", -0.5},  {"gust", inf},  {"precip", nan},
                                                  {"low", -1e300}, {"mid", 100.5}, {"high", -0.000001}};
    QJsonArray hours;
    for (const auto& [key, value] : bad)
        hours.append(QJsonObject{{"t", 1'700'000'000}, {key, value}});
    // Values exactly on the limits are allowed: humidity 100, cover 0 and a temperature of
    // negative zero. This hour must outlive the nine dropped ones.
    hours.append(QJsonObject{{"t", 1'700'003'600}, {"temp", -0.0}, {"humidity", 100}, {"low", 0}});
    // The log may already hold such lines, so the check at the end counts the increase: one line
    // per dropped hour.
    const qsizetype logged = loggedLines(QStringLiteral("Weather forecast: ")).size();
    const auto parsed = RadarOverlayModel::parseHours(hours);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 1);
    EXPECT_EQ(parsed->first().humidity, 100);
    EXPECT_EQ(loggedLines(QStringLiteral("Weather forecast: ")).size(), logged + qsizetype(std::size(bad)));
}

class RadarOverlayTest : public RoleLinkFixture {
protected:
    // The overlay is destroyed before the fixture's servers and clock go, as its timers and open
    // requests depend on them.
    void TearDown() override {
        overlay.reset();
        RoleLinkFixture::TearDown();
    }
    static FakeReply png(int length, FakeHeaders headers = {}) {
        FakeReply reply;
        reply.body = pngBytes(length);
        reply.headers = headers;
        reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/png")));
        return reply;
    }
    static FakeReply json(const QJsonObject& object) {
        FakeReply reply;
        reply.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
        reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        return reply;
    }
    static FakeReply noContent() {
        FakeReply reply;
        reply.status = 204;
        return reply;
    }
    // Builds a forecast of hourly entries starting at a fixed time, with temperatures rising from
    // 10. The number of hours tells the tests which answer has arrived.
    static QJsonObject weather(int hours, qint64 fetchedAt = 1'700'000'000) {
        QJsonArray list;
        for (int i = 0; i < hours; ++i)
            list.append(QJsonObject{{"t", 1'700'000'000 + 3600 * i}, {"temp", 10 + i}});
        return {{"hours", list}, {"fetched_at", double(fetchedAt)}};
    }
    // The site-wide answers: hourly and daily radar, a loop of n frames, the map and the forecast.
    void siteWideAnswers(int frames) {
        // Frames are ten minutes apart and their images differ in size by one byte, so that no two
        // of them look alike.
        QList<LoopRecord> records;
        for (int i = 0; i < frames; ++i)
            records << LoopRecord{1'700'000'000 + 600 * i, pngBytes(20 + i)};
        FakeReply loop;
        loop.body = loopBytes(quint8(frames), records);
        // The one radar reply serves both the hourly and the daily request, which is why both rain
        // images have 30 bytes in the tests.
        accounts.scriptReply("GET", "/v1/radar", png(30, {{"x-radar-time", "1700000900"}}));
        accounts.scriptReply("GET", "/v1/clouds", loop);
        accounts.scriptReply("GET", "/v1/map", png(50));
        accounts.scriptReply("GET", "/v1/weather", json(weather(3)));
    }
    void create(double lat = 48.1, double lon = 11.5) {
        overlay = std::make_unique<RadarOverlayModel>(lat, lon, RadarWeatherDetail::none, appRadarOverlaySources());
        overlay->start();
    }
    // Waits for the load and for the loop. With fewer than six frames the loop stays busy until
    // its follow-up is done, so a test that looks at the time before the follow-up waits for
    // loading() alone.
    bool loaded() {
        return drive([&] { return !overlay->loading() && !overlay->loopBusy(); }, 10000);
    }
    int requests(const QString& path) const { return accounts.count("GET", path); }

    std::unique_ptr<RadarOverlayModel> overlay;
};

TEST_F(RadarOverlayTest, NotSignedInOrNoSiteAsksNothing) {
    create();
    EXPECT_FALSE(overlay->loading());
    EXPECT_EQ(overlay->message(), "Sign in to load radar");
    // Now the account is there, so the message that follows comes from the site: latitude and
    // longitude 0 count as not known.
    signUp("ann");
    overlay.reset();
    create(0, 0);
    EXPECT_EQ(overlay->message(), "Waiting for the observer site");
    EXPECT_EQ(requests("/v1/radar") + requests("/v1/weather"), 0);
}

TEST_F(RadarOverlayTest, ALoadFillsEverySlotAndAShortLoopIsFollowedUpOnce) {
    signUp("ann");
    // One frame short of the six that make a full loop, which is what arms the follow-up.
    siteWideAnswers(5);
    create();
    ASSERT_TRUE(drive([&] { return !overlay->loading(); }));
    EXPECT_FALSE(overlay->message());
    EXPECT_EQ(overlay->frames().size(), 5);
    EXPECT_EQ(overlay->frameIndex(), 4) << "the newest frame first";
    EXPECT_EQ(overlay->mapImage()->size(), 50);
    EXPECT_EQ(overlay->hourlyRain()->size(), 30);
    EXPECT_EQ(overlay->dailyRain()->size(), 30);
    EXPECT_EQ(overlay->radarTime()->microsecondsSinceEpoch(), 1'700'000'900'000'000LL);
    EXPECT_EQ(overlay->hours().size(), 3);
    EXPECT_TRUE(overlay->loopBusy());
    EXPECT_TRUE(overlay->followUpPending());
    EXPECT_TRUE(overlay->animating());
    const QList<FakeAccountRequest> sent = accounts.requests();
    // The hourly and daily radar share a path; exactly one of the requests must carry the pair
    // parameter.
    int paired = 0;
    for (const FakeAccountRequest& r : sent) {
        if (r.path == "/v1/radar" && r.query.contains("pair=viirs")) ++paired;
        if (r.path == "/v1/clouds") {
            EXPECT_TRUE(r.query.contains("loop=1"));
        }
        if (r.path == "/v1/radar" || r.path == "/v1/clouds" || r.path == "/v1/map" || r.path == "/v1/weather") {
            EXPECT_TRUE(r.query.contains("lat=48.1")) << qPrintable(r.path);
            EXPECT_TRUE(r.query.contains("lon=11.5")) << qPrintable(r.path);
        }
    }
    EXPECT_EQ(paired, 1);

    // The follow-up brings the same five frames: nothing changes, the animation goes on.
    clock.advance(RadarOverlayModel::kFollowUpMs);
    ASSERT_TRUE(drive([&] { return !overlay->loopBusy(); }, 5000, 10));
    EXPECT_EQ(requests("/v1/clouds"), 2);
    EXPECT_TRUE(overlay->loopBadge());
    EXPECT_EQ(radarMapLayout(*overlay).badge, "5/6");
    clock.advance(RadarOverlayModel::kBadgeMs);
    testing_support::settle();
    EXPECT_FALSE(overlay->loopBadge());
    clock.advance(10'000);
    testing_support::settle();
    EXPECT_EQ(requests("/v1/clouds"), 2) << "there is no second follow-up";
}

TEST_F(RadarOverlayTest, AFullLoopShowsTheBadgeAtOnceAndTheAnimationStepsEvery480Ms) {
    signUp("ann");
    siteWideAnswers(6);
    create();
    ASSERT_TRUE(loaded());
    EXPECT_TRUE(overlay->loopBadge());
    EXPECT_FALSE(overlay->followUpPending());
    EXPECT_EQ(overlay->frameIndex(), 5);
    // The loop starts on the newest frame, index 5 of six, so the first step wraps to 0.
    clock.advance(RadarOverlayModel::kAnimationMs);
    EXPECT_EQ(overlay->frameIndex(), 0);
    clock.advance(RadarOverlayModel::kAnimationMs);
    EXPECT_EQ(overlay->frameIndex(), 1);
    overlay->update(48.1, 11.5, RadarWeatherDetail::temp);
    EXPECT_FALSE(overlay->animating()) << "a forecast list stops the loop";
    clock.advance(RadarOverlayModel::kBadgeMs);
    EXPECT_FALSE(overlay->loopBadge());
}

TEST_F(RadarOverlayTest, ARelaySetupWithoutDataFallsBackToTheSiteWidePaths) {
    signUp("ann");
    siteWideAnswers(6);
    // A relay address with a setup name makes the overlay ask under that setup's path first. The
    // four replies below cover a 204, a real map, an empty body and an empty object, so each slot
    // decides on its own whether to fall back.
    client->connection().saveConnectionSettings(QStringLiteral("relay:obs-7"));
    accounts.scriptReply("GET", "/v1/setups/obs-7/radar", noContent());
    accounts.scriptReply("GET", "/v1/setups/obs-7/map", png(77));
    FakeReply empty;
    accounts.scriptReply("GET", "/v1/setups/obs-7/clouds", empty);
    accounts.scriptReply("GET", "/v1/setups/obs-7/weather", json({}));
    create();
    ASSERT_TRUE(loaded());
    EXPECT_EQ(overlay->mapImage()->size(), 77) << "the setup's own map";
    EXPECT_EQ(requests("/v1/map"), 0);
    EXPECT_EQ(overlay->hourlyRain()->size(), 30) << "204 from the setup: the site-wide radar";
    // The hourly and the daily image both got a 204 and fall back separately.
    EXPECT_EQ(requests("/v1/radar"), 2);
    EXPECT_EQ(overlay->frames().size(), 6) << "an empty body: the site-wide loop";
    EXPECT_EQ(overlay->hours().size(), 3) << "an empty object: the site-wide forecast";
    for (const FakeAccountRequest& r : accounts.requests())
        if (r.path == "/v1/setups/obs-7/weather") {
            // The setup path already names the site, so no coordinates are sent with it.
            EXPECT_TRUE(r.query.isEmpty());
        }
}

TEST_F(RadarOverlayTest, FailedSlotsKeepTheirValuesAndTheRadarTimeFallsBackToTheLastFrame) {
    signUp("ann");
    siteWideAnswers(6);
    create();
    ASSERT_TRUE(loaded());
    // The second load gets no radar, and errors for the map and the forecast, while the cloud loop
    // still answers. The move of 0.1 degree below is large enough to start it.
    accounts.scriptReply("GET", "/v1/radar", noContent());
    FakeReply broken;
    broken.status = 500;
    accounts.scriptReply("GET", "/v1/map", broken);
    accounts.scriptReply("GET", "/v1/weather", broken);
    overlay->update(48.2, 11.5, RadarWeatherDetail::none);
    EXPECT_FALSE(overlay->loading()) << "the overlay already has data: no spinner";
    ASSERT_TRUE(drive([&] { return requests("/v1/weather") == 2 && !overlay->loopBusy(); }));
    EXPECT_EQ(overlay->mapImage()->size(), 50);
    EXPECT_EQ(overlay->hours().size(), 3);
    EXPECT_EQ(overlay->hourlyRain()->size(), 30);
    // The refused radar brought no time, so the newest frame supplies it: 600 * 5 = 3000 s after
    // the first, instead of the earlier 1700000900.
    EXPECT_EQ(overlay->radarTime()->microsecondsSinceEpoch() / 1'000'000, 1'700'000'000 + 600 * 5);
}

TEST_F(RadarOverlayTest, NothingForTheSiteSaysSoAndANewerLoadDropsTheOlderAnswers) {
    signUp("ann");
    // Four empty answers are a finished load without data, which has its own message and is not
    // treated as an error.
    for (const char* path : {"/v1/radar", "/v1/clouds", "/v1/map"})
        accounts.scriptReply("GET", path, noContent());
    accounts.scriptReply("GET", "/v1/weather", json({}));
    create();
    ASSERT_TRUE(drive([&] { return !overlay->loading(); }));
    EXPECT_EQ(overlay->message(), "No radar for this site yet");

    // An older load held on the server: the site moves by 0.06 degree, the newer load wins.
    FakeReply held = json(weather(5));
    held.hold = true;
    accounts.scriptReply("GET", "/v1/weather", held);
    overlay->update(48.14, 11.5, RadarWeatherDetail::none);
    EXPECT_EQ(overlay->loadGeneration(), 1) << "0.04 degree does not reload";
    // The distance is taken from the site of the last load, 48.1, and not from the last position
    // given. From 48.14 it would be 0.02 and start nothing.
    overlay->update(48.16, 11.5, RadarWeatherDetail::none);
    ASSERT_EQ(overlay->loadGeneration(), 2);
    // The older request must have reached the server before the reply is changed, otherwise it
    // could pick up the two-hour answer itself.
    ASSERT_TRUE(drive([&] { return accounts.heldCount() == 1; }));
    accounts.scriptReply("GET", "/v1/weather", json(weather(2)));
    overlay->update(48.3, 11.5, RadarWeatherDetail::none);
    ASSERT_TRUE(drive([&] { return overlay->hours().size() == 2; }));
    accounts.releaseHeld();
    // Gives the released answer time to arrive; without the wait the check could pass before the
    // overlay had seen it.
    runFor(500);
    EXPECT_EQ(overlay->hours().size(), 2) << "the older load's five hours are dropped";
}

TEST_F(RadarOverlayTest, SkyCameraFetchesOneAtATimeWithOneRepeat) {
    signUp("ann");
    siteWideAnswers(6);
    create();
    ASSERT_TRUE(loaded());
    // The bases go round from himawari to viirs, to the sky camera and back to himawari, so two
    // toggles reach the camera and a third leaves it.
    overlay->toggleBase();
    EXPECT_EQ(overlay->base(), RadarBase::viirs);
    overlay->toggleBase();
    ASSERT_EQ(overlay->base(), RadarBase::skyCam);
    EXPECT_EQ(overlay->skyMessage(), "Connect to telescope");
    EXPECT_EQ(radarMapLayout(*overlay).centreText, "Connect to telescope");
    overlay->toggleBase(); // himawari while connecting

    connectAsMaster();
    const QByteArray jpeg = QByteArray::fromHex("ffd8ffe000104a46494600");
    overlay->toggleBase();
    overlay->toggleBase(); // back on the sky camera, connected: a fetch that the device holds
    ASSERT_TRUE(drive([&] { return payloadsOf(C::GET_SKY_CAM_FRAME).size() == 1; }));
    EXPECT_TRUE(overlay->skyLoading());
    EXPECT_TRUE(radarMapLayout(*overlay).spinner);
    // Both requests come while a fetch is open. They must not start a second one beside it, but
    // are remembered as a single repeat.
    VantrelSkyCamera::requestPreviewRefresh();
    VantrelSkyCamera::requestPreviewRefresh();
    testing_support::settle();
    EXPECT_EQ(payloadsOf(C::GET_SKY_CAM_FRAME).size(), 1);
    // The automatic reply is set before the held fetch is answered by hand on the next line,
    // because that answer starts the repeat at once and the repeat needs a reply of its own.
    vantrel.setReply(code(C::GET_SKY_CAM_FRAME), [jpeg](const QByteArray&) { return jpeg; });
    vantrel.send(FakeVantrelAccessServer::kMain, code(C::GET_SKY_CAM_FRAME), jpeg);
    ASSERT_TRUE(drive([&] { return overlay->skyImage() && !overlay->skyLoading(); }, 3000, 10));
    EXPECT_EQ(payloadsOf(C::GET_SKY_CAM_FRAME).size(), 2) << "the two asks during the fetch make one more";
    EXPECT_EQ(*overlay->skyImage(), jpeg);

    // The third fetch comes from the refresh timer, with no request from outside.
    clock.advance(RadarOverlayModel::kSkyRefreshMs);
    ASSERT_TRUE(drive([&] { return payloadsOf(C::GET_SKY_CAM_FRAME).size() == 3; }, 2000, 10));
    overlay->toggleBase(); // himawari: the session stops and the refresh ends
    EXPECT_FALSE(overlay->skyRefreshArmed());
    ASSERT_TRUE(drive([&] { return !payloadsOf(C::STOP_SKY_CAM).isEmpty(); }, 6000));
    // Off the sky camera the signal has to be ignored, so the count stays at three after the wait.
    VantrelSkyCamera::requestPreviewRefresh();
    runFor(100);
    EXPECT_EQ(payloadsOf(C::GET_SKY_CAM_FRAME).size(), 3) << "an epoch change off the sky camera does nothing";
}

TEST(RadarOverlayLayout, ForecastListsTextsBarsAndTitles) {
    auto hour = [](double temp, double precip, double wind) {
        WxHour h;
        h.time = DateTime::fromMillisecondsSinceEpoch(1'700'000'000'000, false);
        h.temp = temp;
        h.precip = precip;
        h.wind = wind;
        return h;
    };
    // The temperatures and rain amounts sit on both sides of the rounding steps. 9.96 is below 10
    // and keeps its decimal, giving 10.0, while -12.4 and 25 are shown whole. Rain of 0.04 reads 0
    // and 0.06 reads 0.1.
    const QList<WxHour> hours{hour(-12.4, 0.04, 35), hour(9.96, 0.06, 10), hour(9.94, 2.5, 0), hour(25, 12.5, 0)};
    const ForecastList temp = radarForecastList(RadarWeatherDetail::temp, hours, std::nullopt, false, std::nullopt);
    EXPECT_EQ(temp.title, "TEMP  12h");
    QStringList texts;
    for (const ForecastRow& r : temp.rows)
        texts << r.value;
    EXPECT_EQ(texts, (QStringList{"-12", "10.0", "9.9", "25"}));
    // The coldest hour has an empty bar, even though its temperature is below zero.
    EXPECT_EQ(temp.rows[0].fraction, 0);
    EXPECT_EQ(temp.emptyText, "No TEMP forecast yet");

    const ForecastList rain = radarForecastList(RadarWeatherDetail::rain, hours, std::nullopt, false, std::nullopt);
    texts.clear();
    for (const ForecastRow& r : rain.rows)
        texts << r.value;
    EXPECT_EQ(texts, (QStringList{"0", "0.1", "2.5", "13"}));
    EXPECT_FALSE(rain.rows[1].highlight);
    // The highlight begins at 2.5 mm, the same amount at which the dashboard's rain tile turns
    // amber.
    EXPECT_TRUE(rain.rows[2].highlight);
    EXPECT_DOUBLE_EQ(rain.rows[3].fraction, 1);

    const ForecastList wind = radarForecastList(RadarWeatherDetail::wind, hours, std::nullopt, false, std::nullopt);
    EXPECT_DOUBLE_EQ(wind.rows[1].fraction, 10.0 / 35) << "scaled to the windiest hour";
    // The scale does not shrink below 20, so a calm hour of 5 fills a quarter of its bar instead
    // of all of it.
    const QList<WxHour> calm{hour(0, 0, 5)};
    EXPECT_DOUBLE_EQ(
        radarForecastList(RadarWeatherDetail::wind, calm, std::nullopt, false, std::nullopt).rows[0].fraction, 0.25);

    // The layers multiply: half clear through the low clouds and half through the middle ones
    // leaves 0.5 * 0.5 = 25 %. A cover of 120 counts as closed and does not push the result below
    // 0.
    WxHour clouds;
    clouds.low = 50;
    clouds.mid = 50;
    EXPECT_EQ(clouds.clearPercent(), 25);
    clouds.high = 120;
    EXPECT_EQ(clouds.clearPercent(), 0);
    // With no hours to list, a message from the overlay takes the place of the usual text about a
    // missing forecast.
    EXPECT_EQ(
        radarForecastList(RadarWeatherDetail::clouds, {}, std::nullopt, false, QStringLiteral("Sign in to load radar"))
            .emptyText,
        "Sign in to load radar");
}

} // namespace
