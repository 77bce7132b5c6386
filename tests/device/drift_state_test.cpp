/*
 * Pins down two kinds of observable state: the drift points built from raw entries, and an overlay
 * value published through a shared notifier. Entries go in as key and value maps and come out as
 * typed points, and a signal spy counts how often listeners are told. The overlay part first
 * checks that a changed copy keeps its other fields, then which published values count as a
 * change.
 */
#include "device/drift_state.h"
#include "models/polar_align_overlay.h"

#include "support/manual_clock.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {
// Entry i has RA firstRa + i, Dec 30000 - i and a timestamp i ms after the first, so both ends of
// a list can be told apart.
QList<DriftDataEntry> driftData(int count, qint64 firstRa) {
    QList<DriftDataEntry> data;
    for (int i = 0; i < count; ++i) {
        data.append({{"ra_pixels", firstRa + i}, {"dec_pixels", 30000 - i}, {"ra_ms", 5}, {"dec_ms", 6},
                     {"timestamp", 1700000000000 + i}});
    }
    return data;
}
} // namespace

TEST(DriftState, RefillReplacesThePointsAndNotifiesOnce) {
    DriftState state;
    QSignalSpy spy(&state, &ChangeNotifier::changed);
    state.updateFromVantrelData(driftData(99, 31000));
    state.updateFromVantrelData(driftData(100, 32000));
    // One signal per refill, not one per point. The size of 100 rather than 199 then shows that
    // the second list replaced the first, and its last entry, i = 99, gives 32099 and 29901.
    EXPECT_EQ(spy.count(), 2);
    const QList<DriftPoint> points = state.driftPoints();
    ASSERT_EQ(points.size(), 100);
    EXPECT_EQ(points.first().raPixels, 32000.0);
    EXPECT_EQ(points.last().raPixels, 32099.0);
    EXPECT_EQ(points.last().decPixels, 29901.0);
    EXPECT_EQ(points.last().timestamp, 1700000000099);
    // An empty list is a valid refill: it removes the points and still notifies.
    state.updateFromVantrelData({});
    EXPECT_EQ(spy.count(), 3);
    EXPECT_TRUE(state.driftPoints().isEmpty());
}

TEST(DriftState, MissingValuesGetZeroAndTheArrivalTime) {
    ManualClock clock;
    clock.install();
    DriftState state;
    state.updateFromVantrelData({DriftDataEntry{{"dec_pixels", 30500}}});
    const DriftPoint p = state.driftPoints().first();
    EXPECT_EQ(p.raPixels, 0.0);
    EXPECT_EQ(p.decPixels, 30500.0);
    // The clock counts microseconds and a point's timestamp milliseconds, hence the division.
    EXPECT_EQ(p.timestamp, ManualClock::kDefaultStartUtcMicros / 1000);
}

TEST(DriftState, CopiesOutliveAClear) {
    DriftState state;
    state.updateFromVantrelData(driftData(3, 30000));
    const QList<DriftPoint> copy = state.driftPoints();
    QSignalSpy spy(&state, &ChangeNotifier::changed);
    state.clearDriftPoints();
    // Clearing an already empty list notifies again, which makes the count 2.
    state.clearDriftPoints();
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(copy.size(), 3);
    EXPECT_TRUE(state.driftPoints().isEmpty());
}

TEST(PolarAlignOverlay, WithStarKeepsPlateTargetAndError) {
    const PolarAlignOverlay overlay{1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0};
    const PolarAlignOverlay moved = overlay.withStar(10.0, -11.0);
    EXPECT_EQ(moved.starRaHours, 10.0);
    EXPECT_EQ(moved.starDecDeg, -11.0);
    EXPECT_EQ(moved.raHours, 1.0);
    EXPECT_EQ(moved.decDeg, 2.0);
    EXPECT_EQ(moved.rotationDeg, 3.0);
    EXPECT_EQ(moved.fovDeg, 4.0);
    EXPECT_EQ(moved.targetRaHours, 7.0);
    EXPECT_EQ(moved.targetDecDeg, 8.0);
    EXPECT_EQ(moved.totalDeg, 9.0);

    QSignalSpy spy(&polarAlignOverlayNotifier(), &ChangeNotifier::changed);
    const auto published = std::make_shared<const PolarAlignOverlay>(overlay);
    polarAlignOverlayNotifier().setValue(published);
    polarAlignOverlayNotifier().setValue(published);
    polarAlignOverlayNotifier().setValue(std::make_shared<const PolarAlignOverlay>(overlay));
    polarAlignOverlayNotifier().setValue(nullptr);
    // Four calls give three signals. Setting the same pointer again is silent, while a new object
    // with equal contents notifies, so it is the pointer that is compared and not the fields.
    EXPECT_EQ(spy.count(), 3);
}
