// The device state of the mount, the device computer, plate solving, the running script and the
// weather.
#include "device/vantrel_state.h"

#include "platform/debug_log.h"

// Mount, device computer, plate solve, script, weather.

void VantrelState::updateMountStatus(double raHours, double decDegrees, std::optional<qint64> status,
                                     std::optional<double> battery, std::optional<double> temperature,
                                     std::optional<bool> telemetryValid, std::optional<QString> firmwareVersion) {
    // The position is overwritten by each report, while the optional values below change only when
    // given. A report without a battery figure therefore leaves the earlier percentage standing.
    _f.mountRaHours = raHours;
    _f.mountDecDegrees = decDegrees;
    if (status) _f.mountStatus = *status;
    if (battery) _f.mountBatteryPercent = *battery;
    if (temperature) _f.mountTemperatureC = *temperature;
    if (telemetryValid) _f.mountTelemetryValid = *telemetryValid;
    if (firmwareVersion) _f.mountFirmwareVersion = *firmwareVersion;
    // Time of receipt by the app's clock. It is renewed by each report, even one that carries only
    // a position, so it does not tell the age of the battery or temperature figure.
    _f.mountStatusTime = DateTime::now();
    notify(VantrelConcern::mount);
}

void VantrelState::updatePiStatus(std::optional<double> supplyVolts, std::optional<qint64> rxRate,
                                  std::optional<qint64> txRate, std::optional<qint64> ramTotal,
                                  std::optional<qint64> ramUsed, std::optional<double> temperatureC,
                                  std::optional<double> cpuPercent, std::optional<qint64> throttleFlags) {
    // Here a missing value erases the stored one, the opposite of updateMountStatus(): after a
    // report without a supply voltage the state has no voltage at all, not the last one.
    _f.piSupplyVolts = supplyVolts;
    _f.piNetworkRxRate = rxRate;
    _f.piNetworkTxRate = txRate;
    _f.piRamTotal = ramTotal;
    _f.piRamUsed = ramUsed;
    _f.piTemperatureC = temperatureC;
    _f.piCpuPercent = cpuPercent;
    _f.piThrottleFlags = throttleFlags;
    _f.piStatusTime = DateTime::now();
    notify(VantrelConcern::computer);
}

void VantrelState::updateMountParameter(qint64 id, qint64 value) {
    // One value is kept per id; a newer one replaces the older.
    _f.mountParameterMap.insert(id, value);
    addDebugMessage(QStringLiteral("Mount parameter updated: type=%1, value=%2").arg(id).arg(value));
    notify(VantrelConcern::mount);
}

void VantrelState::setPlateSolveInProgress() {
    // A second start while solving is silent. The flag comes down again through
    // updatePlateSolveResult() or clearPlateSolveResult(), and the previous result stays readable
    // until then.
    if (_f.plateSolveInProgress) return;
    _f.plateSolveInProgress = true;
    notify(VantrelConcern::plateSolve);
}

void VantrelState::updatePlateSolveResult(const QString& message, qint64 code, bool synced, double raHours,
                                          double decDegrees, double rotation, double mountFov, double fov,
                                          std::optional<double> captureUnixSec) {
    // The result ends the solve whatever its code says, so a failed one does not leave the state
    // waiting.
    _f.plateSolveInProgress = false;
    _f.plateSolveMessage = message;
    _f.plateSolveCode = code;
    _f.plateSolveSynced = synced;
    _f.plateSolveRaHours = raHours;
    _f.plateSolveDecDegrees = decDegrees;
    _f.plateSolveRotation = rotation;
    _f.plateSolveMountFov = mountFov;
    _f.plateSolveFov = fov;
    // A result without a capture time is stored as 0, so readers have to take 0 as no time given.
    _f.plateSolveCaptureUnixSec = captureUnixSec.value_or(0);
    notify(VantrelConcern::plateSolve);
}

void VantrelState::clearPlateSolveResult() {
    // A freshly built Fields supplies the initial values, so they are not repeated here and follow
    // any change to the declaration. The copying is by field, which leaves the rest of the state
    // alone; a new plate-solve field has to be added to this list, or its old value would survive
    // the clearing.
    const Fields offline;
    _f.plateSolveInProgress = offline.plateSolveInProgress;
    _f.plateSolveCode = offline.plateSolveCode;
    _f.plateSolveSynced = offline.plateSolveSynced;
    _f.plateSolveRaHours = offline.plateSolveRaHours;
    _f.plateSolveDecDegrees = offline.plateSolveDecDegrees;
    _f.plateSolveRotation = offline.plateSolveRotation;
    _f.plateSolveMountFov = offline.plateSolveMountFov;
    _f.plateSolveFov = offline.plateSolveFov;
    _f.plateSolveCaptureUnixSec = offline.plateSolveCaptureUnixSec;
    _f.plateSolveMessage = offline.plateSolveMessage;
    notify(VantrelConcern::plateSolve);
}

void VantrelState::updateScriptState(bool running, qint64 stepCounter, const QString& owner, qint64 waitSeconds,
                                     qint64 phase, const QString& target) {
    // An unchanged report is dropped, so repeated polling of a script causes no notifications. All
    // six values take part; a new one must be both compared and stored, or its change alone would
    // go unseen.
    if (_f.scriptRunning == running && _f.scriptStepCounter == stepCounter && _f.scriptOwner == owner &&
        _f.scriptWaitSeconds == waitSeconds && _f.scriptPhase == phase && _f.scriptTarget == target) {
        return;
    }
    _f.scriptRunning = running;
    _f.scriptStepCounter = stepCounter;
    _f.scriptOwner = owner;
    _f.scriptWaitSeconds = waitSeconds;
    _f.scriptPhase = phase;
    _f.scriptTarget = target;
    notify(VantrelConcern::script);
}

void VantrelState::updateWeather(const DateTime& time, std::optional<double> precipitation, double temperature,
                                 double humidity, double wind, double gust, double cloudLow, double cloudMid,
                                 double cloudHigh) {
    // Besides the flag, the observation time is what makes a reading usable:
    // VantrelWeatherPower::weatherIsFresh() asks for both and measures the age from that time.
    // Only precipitation may be missing from a reading, and a missing one replaces the earlier
    // figure.
    _f.weatherValid = true;
    _f.weatherTime = time;
    _f.weatherPrecipitationMm = precipitation;
    _f.weatherTemperatureC = temperature;
    _f.weatherHumidityPercent = humidity;
    _f.weatherWind = wind;
    _f.weatherGust = gust;
    _f.weatherCloudLow = cloudLow;
    _f.weatherCloudMid = cloudMid;
    _f.weatherCloudHigh = cloudHigh;
    notify(VantrelConcern::weather);
}

void VantrelState::clearWeather() {
    // With neither a valid reading nor a time there is nothing to withdraw, so repeated empty
    // replies from the device stay silent.
    if (!_f.weatherValid && !_f.weatherTime) return;
    _f.weatherValid = false;
    _f.weatherTime.reset();
    _f.weatherPrecipitationMm.reset();
    _f.weatherTemperatureC.reset();
    _f.weatherHumidityPercent.reset();
    _f.weatherWind.reset();
    _f.weatherGust.reset();
    _f.weatherCloudLow.reset();
    _f.weatherCloudMid.reset();
    _f.weatherCloudHigh.reset();
    notify(VantrelConcern::weather);
}
