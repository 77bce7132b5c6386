// Guider frames: batches, pick boxes and their fallback, duplicates, pacing and decoding, against
// the fake server on the manual clock.

#include "guider_fixture.h"

#include "device/vantrel_guider_frames.h"
#include "platform/preferences.h"
#include "support/log_lines.h"
#include "support/lying_pictures.h"
#include "support/payload_bytes.h"

#include <memory>
#include <stdexcept>

namespace {

const QByteArray kQuarter = QByteArray(1, '\x02');
const QByteArray kWhole = QByteArray(1, '\x01');

} // namespace

class GuiderFramesTest : public GuiderFixture {
protected:
    // Guider mode on and the camera online: the frame timer runs.
    void startFrames() {
        client->state()->updateGuiderActiveStatus(true);
        serverSends(C::GET_HW_STATUS, bytes({0, 1, 0, 1}));
        ASSERT_TRUE(drive([&] { return client->guiderFrames().periodicRequestsActive(); }));
        testing_support::settle();
        vantrel.clearRecords();
    }
    // Distinct pictures shown, counted by the image provider the state was handed.
    void countPictures() {
        QObject::connect(client->state(), &VantrelState::changed, &listener, [this] {
            const auto provider = client->state()->guiderImageProvider();
            if (provider && provider != lastProvider) {
                lastProvider = provider;
                ++pictures;
            }
        });
    }
    QObject listener;
    std::shared_ptr<const GrayscaleImageProvider> lastProvider;
    int pictures = 0;
};

TEST_F(GuiderFramesTest, AMasterWithoutABoxAsksForQuarterFramesAndShowsADuplicateOnce) {
    becomeMaster();
    auto frames = guider.serveFrames();
    countPictures();
    startFrames();
    ASSERT_TRUE(drive([&] { return sentPayloads(C::GET_IMAGE).size() >= 3; }, 10000));
    for (const QByteArray& request : sentPayloads(C::GET_IMAGE)) EXPECT_EQ(request, kQuarter);
    ASSERT_TRUE(drive([&] { return client->state()->guiderFrame().has_value(); }));
    EXPECT_EQ(client->state()->guiderFrameWidth(), 320);
    EXPECT_EQ(client->state()->guiderFrameHeight(), 240);
    EXPECT_EQ(pictures, 1) << "the same picture three times is one picture";
    EXPECT_TRUE(sent().contains(code(C::GET_SQUARE_POSITION)));

    frames->value = 2;
    ASSERT_TRUE(drive([&] { return pictures == 2; }, 5000));
    EXPECT_EQ(client->state()->guiderFrame()->at(0), '\x02');
    // A whole frame of zeros is shown, with a warning.
    frames->value = 0;
    ASSERT_TRUE(drive([&] { return pictures == 3; }, 5000));
    EXPECT_TRUE(logHas("Warning: Image data contains only zero values"));
}

TEST_F(GuiderFramesTest, APickBoxIsFetchedAtFullResolutionUntilTheDeviceIgnoresIt) {
    becomeMaster();
    auto frames = guider.serveFrames();
    frames->answerPickBox = false;
    startFrames();
    client->guiderFrames().setGuiderRegion(GuiderBox{100, 80, 64, 48});
    client->guiderFrames().setGuiderRegion(GuiderBox{100, 80, 64, 48});
    EXPECT_EQ(logCount("Guider stream: 320x240 and the pick box at 640x480"), 1);
    const QByteArray boxRequest = bytes({3, 0, 100, 0, 80, 0, 64, 0, 48});

    // Three quarter frames without a pick-box answer: whole frames from then on.
    ASSERT_TRUE(drive([&] { return sentPayloads(C::GET_IMAGE).contains(kWhole); }, 30000));
    const QList<QByteArray> requests = sentPayloads(C::GET_IMAGE);
    EXPECT_EQ(requests.mid(0, 6), (QList<QByteArray>{kQuarter, boxRequest, kQuarter, boxRequest, kQuarter, boxRequest}));
    EXPECT_EQ(requests.mid(6), QList<QByteArray>{kWhole});
    ASSERT_TRUE(drive([&] { return client->state()->guiderFrameWidth() == 640; }));
    const std::optional<GrayRegion> detail = client->state()->guiderDetail();
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->width(), 640);
    EXPECT_EQ(detail->fullWidth(), 640);
    EXPECT_EQ(detail->scale(), 1.0);

    // A new connection decides afresh; a device that answers keeps getting the box request.
    frames->answerPickBox = true;
    client->connection().disconnect();
    becomeMaster();
    startFrames();
    ASSERT_TRUE(drive([&] { return client->state()->guiderDetail() && client->state()->guiderDetail()->originX() == 100; }, 10000));
    EXPECT_EQ(client->state()->guiderDetail()->width(), 64);
    EXPECT_EQ(client->state()->guiderDetail()->scale(), 1.0);
    ASSERT_TRUE(drive([&] { return sentPayloads(C::GET_IMAGE).size() >= 8; }, 30000));
    EXPECT_FALSE(sentPayloads(C::GET_IMAGE).contains(kWhole));

    // Removing the box logs the stream line and clears the detail.
    client->guiderFrames().setGuiderRegion(std::nullopt);
    EXPECT_EQ(logCount("Guider stream: 320x240"), 1);
    EXPECT_FALSE(client->state()->guiderDetail());
}

