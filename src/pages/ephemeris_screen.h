#pragma once

#include "models/celestial_positions.h"
#include "planner/ephemeris_display_mode.h"
#include "planner/ephemeris_screen_state.h"
#include "platform/date_time.h"
#include "shell/ephemeris_engine_link.h"

#include <QWidget>

#include <functional>
#include <optional>

class Timer;

// Stands where the ephemeris page's views go until they exist: its title over the page's state,
// which it builds from the inputs the workspace gives it. The engine instance's state ticks and
// publishes the snapshot; the workspace keeps it alive across its layouts.
class EphemerisScreen : public QWidget, public EphemerisEngineLink {
    Q_OBJECT
public:
    using PositionsCallback = std::function<void(const CelestialPositionsPtr&)>;

    EphemerisScreen(PositionsCallback onPositionsUpdate, EphemerisDisplayMode mode, double longitude, double latitude,
                    double elevation, double fourth, DateTime time, bool hasPreInitializedValues, bool isEngine,
                    QWidget* parent = nullptr);

    bool isEngine() const { return _isEngine; }
    EphemerisDisplayMode displayMode() const { return _mode; }
    void setDisplayMode(EphemerisDisplayMode mode);
    double longitude() const { return _longitude; }
    double latitude() const { return _latitude; }
    double elevation() const { return _elevation; }
    DateTime time() const { return _time; }
    bool hasPreInitializedValues() const { return _hasPreInitializedValues; }
    // Seconds the engine's tick has run.
    int ticks() const { return _ticks; }
    const std::optional<TrackedObjectUpdate>& lastTrackedObject() const { return _lastTrackedObject; }
    CelestialPositionsPtr lastCameraSnapshot() const { return _lastCameraSnapshot; }

    const EphemerisScreenState& state() const { return *_state; }

    void updateTrackedObject(const TrackedObjectUpdate& update) override;
    void updateFromCamera(const CelestialPositionsPtr& positions) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PositionsCallback _onPositionsUpdate;
    EphemerisDisplayMode _mode;
    double _longitude;
    double _latitude;
    double _elevation;
    DateTime _time;
    bool _hasPreInitializedValues;
    bool _isEngine;
    Timer* _tick = nullptr;
    int _ticks = 0;
    std::optional<TrackedObjectUpdate> _lastTrackedObject;
    CelestialPositionsPtr _lastCameraSnapshot;
    EphemerisScreenState* _state = nullptr;
};
