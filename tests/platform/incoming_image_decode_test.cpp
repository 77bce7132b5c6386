// The one decoder of pictures from outside: headers that lie are refused with one log line for
// every use, honest pictures decode at the shape their use asks for, and nothing is decoded at
// the size a lying header would have cost.

#include "platform/incoming_image_decode.h"

#include "platform/debug_log.h"
#include "support/event_loop.h"
#include "support/log_lines.h"
#include "support/lying_pictures.h"

#include <QProcess>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/resource.h>

namespace {

using namespace lying_pictures;

const IncomingImageUse* const kUses[] = {&kPortraitPictures,    &kWeatherLayerPictures, &kLiveViewPictures,
                                         &kPreviewCopyPictures, &kGuiderFramePictures,  &kFocusFramePictures,
                                         &kAssetPictures};

QString refusalPrefix(const IncomingImageUse& use) {
    return QString::fromLatin1(use.name) + QStringLiteral(": picture refused: ");
}

// A picture for the cost of decoding it, with what each of the uses given must make of it.
struct CostlyPicture {
    const char* name;
    std::function<QByteArray()> bytes;
    std::vector<const IncomingImageUse*> uses;
    IncomingImageOutcome outcome;
};

const char kCostCase[] = "KORVO_DECODE_COST_CASE";
const char kCostLine[] = "decode cost: ";

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// In the child: the picture decoded for each of its uses, and the line saying whether each gave
// the outcome expected, how far the peak resident memory rose and the processor time it took.
void reportCostOfDecoding(const CostlyPicture& picture, const IncomingImagePlan& plan) {
    const QByteArray bytes = picture.bytes();
    const long peakBefore = peakKiB();
    const double cpuBefore = cpuSeconds();
    bool expected = true;
    for (const IncomingImageUse* use : picture.uses)
        expected = IncomingImageDecode::decode(bytes, *use, plan).outcome == picture.outcome && expected;
    std::printf("%s%d %ld %.3f\n", kCostLine, int(expected), peakKiB() - peakBefore, cpuSeconds() - cpuBefore);
}

struct DecodeCost {
    bool expected = false;
    double peakMiB = -1;
    double cpuSeconds = -1;
};

// The test run again in a process of its own for one picture, so that the peak it measures starts
// from the child's few megabytes and not from whatever the suite held before.
DecodeCost costOfDecodingInAChild(const char* test, int index) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kCostCase), QString::number(index));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=IncomingImageDecode.") + QLatin1String(test)});
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        return {};
    }
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        if (!line.startsWith(kCostLine)) continue;
        const QList<QByteArray> figures = line.mid(qsizetype(std::strlen(kCostLine))).split(' ');
        if (figures.size() == 3) return {figures[0] == "1", figures[1].toDouble() / 1024.0, figures[2].toDouble()};
    }
    return {};
}

} // namespace

TEST(IncomingImageDecode, EveryLyingHeaderIsRefusedForEveryUseWithOneLogLine) {
    for (const IncomingImageUse* use : kUses) {
        for (const Lie& lie : lies()) {
            resetDebugLogForTests();
            const IncomingImage decoded = IncomingImageDecode::decode(lie.bytes, *use);
            EXPECT_EQ(decoded.outcome, IncomingImageOutcome::refused) << use->name << ": " << lie.name;
            EXPECT_TRUE(decoded.image.isNull()) << use->name << ": " << lie.name;
            EXPECT_TRUE(decoded.reason.contains(QLatin1String(lie.why)))
                << use->name << ": " << lie.name << ": " << decoded.reason.toStdString();
            const QStringList lines = loggedLines(refusalPrefix(*use));
            ASSERT_EQ(lines.size(), 1) << use->name << ": " << lie.name;
            EXPECT_EQ(lines.first(), refusalPrefix(*use) + decoded.reason);
        }
    }
    // What the lines say, for a few of them.
    resetDebugLogForTests();
    IncomingImageDecode::decode(gif(QSize(65535, 512)), kPortraitPictures);
    IncomingImageDecode::decode(pngHeader(0, 512), kLiveViewPictures);
    IncomingImageDecode::decode(jpegOfScans(1000), kFocusFramePictures);
    IncomingImageDecode::decode(pngHeader(6000, 6000, 16), kLiveViewPictures);
    EXPECT_EQ(*debugMessages().value(),
              (QStringList{"Sky browser portrait: picture refused: 65535 x 512 px is over 8192 px a side",
                           "Live view: picture refused: its header gives a side of 0 px (0 x 512 px)",
                           "Focus frame: picture refused: it holds over 100 JPEG scans",
                           "Live view: picture refused: decoding 6000 x 6000 px would take over 128 MiB"}));
}