TEST_F(GuiderFramesTest, AViewerCutsTheDetailFromEachQuarterFrame) {
    connectAsViewer();
    guider.serveFrames();
    startFrames();
    client->guiderFrames().setGuiderRegion(GuiderBox{10, 10, 32, 32});
    ASSERT_TRUE(drive([&] { return client->state()->guiderDetail().has_value(); }, 10000));
    const GrayRegion detail = *client->state()->guiderDetail();
    EXPECT_EQ(detail.width(), 320);
    EXPECT_EQ(detail.scale(), 2.0);
    ASSERT_TRUE(drive([&] { return sentPayloads(C::GET_IMAGE).size() >= 3; }, 10000));
    for (const QByteArray& request : sentPayloads(C::GET_IMAGE)) EXPECT_EQ(request, kQuarter);
}

TEST_F(GuiderFramesTest, PickBoxRepliesAreToldFromJpegsByTheirLayout) {
    connectAsViewer();
    client->guiderFrames().setGuiderRegion(GuiderBox{0, 0, 8, 8});
    // A viewer never asks for a pick box, but one that arrives is still read as one.
    serverSends(C::GET_IMAGE, bytes({0, 10, 0, 20, 0, 1, 0, 1, 0x7F}));
    ASSERT_TRUE(drive([&] { return client->state()->guiderDetail().has_value(); }));
    const GrayRegion detail = *client->state()->guiderDetail();
    EXPECT_EQ(detail.originX(), 10);
    EXPECT_EQ(detail.originY(), 20);
    EXPECT_EQ(detail.bytes(), bytes({0x7F}));
    EXPECT_EQ(detail.fullHeight(), 480);

    // x + width = 641 is no pick box: it is decoded as a JPEG, which fails, and the picture stays.
    serverSends(C::GET_IMAGE, FakeGuider::pickBox(600, 0, 41, 1, 9));
    ASSERT_TRUE(drive([&] { return logHas("Guider JPEG frame could not be decoded: "); }));
    EXPECT_FALSE(client->state()->guiderFrame().has_value());
    EXPECT_EQ(client->state()->guiderDetail()->originX(), 10);
}

TEST_F(GuiderFramesTest, AColourJpegFrameBecomesGrayOfExactlyItsSize) {
    connectAsViewer();
    serverSends(C::GET_IMAGE, FakeGuider::colourJpeg(96, 64));
    ASSERT_TRUE(drive([&] { return client->state()->guiderFrame().has_value(); }));
    VantrelState& state = *client->state();
    EXPECT_EQ(state.guiderFrameWidth(), 96);
    EXPECT_EQ(state.guiderFrameHeight(), 64);
    EXPECT_EQ(state.guiderFrame()->size(), 96 * 64);
    EXPECT_EQ(state.guiderImageProvider()->bytes().size(), 96 * 64);
    // Red 200, green 40, blue 40 is a middle gray, the same all over.
    const int gray = quint8(state.guiderFrame()->at(0));
    EXPECT_GT(gray, 60);
    EXPECT_LT(gray, 130);
    EXPECT_EQ(quint8(state.guiderFrame()->at(96 * 64 - 1)), gray);
}

// A frame meant to be 640 x 480 whose header claims far more (or nothing) is refused by the
// picture decoder with its line, and the last picture stays; a larger honest one comes reduced.
TEST_F(GuiderFramesTest, AFrameWhoseHeaderLiesIsRefusedAndThePreviousPictureStays) {
    connectAsViewer();
    serverSends(C::GET_IMAGE, FakeGuider::colourJpeg(96, 64));
    ASSERT_TRUE(drive([&] { return client->state()->guiderFrame().has_value(); }));
    const std::shared_ptr<const GrayscaleImageProvider> shown = client->state()->guiderImageProvider();
    const QString refused = QStringLiteral("Guider frame: picture refused: ");
    for (const lying_pictures::Lie& lie : lying_pictures::lies()) {
        const int before = loggedTimesWithPrefix(refused);
        serverSends(C::GET_IMAGE, lie.bytes);
        ASSERT_TRUE(drive([&] { return loggedTimesWithPrefix(refused) == before + 1; })) << lie.name;
        EXPECT_EQ(client->state()->guiderImageProvider(), shown) << lie.name;
    }
    EXPECT_FALSE(logHas("Guider JPEG frame could not be decoded")) << "one line a refusal";

    serverSends(C::GET_IMAGE, FakeGuider::colourJpeg(1280, 960));
    ASSERT_TRUE(drive([&] { return client->state()->guiderFrameWidth() == 640; }));
    EXPECT_EQ(client->state()->guiderFrameHeight(), 480);
    EXPECT_EQ(client->state()->guiderImageProvider()->bytes().size(), 640 * 480);
}

