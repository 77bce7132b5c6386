#include "pages/ephemeris_screen.h"

#include "platform/timer.h"
#include "shell/app_ephemeris_services.h"
#include "widgets/placeholder_title.h"

EphemerisScreen::EphemerisScreen(PositionsCallback onPositionsUpdate, EphemerisDisplayMode mode, double longitude,
                                 double latitude, double elevation, double, DateTime time, bool hasPreInitializedValues,
                                 bool isEngine, QWidget* parent)
    : QWidget(parent), _onPositionsUpdate(std::move(onPositionsUpdate)), _mode(mode), _longitude(longitude),
      _latitude(latitude), _elevation(elevation), _time(time), _hasPreInitializedValues(hasPreInitializedValues),
      _isEngine(isEngine) {
    setObjectName(isEngine ? QStringLiteral("ephemerisEngine") : QStringLiteral("ephemerisDisplay"));
    if (_isEngine) {
        _tick = new Timer(this);
        connect(_tick, &Timer::timeout, this, [this] { ++_ticks; });
        _tick->startPeriodic(1000);
    }
    EphemerisScreenInputs inputs;
    inputs.onPositionsUpdate = _onPositionsUpdate;
    inputs.displayMode = mode;
    inputs.longitude = longitude;
    inputs.latitude = latitude;
    inputs.elevation = elevation;
    inputs.time = time;
    inputs.hasPreInitializedValues = hasPreInitializedValues;
    inputs.isEngine = isEngine;
    _state = new EphemerisScreenState(std::move(inputs), appEphemerisServices(), this);
    _state->start();
}

void EphemerisScreen::updateTrackedObject(const TrackedObjectUpdate& update) {
    _lastTrackedObject = update;
    _state->updateTrackedObject(update);
}

void EphemerisScreen::updateFromCamera(const CelestialPositionsPtr& positions) {
    _lastCameraSnapshot = positions;
    if (positions) _state->updateFromCamera(*positions);
}

void EphemerisScreen::setDisplayMode(EphemerisDisplayMode mode) {
    if (_mode == mode) return;
    _mode = mode;
    update();
}

void EphemerisScreen::paintEvent(QPaintEvent*) {
    paintPlaceholderTitle(this, QStringLiteral("Ephemeris"), QColor(0x0c, 0x10, 0x18));
}
