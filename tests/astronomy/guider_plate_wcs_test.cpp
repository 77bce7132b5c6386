/*
 * Checks the mapping between sky positions, in hours of right ascension and degrees of
 * declination, and pixels of a guider picture, in both directions. The tests start from one
 * default plate and change only the centre, rotation, size or field they are about. They cover
 * round trips, orientation, the wrap at zero hours, the margin around the picture, plates without
 * a usable scale, and the coarse field test.
 */
#include "astronomy/guider_plate_wcs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {
// 1 degree tall, 640 x 480: 1/480 degree per pixel.
GuiderPlateWcs plate(double ra = 5.0, double dec = 30.0, double rotation = 0.0, QSizeF size = {640, 480},
                     double fov = 1.0) {
    // The constructor takes the field height before the size; the helper swaps them so that a test
    // can change the size alone.
    return GuiderPlateWcs(ra, dec, rotation, fov, size);
}
} // namespace

TEST(GuiderPlateWcs, CentreMapsToPictureCentreAndBack) {
    for (double rotation : {0.0, 37.0, -120.0}) {
        const GuiderPlateWcs wcs = plate(5.0, 30.0, rotation);
        const auto centre = wcs.raDecToDisplay(5.0, 30.0);
        ASSERT_TRUE(centre);
        EXPECT_DOUBLE_EQ(centre->x(), 320.0);
        EXPECT_DOUBLE_EQ(centre->y(), 240.0);
        const RaDec sky = wcs.displayToRaDec({320, 240});
        EXPECT_DOUBLE_EQ(sky.raHours, 5.0);
        EXPECT_DOUBLE_EQ(sky.decDeg, 30.0);
        // Any picture point maps back onto itself.
        const RaDec corner = wcs.displayToRaDec({10, 400});
        // The centre has zero offset and cannot reveal a wrong scale or rotation; this off-centre
        // point can.
        const auto back = wcs.raDecToDisplay(corner.raHours, corner.decDeg);
        ASSERT_TRUE(back);
        EXPECT_NEAR(back->x(), 10, 1e-9);
        EXPECT_NEAR(back->y(), 400, 1e-9);
    }
}

TEST(GuiderPlateWcs, NorthIsUpWithoutRotation) {
    const GuiderPlateWcs wcs = plate();
    const auto north = wcs.raDecToDisplay(5.0, 30.1);
    ASSERT_TRUE(north);
    EXPECT_NEAR(north->x(), 320, 1e-9);
    // y grows downward: 0.1 degree north is 48 pixels up, at y = 192.
    EXPECT_NEAR(north->y(), 240 - 0.1 / wcs.degPerPixel(), 1e-9);
}

TEST(GuiderPlateWcs, RightAscensionDifferenceWrapsAtZeroHours) {
    for (double dec : {0.0, 80.0}) {
        const GuiderPlateWcs wcs = plate(23.95, dec, 0.0, {640, 480}, 10.0);
        const auto p = wcs.raDecToDisplay(0.05, dec, 1e9);
        ASSERT_TRUE(p);
        // From 23.95 h to 0.05 h is 0.1 h, or 1.5 degrees, eastward. At 1/48 degree per pixel that
        // is 72 pixels on the equator and about 12.5 at declination 80.
        const double expectedDx = 1.5 * std::cos(dec * std::numbers::pi / 180.0) / wcs.degPerPixel();
        EXPECT_NEAR(p->x() - 320, expectedDx, 1e-9);
        const RaDec back = wcs.displayToRaDec(*p);
        EXPECT_NEAR(back.raHours, 0.05, 1e-12);
    }
    EXPECT_TRUE(plate(23.95, 10.0, 0, {640, 480}, 10.0).roughlyInField(0.05, 10.0));
}

TEST(GuiderPlateWcs, MarginBoundsAndDegenerateScale) {
    const GuiderPlateWcs wcs = plate();
    const double s = wcs.degPerPixel();
    // Away from the equator a pixel spans more right ascension, hence the division by cosDec; 15
    // turns degrees into hours.
    const double cosDec = std::cos(30.0 * std::numbers::pi / 180.0);
    // Positions west of the picture by 8 and 8.5 pixels (x = -8, -8.5).
    const auto raLeftBy = [&](double px) { return 5.0 - (320 + px) * s / cosDec / 15.0; };
    // The default margin admits 8 pixels and refuses 8.5; the third argument replaces it.
    EXPECT_TRUE(wcs.raDecToDisplay(raLeftBy(8.0), 30.0));
    EXPECT_FALSE(wcs.raDecToDisplay(raLeftBy(8.5), 30.0));
    EXPECT_TRUE(wcs.raDecToDisplay(raLeftBy(8.5), 30.0, 9.0));

    EXPECT_EQ(plate(5, 30, 0, {640, 0}).degPerPixel(), 0.0);
    EXPECT_EQ(plate(5, 30, 0, {640, 480}, 0.0).degPerPixel(), 0.0);
    // Even the plate's own centre has no pixel when the scale is zero, and a huge margin does not
    // change that.
    EXPECT_FALSE(plate(5, 30, 0, {640, 0}).raDecToDisplay(5.0, 30.0));
    EXPECT_FALSE(plate(5, 30, 0, {640, 480}, 0.0).raDecToDisplay(5.0, 30.0, 1e9));
}

TEST(GuiderPlateWcs, RoughlyInFieldUsesTheDiagonal) {
    const GuiderPlateWcs wcs = plate(5.0, 0.0); // at the equator one degree of RA is one degree
    // Half diagonal of a 4:3 field one degree tall: 0.8333; times 1.15: 0.9583.
    EXPECT_TRUE(wcs.roughlyInField(5.0 + 0.95 / 15.0, 0.0));
    // 0.95 degree passes although half the width is only 0.667: the limit is the same in all
    // directions.
    EXPECT_FALSE(wcs.roughlyInField(5.0 + 0.97 / 15.0, 0.0));
    EXPECT_FALSE(wcs.roughlyInField(17.0, 0.0));
}