TEST(IncomingImageDecode, HonestPicturesDecodeAtTheShapeTheirUseAsksFor) {
    const QByteArray jpeg = encoded(QSize(1920, 1080), "JPEG");
    const QByteArray progressive = encoded(QSize(1920, 1080), "JPEG", true);
    const QByteArray png = encoded(QSize(1000, 500), "PNG");
    const struct {
        const char* name;
        QByteArray bytes;
        IncomingImagePlan plan;
        QSize whole;
        QSize decoded;
    } rows[] = {
        {"a JPEG as it is", jpeg, {}, QSize(1920, 1080), QSize(1920, 1080)},
        {"a JPEG within 640 x 480", jpeg, IncomingImageDecode::within(QSize(640, 480)), QSize(1920, 1080),
         QSize(640, 360)},
        {"a progressive JPEG within 640 x 480", progressive, IncomingImageDecode::within(QSize(640, 480)),
         QSize(1920, 1080), QSize(640, 360)},
        {"a PNG covering a 320 box", png, IncomingImageDecode::covering(QSize(320, 320)), QSize(1000, 500),
         QSize(640, 320)},
        {"a small PNG covering a larger box stays", encoded(QSize(200, 100), "PNG"),
         IncomingImageDecode::covering(QSize(320, 320)), QSize(200, 100), QSize(200, 100)},
        {"a part of a JPEG", jpeg,
         [](QSize) {
             return std::optional<IncomingImageShape>({QRect(100, 200, 80, 60), QSize()});
         },
         QSize(1920, 1080), QSize(80, 60)},
        {"a part of a PNG, reduced", png,
         [](QSize) {
             return std::optional<IncomingImageShape>({QRect(0, 0, 400, 200), QSize(100, 50)});
         },
         QSize(1000, 500), QSize(100, 50)},
        // The reader reports the descriptor's 2 x 2 and draws onto the screen: the screen is the size.
        {"a GIF with a small image on a wide screen", gif(QSize(8000, 512)), {}, QSize(8000, 512), QSize(8000, 512)},
        {"the same GIF within 640 x 640", gif(QSize(8000, 512)), IncomingImageDecode::within(QSize(640, 640)),
         QSize(8000, 512), QSize(640, 40)},
    };
    for (const auto& row : rows) {
        resetDebugLogForTests();
        const IncomingImage decoded = IncomingImageDecode::decode(row.bytes, kPortraitPictures, row.plan);
        ASSERT_TRUE(decoded.ok()) << row.name << ": " << decoded.reason.toStdString();
        EXPECT_EQ(decoded.whole, row.whole) << row.name;
        EXPECT_EQ(decoded.image.size(), row.decoded) << row.name;
        EXPECT_TRUE(debugMessages().value()->isEmpty()) << row.name;
    }
    // The colours survive the reduction.
    const IncomingImage reduced =
        IncomingImageDecode::decode(png, kWeatherLayerPictures, IncomingImageDecode::within(QSize(250, 250)));
    ASSERT_EQ(reduced.image.size(), QSize(250, 125));
    EXPECT_NEAR(qBlue(reduced.image.pixel(100, 60)), 128, 2);
}

TEST(IncomingImageDecode, WhatIsNoPictureIsUndecodableAndAPlanMayDeclineBothWithoutALogLine) {
    resetDebugLogForTests();
    const QByteArray png = encoded(QSize(64, 48), "PNG");
    for (const QByteArray& bytes : {QByteArray("not a picture"), encoded(QSize(8, 8), "BMP"), png.left(20),
                                    QByteArray("GIF89a\x01"), QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10)}) {
        const IncomingImage decoded = IncomingImageDecode::decode(bytes, kLiveViewPictures);
        EXPECT_EQ(decoded.outcome, IncomingImageOutcome::undecodable) << bytes.left(12).toHex().toStdString();
        EXPECT_FALSE(decoded.reason.isEmpty());
    }
    const IncomingImage declined = IncomingImageDecode::decode(
        png, kFocusFramePictures, [](QSize) { return std::optional<IncomingImageShape>(); });
    EXPECT_EQ(declined.outcome, IncomingImageOutcome::unwanted);
    EXPECT_EQ(declined.whole, QSize(64, 48));
    EXPECT_TRUE(debugMessages().value()->isEmpty());

    // A plan that asks for what the picture does not hold is refused like a lying header.
    const IncomingImage outside = IncomingImageDecode::decode(png, kFocusFramePictures, [](QSize) {
        return std::optional<IncomingImageShape>({QRect(60, 40, 10, 10), QSize()});
    });
    EXPECT_EQ(outside.outcome, IncomingImageOutcome::refused);
    EXPECT_EQ(loggedLines("Focus frame: picture refused: the part asked for lies outside").size(), 1);
}

