#pragma once

#include "focus/crescent_disk_meter.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

// Runs the crescent meter on the placeholder picture of the application's assets, so that the
// watchdog readout has something to show when no imager camera is attached. One process-wide
// instance; the picture is loaded once and kept.
class MoonDiscSimulator {
public:
    static MoonDiscSimulator& instance();
    // Tests start from an instance that has loaded nothing.
    static void resetForTests();

    // Loads the placeholder unless it is loaded or a load is under way; a failed load is logged and
    // tried again at the next call. The picture is decoded on a worker.
    QCoro::Task<> ensureLoaded();

    // The meter on the placeholder; none until it is loaded.
    std::optional<CrescentMeterResult> analyze(const CrescentScene& scene) const;
    // The same on a worker: over the whole picture the meter would hold the event loop for a frame.
    QCoro::Task<std::optional<CrescentMeterResult>> analyzeOnWorker(CrescentScene scene) const;

    bool isLoaded() const { return _luma != nullptr; }
    // How often the meter ran on the placeholder: callers skip it when their inputs did not change.
    int analyzeCount() const { return _analyzeCount; }
    // The scene the meter was last asked about.
    const std::optional<CrescentScene>& lastScene() const { return _lastScene; }
    bool isLoading() const { return _loading; }
    int width() const { return _width; }
    int height() const { return _height; }

private:
    MoonDiscSimulator() = default;

    // Never changed once set, so a worker reads it while the event loop goes on.
    std::shared_ptr<const std::vector<quint8>> _luma;
    int _width = 0;
    int _height = 0;
    bool _loading = false;
    mutable int _analyzeCount = 0;
    mutable std::optional<CrescentScene> _lastScene;
};
