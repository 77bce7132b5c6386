// The one decoder of pictures from outside: headers that lie are refused with one log line for
// every use, honest pictures decode at the shape their use asks for, and nothing is decoded at
// the size a lying header would have cost.

#include "platform/incoming_image_decode.h"

#include "platform/debug_log.h"
#include "support/event_loop.h"
#include "support/log_lines.h"
#include "support/lying_pictures.h"

#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

namespace {

using namespace lying_pictures;

const IncomingImageUse* const kUses[] = {&kPortraitPictures,    &kWeatherLayerPictures, &kLiveViewPictures,
                                         &kPreviewCopyPictures, &kGuiderFramePictures,  &kFocusFramePictures,
                                         &kAssetPictures};

QString refusalPrefix(const IncomingImageUse& use) {
    return QString::fromLatin1(use.name) + QStringLiteral(": picture refused: ");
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