// The device sends JPEG frames; a PNG or GIF, read whole before any reduction, is refused there.
TEST(IncomingImageDecode, ADeviceFrameThatIsNoJpegIsRefusedWithALogLine) {
    const struct {
        const char* name;
        QByteArray bytes;
        const char* why;
    } rows[] = {
        {"a PNG", encoded(QSize(64, 48), "PNG"), "it is a PNG picture where a JPEG is expected"},
        {"a GIF on an 8000 x 2560 screen", gif(QSize(8000, 2560)), "it is a GIF picture where a JPEG is expected"},
    };
    for (const IncomingImageUse* use : {&kLiveViewPictures, &kPreviewCopyPictures, &kGuiderFramePictures}) {
        for (const auto& row : rows) {
            resetDebugLogForTests();
            const IncomingImage decoded = IncomingImageDecode::decode(row.bytes, *use);
            EXPECT_EQ(decoded.outcome, IncomingImageOutcome::refused) << use->name << ": " << row.name;
            EXPECT_EQ(loggedLines(refusalPrefix(*use) + QLatin1String(row.why)).size(), 1)
                << use->name << ": " << row.name;
        }
        EXPECT_TRUE(IncomingImageDecode::decode(encoded(QSize(64, 48), "JPEG"), *use).ok()) << use->name;
    }
    EXPECT_TRUE(IncomingImageDecode::decode(encoded(QSize(64, 48), "PNG"), kFocusFramePictures).ok());
}

TEST(IncomingImageDecode, ARefusalOnAWorkerIsLoggedOnTheEventLoop) {
    resetDebugLogForTests();
    QFuture<IncomingImage> decoding =
        QtConcurrent::run([] { return IncomingImageDecode::decode(gif(QSize(65535, 512)), kGuiderFramePictures); });
    decoding.waitForFinished();
    EXPECT_EQ(decoding.result().outcome, IncomingImageOutcome::refused);
    EXPECT_TRUE(testing_support::waitUntil([] { return !loggedLines("Guider frame: picture refused: ").isEmpty(); }));
}

// A JPEG of several scans is read whole into its coefficients before the first row comes out, and
// each scan over all of them: a few hundred bytes made the live view hold 400 MB, and a hundred
// refinement scans took a worker for tens of seconds. Each is refused from its markers alone, for
// every use, without the peak memory growing; pictures of the same kinds within the bounds decode,
// their coefficients within the bound.
TEST(IncomingImageDecode, AJpegOfManyScansIsBoundedByTheCoefficientsItKeepsAndTheBlocksItsScansCover) {
    const std::vector<const IncomingImageUse*> every(std::begin(kUses), std::end(kUses));
    const std::vector<const IncomingImageUse*> camera{&kLiveViewPictures};
    const IncomingImageOutcome refused = IncomingImageOutcome::refused;
    const IncomingImageOutcome decoded = IncomingImageOutcome::decoded;
    const std::vector<CostlyPicture> pictures{
        {"a baseline 16384 x 8192 frame of three one-component scans",
         [] { return jpegOfThreeComponentScans(QSize(16384, 8192)); }, every, refused},
        {"a progressive 8192 x 8192 gray picture of 100 scans",
         [] { return jpegOfRefinements(QSize(8192, 8192), 100); }, every, refused},
        {"a progressive 4096 x 4096 gray picture of 100 scans",
         [] { return jpegOfRefinements(QSize(4096, 4096), 100); }, every, refused},
        {"a baseline 4096 x 2048 colour picture of 100 scans",
         [] { return jpegOfSequentialScans(QSize(4096, 2048), 100); }, every, refused},
        {"a baseline 4096 x 2048 frame of three one-component scans",
         [] { return jpegOfThreeComponentScans(QSize(4096, 2048)); }, camera, decoded},
        {"a progressive 2048 x 2048 gray picture of 10 scans", [] { return jpegOfRefinements(QSize(2048, 2048), 10); },
         camera, decoded},
        {"a baseline 1024 x 1024 colour picture of 12 scans",
         [] { return jpegOfSequentialScans(QSize(1024, 1024), 12); }, camera, decoded},
        {"a progressive 3000 x 2000 photo", [] { return encoded(QSize(3000, 2000), "JPEG", true); }, camera, decoded},
    };
    const IncomingImagePlan atDisplay = IncomingImageDecode::within(QSize(640, 480));
    const char* const test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    if (qEnvironmentVariableIsSet(kCostCase)) {
        reportCostOfDecoding(pictures.at(std::size_t(qEnvironmentVariableIntValue(kCostCase))), atDisplay);
        return;
    }
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const DecodeCost cost = costOfDecodingInAChild(test, int(i));
        EXPECT_TRUE(cost.expected) << pictures[i].name;
        EXPECT_GE(cost.peakMiB, 0) << pictures[i].name;
        // Refused: nothing to speak of. Decoded: the coefficients kept (at most 64 MiB) and the
        // picture, 640 x 480 at most.
        EXPECT_LT(cost.peakMiB, pictures[i].outcome == refused ? 8 : 64 + 8)
            << pictures[i].name << ": " << cost.cpuSeconds << " s";
    }

    resetDebugLogForTests();
    for (std::size_t i = 0; i < 4; ++i)
        IncomingImageDecode::decode(pictures[i].bytes(), kLiveViewPictures, atDisplay);
    EXPECT_EQ(
        *debugMessages().value(),
        (QStringList{"Live view: picture refused: decoding 16384 x 8192 px would take over 64 MiB",
                     "Live view: picture refused: decoding 8192 x 8192 px would take over 64 MiB",
                     "Live view: picture refused: its 100 JPEG scans of 4096 x 4096 px are too much decoding work",
                     "Live view: picture refused: its 100 JPEG scans of 4096 x 2048 px are too much decoding work"}));
}
