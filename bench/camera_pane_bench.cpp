// The camera pane's handling of a new snapshot: the workspace frame hands the pane a snapshot
// once a second, and the pane must stay a small part of that event-loop turn.

#include "bench_pane_device.h"
#include "camera_pane/camera_pane_controller.h"
#include "device/chat_room.h"
#include "device/vantrel_state.h"
#include "pointing/pointing_device.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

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
    QObject::connect(&device->deviceState, &VantrelState::changed, [&] { ++deviceChanges; });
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
