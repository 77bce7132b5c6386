// The camera pane's handling of a new snapshot: the workspace frame hands the pane a snapshot
// once a second, and the pane must stay a small part of that event-loop turn.

#include "camera_pane/camera_pane_controller.h"
#include "device/chat_room.h"
#include "device/vantrel_state.h"
#include "pointing/pointing_device.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

class BenchPaneDevice : public CameraPaneDevice {
public:
    VantrelState* state() const override { return &deviceState; }
    ChatRoom* chatRoom() const override { return nullptr; }
    bool isConnected() const override { return true; }
    bool dslrSequenceRunning() const override { return false; }
    std::optional<QString> sendChat(const QString&) override { return std::nullopt; }
    void stopPositionPolling() override {}
    void setGuiderRegion(std::optional<GuiderRegion>) override {}
    void manageGuiderImageRequests(bool) override {}
    bool guiderFrameRequestsActive() const override { return false; }
    QCoro::Task<bool> cancelScript() override { co_return true; }
    QCoro::Task<bool> stopGuiding() override { co_return true; }
    QCoro::Task<bool> setWatchdogGuide(bool, bool, std::optional<double>) override { co_return true; }
    bool sendSmallBodyEphemeris(const SmallBodyEphemeris&) override { return true; }

    mutable VantrelState deviceState;
};

CelestialPositionsPtr benchSnapshot() {
    CelestialPositions p;
    p.currentLst = 17.0;
    p.currentLatitude = 47.0;
    p.currentLongitude = 8.5;
    p.sunRA = 19.0;
    p.moonRA = 18.0;
    p.moonDec = -5;
    for (TrackedObject planet :
         {TrackedObject::mercury, TrackedObject::venus, TrackedObject::mars, TrackedObject::jupiter,
          TrackedObject::saturn, TrackedObject::uranus, TrackedObject::neptune}) {
        p.planetaryRA[planet] = 10.0;
        p.planetaryDec[planet] = 5.0;
        p.planetaryAlt[planet] = 20.0;
        p.planetaryAz[planet] = 120.0;
    }
    return CelestialPositions::make(std::move(p));
}

// One snapshot with the same figures as the last: the pane copies them and rebuilds once. The
// "rebuilds" counter is the pane's change notifications per snapshot, each one repaint of its views
// at most (the chart square among them).
void BM_CameraPaneSnapshotWithoutChange(benchmark::State& state) {
    auto device = std::make_shared<BenchPaneDevice>();
    CameraPaneController::Inputs inputs;
    inputs.celestialPositions = benchSnapshot();
    CameraPaneController pane(CameraPaneServices{device, nullptr, nullptr, {}}, inputs);
    pane.start();
    int rebuilds = 0;
    QObject::connect(&pane, &ChangeNotifier::changed, [&] { ++rebuilds; });
    int deviceChanges = 0;
    QObject::connect(&device->deviceState, &ChangeNotifier::changed, [&] { ++deviceChanges; });
    const CelestialPositions fields = *benchSnapshot();
    qint64 snapshots = 0;
    for (auto _ : state) {
        inputs.celestialPositions = CelestialPositions::make(fields);
        pane.setInputs(inputs);
        ++snapshots;
    }
    state.counters["rebuilds"] = double(rebuilds) / double(snapshots);
    state.counters["deviceStateChanges"] = double(deviceChanges) / double(snapshots);
    pane.dispose();
}
BENCHMARK(BM_CameraPaneSnapshotWithoutChange)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// The device state notifies for every live-view frame and mount position (five times a second
// during DSLR live view). None of these changes what the pane's frame shows, so the pane must not
// rebuild, and its chart square, which re-renders the sky chart on every rebuild, must not redraw.
// Goal: "rebuildsPer100" 0.
void BM_CameraPaneUnrelatedDeviceNotifications(benchmark::State& state) {
    auto device = std::make_shared<BenchPaneDevice>();
    CameraPaneController::Inputs inputs;
    inputs.celestialPositions = benchSnapshot();
    CameraPaneController pane(CameraPaneServices{device, nullptr, nullptr, {}}, inputs);
    pane.start();
    device->deviceState.updateMountStatus(1.0, 2.0); // the first notification shows the device's look
    int rebuilds = 0;
    QObject::connect(&pane, &ChangeNotifier::changed, [&] { ++rebuilds; });
    qint64 notifications = 0;
    double ra = 1.0;
    for (auto _ : state) {
        ra += 1e-6;
        device->deviceState.updateMountStatus(ra, 2.0);
        ++notifications;
    }
    state.counters["rebuildsPer100"] = 100.0 * double(rebuilds) / double(notifications);
    pane.dispose();
}
BENCHMARK(BM_CameraPaneUnrelatedDeviceNotifications)->Unit(benchmark::kMicrosecond);

} // namespace
