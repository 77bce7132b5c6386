/*
 * Draws stars into small synthetic frames and checks where the search for the brightest one places
 * them. A search takes the frame's bytes and size, then the centre and radius of a circle in
 * pixels, and returns a sub-pixel centroid or nothing. The cases run from the histogram median
 * through refused input and hot pixels to accuracy, the choice between stars and the frame's
 * edges.
 */
#include "astronomy/star_finder.h"
#include "support/synthetic_frame.h"

#include <gtest/gtest.h>

TEST(StarFinder, HistogramMedian) {
    std::array<std::int64_t, 256> h{};
    h[3] = 2;
    h[7] = 2;
    EXPECT_EQ(_histMedian(h, 4), 3); // twice the running total reaches the count at bin 3
    // Twice the two samples in bin 3 is 4, short of the count of 5, so the median moves on to bin
    // 7.
    h[7] = 3;
    EXPECT_EQ(_histMedian(h, 5), 7);
    // The count is passed in, not summed from the bins; when they never reach half of it, the last
    // bin is the result.
    EXPECT_EQ(_histMedian(std::array<std::int64_t, 256>{}, 10), 255);
}

TEST(StarFinder, RefusesFramesTooSmallOrShort) {
    SyntheticFrame narrow(15, 480);
    narrow.addStar(7, 240, 200);
    EXPECT_FALSE(findBrightestStar(narrow.bytes(), 15, 480, 7, 240, 100));
    SyntheticFrame frame(64, 64);
    frame.addStar(32, 32, 200);
    QByteArray shortFrame = frame.bytes();
    // A single missing byte is enough for refusal: the same search on the full buffer succeeds
    // below.
    shortFrame.chop(1);
    EXPECT_FALSE(findBrightestStar(shortFrame, 64, 64, 32, 32, 30));
    EXPECT_TRUE(findBrightestStar(frame.bytes(), 64, 64, 32, 32, 30));
}

TEST(StarFinder, FlatFrameAndHotPixelGiveNoStar) {
    SyntheticFrame flat(64, 48, 40);
    EXPECT_FALSE(findBrightestStar(flat.bytes(), 64, 48, 32, 24, 40));
    SyntheticFrame hot(64, 48, 40, 2);
    hot.at(30, 20) = 255;
    hot.at(31, 20) = 200; // one bright neighbour is not enough
    EXPECT_FALSE(findBrightestStar(hot.bytes(), 64, 48, 32, 24, 40));
}

TEST(StarFinder, GaussianStarCentroidNearTruth) {
    struct Case {
        double x, y;
    };
    for (const Case c : {Case{100.3, 60.7}, Case{40.5, 90.25}, Case{151.8, 33.1}}) {
        SyntheticFrame frame(200, 120, 25, 3, quint32(c.x * 10));
        frame.addStar(c.x, c.y, 150, 1.6);
        const auto star = findBrightestStar(frame.bytes(), 200, 120, 100, 60, 0.4 * 200);
        ASSERT_TRUE(star.has_value()) << c.x;
        EXPECT_NEAR(star->x(), c.x, 0.1);
        EXPECT_NEAR(star->y(), c.y, 0.1);
    }
}

TEST(StarFinder, SearchCircleAndBrightestOfTwo) {
    SyntheticFrame frame(160, 120, 20, 2);
    frame.addStar(40, 40, 120);
    frame.addStar(120, 80, 200);
    // Both stars lie 44.7 pixels from the centre, so nearness cannot decide between them, only
    // brightness.
    const auto brightest = findBrightestStar(frame.bytes(), 160, 120, 80, 60, 100);
    ASSERT_TRUE(brightest);
    EXPECT_NEAR(brightest->x(), 120, 0.2);
    // A small circle around the fainter star sees only that one.
    const auto tapped = findBrightestStar(frame.bytes(), 160, 120, 42, 38, 0.06 * 120);
    ASSERT_TRUE(tapped);
    EXPECT_NEAR(tapped->x(), 40, 0.2);
    EXPECT_FALSE(findBrightestStar(frame.bytes(), 160, 120, 80, 20, 10));
}

TEST(StarFinder, EqualStarsPickTheOneMetFirst) {
    // Noise-free copies of one star: equal sums, so the upper one (met first) wins.
    SyntheticFrame frame(100, 100, 20);
    // Both stars are 28.3 pixels from the search centre, so distance cannot break the tie. A scan
    // by columns would meet the one at x = 30 first and fail the check.
    frame.addStar(70, 30, 150);
    frame.addStar(30, 70, 150);
    const auto star = findBrightestStar(frame.bytes(), 100, 100, 50, 50, 60);
    ASSERT_TRUE(star);
    EXPECT_NEAR(star->y(), 30, 0.01);
}

TEST(StarFinder, StarsAtTheEdge) {
    SyntheticFrame frame(80, 60, 20);
    frame.addStar(2, 30, 200); // closer than 4 pixels to the edge: never taken
    EXPECT_FALSE(findBrightestStar(frame.bytes(), 80, 60, 10, 30, 20));
    // A star 5 pixels from the edge is measured on a centroid box clipped at the frame.
    SyntheticFrame near(80, 60, 20);
    near.addStar(5, 30, 200, 1.2);
    const auto star = findBrightestStar(near.bytes(), 80, 60, 10, 30, 20);
    ASSERT_TRUE(star);
    // Only the left edge is near, so x is allowed a larger error than y.
    EXPECT_NEAR(star->x(), 5, 0.15);
    EXPECT_NEAR(star->y(), 30, 0.05);
}

TEST(StarFinder, DegenerateSearchArgumentsFindNothing) {
    SyntheticFrame frame(64, 64);
    frame.addStar(32, 32, 200);
    EXPECT_FALSE(findBrightestStar(frame.bytes(), 64, 64, std::nan(""), 32, 30));
    EXPECT_FALSE(findBrightestStar(frame.bytes(), 64, 64, 32, 32, std::nan("")));
    // The square of 1e300 overflows a double, yet so large a radius must still search the whole
    // frame.
    EXPECT_TRUE(findBrightestStar(frame.bytes(), 64, 64, 32, 32, 1e300));
}