TEST_F(GuiderFramesTest, AStalledLinkQueuesNoSecondBatch) {
    becomeMaster();
    guider.serveFrames();
    startFrames();
    ASSERT_TRUE(drive([&] { return sentPayloads(C::GET_IMAGE).size() >= 1; }, 5000));
    // Nothing leaves the client for 20 s of ticks: one batch waits, however long the last request is past.
    hold->on = true;
    runFor(20000);
    vantrel.clearRecords();
    hold->release();
    runFor(150);
    EXPECT_LE(sentPayloads(C::GET_IMAGE).size(), 2) << "a batch was queued on every tick of the stall";
    EXPECT_GE(sentPayloads(C::GET_IMAGE).size(), 1);
}

TEST_F(GuiderFramesTest, TheFrameIntervalIsReadOnceTheStoreIsInUseNotAtConstruction) {
    // The client exists already; the store's value set after that is the one used.
    Preferences::instance().setInt(QStringLiteral("frameInterval"), 250);
    EXPECT_EQ(client->guiderFrames().frameIntervalMs(), 250);
    Preferences::instance().setInt(QStringLiteral("frameInterval"), 400);
    EXPECT_EQ(client->guiderFrames().frameIntervalMs(), 250) << "read once";
}

TEST_F(GuiderFramesTest, AThrowWhileAFrameIsShownLeavesTheNextFramesShown) {
    connectAsViewer();
    // The listener outlives this body (the tear-down's changes still reach it), so the flag is
    // shared with it rather than read from this frame.
    const auto thrown = std::make_shared<bool>(false);
    QObject::connect(client->state(), &VantrelState::changed, &listener, [this, thrown] {
        if (!*thrown && client->state()->guiderFrame()) {
            *thrown = true;
            throw std::runtime_error("listener failed");
        }
    });
    serverSends(C::GET_IMAGE, FakeGuider::quarterFrame(1));
    ASSERT_TRUE(drive([&] { return *thrown; }));
    ASSERT_TRUE(drive([&] { return logHas("Guider frame handling failed: listener failed"); }));
    serverSends(C::GET_IMAGE, FakeGuider::quarterFrame(2));
    ASSERT_TRUE(drive([&] { return client->state()->guiderFrame() && client->state()->guiderFrame()->at(0) == 2; }))
        << "the drain stayed marked as running";
}

// Frames made every 2 s by the device, asked for on a 100 ms timer.
class GuiderPacingTest : public GuiderFramesTest {
protected:
    void SetUp() override {
        GuiderFramesTest::SetUp();
        Preferences::instance().setInt(QStringLiteral("frameInterval"), 100);
        client = &VantrelClient::initialize(newState());
        client->connection().saveConnectionSettings(QStringLiteral("127.0.0.1"));
        QObject::connect(&vantrel, &Server::frameReceived, &listener, [this] {
            const Server::Frame frame = vantrel.frames().last();
            if (frame.code == code(C::GET_IMAGE)) requestTimes << clock.monotonicMs();
        });
        vantrel.setReply(code(C::GET_IMAGE), [this](const QByteArray&) {
            const qint64 now = clock.monotonicMs();
            if (!start) start = now;
            return std::optional<QByteArray>(FakeGuider::quarterFrame(char(base + (now - *start) / period)));
        });
    }
    // The device's picture changes every period from the first request on.
    std::optional<qint64> start;
    qint64 period = 2000;
    int base = 1;
    QList<qint64> requestTimes;
};

TEST_F(GuiderPacingTest, RequestsWaitUntilShortlyBeforeTheNextFrameAndALongGapStartsOver) {
    ASSERT_EQ(client->guiderFrames().frameIntervalMs(), 100);
    becomeMaster();
    startFrames();
    requestTimes.clear();
    // Three new frames give the period; from then on the next request goes 2000 - 100 - 100 ms
    // after the newest frame's request.
    ASSERT_TRUE(drive([&] { return client->guiderFrames().guiderFramePeriodUs().has_value(); }, 10000, 100));
    // Measured from the request times: a request may go out one tick after the picture changed.
    const qint64 periodMs = *client->guiderFrames().guiderFramePeriodUs() / 1000;
    EXPECT_NEAR(periodMs, 2000, 100);
    const qint64 newest = requestTimes.last();
    ASSERT_TRUE(drive([&] { return requestTimes.last() > newest; }, 5000, 100));
    // The first tick at least period - 100 - 100 ms after the newest frame's request.
    EXPECT_EQ(requestTimes.last() - newest, (periodMs - 200 + 99) / 100 * 100);

    // The device stalls for 31 s, then makes frames again: the history starts over, so the next
    // requests go out on every tick until three frames are known again.
    period = 31000;
    base = 100;
    start = clock.monotonicMs();
    ASSERT_TRUE(drive([&] { return clock.monotonicMs() - *start > 31500; }, 40000, 100));
    EXPECT_FALSE(client->guiderFrames().guiderFramePeriodUs().has_value());
    const qsizetype before = requestTimes.size();
    runFor(300);
    EXPECT_GE(requestTimes.size() - before, 2);
    EXPECT_LE(requestTimes.last() - requestTimes[requestTimes.size() - 2], 100);
}
