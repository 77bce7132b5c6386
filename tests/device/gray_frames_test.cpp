/*
 * Checks how raw 8-bit gray frames become images, and how the application state exposes them. A
 * provider wraps pixels with a width and height; from these it computes statistics, an identity
 * for image caches and an RGBA picture, which is loaded through a task. The state builds such a
 * provider itself whenever it is given a detail region, and drops it when the region is taken
 * away.
 */
#include "device/grayscale_image_provider.h"
#include "device/vantrel_state.h"
#include "support/task_runner.h"
#include "support/manual_clock.h"

#include <QSet>
#include <QThread>
#include <gtest/gtest.h>

namespace {

TEST(GrayscaleImageProvider, StatisticsOfAFrame) {
    // The mean is (0 + 0 + 255 + 255) / 4 = 127.5 and each pixel lies 127.5 from it, so the
    // deviation divides by the pixel count. Dividing by one less would give about 147.2.
    const auto stats = GrayscaleImageProvider(QByteArray("\x00\x00\xFF\xFF", 4), 2, 2).getStatistics();
    EXPECT_DOUBLE_EQ(stats["min"], 0);
    EXPECT_DOUBLE_EQ(stats["max"], 255);
    EXPECT_DOUBLE_EQ(stats["mean"], 127.5);
    EXPECT_DOUBLE_EQ(stats["std"], 127.5);
    // With no pixels there is nothing to average, and the four figures are defined as 0.
    const auto empty = GrayscaleImageProvider(QByteArray(), 0, 0).getStatistics();
    for (const char* key : {"min", "max", "mean", "std"}) EXPECT_DOUBLE_EQ(empty[key], 0) << key;
}

TEST(GrayscaleImageProvider, ProvidersOverDifferentPixelsInOneMillisecondDiffer) {
    ManualClock clock;
    clock.install(); // the clock does not move: both are made in the same millisecond
    const GrayscaleImageProvider a(QByteArray(4, 'a'), 2, 2);
    const GrayscaleImageProvider b(QByteArray(4, 'b'), 2, 2);
    EXPECT_EQ(a.created(), b.created());
    EXPECT_FALSE(a == b) << "an image cache would show the stale frame";
    EXPECT_TRUE(a == a);
    // Size and creation time are equal here, so the hash has to take in the pixels as well, just
    // as the comparison does.
    QSet<size_t> hashes{qHash(a), qHash(b)};
    EXPECT_EQ(hashes.size(), 2);
}

TEST(GrayscaleImageProvider, ConvertsToRgbaOffTheEventLoop) {
    QByteArray gray(640 * 480, '\0');
    // 251 does not divide the width of 640, so neighbouring rows start with different grays and a
    // wrong row offset shows. Pixel (17, 300) is index 192017, which gives gray 2.
    for (qsizetype i = 0; i < gray.size(); ++i) gray[i] = char(i % 251);
    const GrayscaleImageProvider provider(gray, 640, 480);
    const QImage image = testing_support::runTask(provider.load());
    ASSERT_EQ(image.size(), QSize(640, 480));
    EXPECT_EQ(image.format(), QImage::Format_RGBA8888);
    for (const QPoint p : {QPoint(0, 0), QPoint(639, 0), QPoint(17, 300), QPoint(639, 479)}) {
        const int g = quint8(gray[p.y() * 640 + p.x()]);
        EXPECT_EQ(image.pixel(p), qRgba(g, g, g, 255)) << p.x() << "," << p.y();
    }
}

TEST(GrayscaleImageProvider, AShortFrameIsNeverReadPastItsEnd) {
    // Three bytes for four pixels still give 4 * 4 = 16 output bytes. Byte 8 is the red of the
    // third pixel, the last one supplied; bytes 12 and 15 are red and alpha of the missing one.
    const QByteArray rgba = GrayscaleImageProvider::grayToRgba(QByteArray(3, char(200)), 2, 2);
    ASSERT_EQ(rgba.size(), 16);
    EXPECT_EQ(quint8(rgba[8]), 200);
    EXPECT_EQ(quint8(rgba[12]), 0) << "missing pixels are black";
    EXPECT_EQ(quint8(rgba[15]), 255);
}

TEST(GrayscaleImageProvider, TheStateBuildsADetailProviderFromTheRegion) {
    VantrelState state;
    state.updateGuiderDetail(GrayRegion(QByteArray(16, 'x'), 10, 20, 4, 4, 640, 480, 1.0));
    ASSERT_TRUE(state.guiderDetailProvider());
    // The provider has the size of the 4 x 4 region, not that of the 640 x 480 frame it was cut
    // from.
    EXPECT_EQ(state.guiderDetailProvider()->width(), 4);
    EXPECT_EQ(state.guiderDetail()->originY(), 20);
    state.updateGuiderDetail(std::nullopt);
    EXPECT_FALSE(state.guiderDetailProvider());
}

} // namespace
