/*
 * Keeps a selected planet name and a tracking flag in step with the owner's inputs and the user's
 * actions. The constructor and update() take both from the inputs; the user picks a name while
 * idle, then handleStartStop() passes the guards, calls the owner's callbacks and only afterwards
 * changes the state. Listeners are told once the state is written. Names and TrackedObject values
 * are converted through one table, so a name outside it never reaches a callback.
 */
#include "planner/planetary_finder_model.h"

PlanetaryFinderModel::PlanetaryFinderModel(PlanetaryFinderInputs inputs, PlanetaryFinderGuards guards, QObject* parent)
    : ChangeNotifier(parent), _inputs(std::move(inputs)), _guards(std::move(guards)) {
    _isTrackingActive = _inputs.isTrackingActive;
    if (_isTrackingActive && _inputs.trackedObject) {
        const QString name = planetNameFromTrackedObject(*_inputs.trackedObject);
        _selectedPlanet = name;
    }
}

const std::array<PlanetaryFinderPlanet, 7>& PlanetaryFinderModel::planets() {
    static const std::array<PlanetaryFinderPlanet, 7> table{{
        {"Mercury", TrackedObject::mercury, 0.076, QColor(0xBD, 0xBD, 0xBD)},
        {"Venus", TrackedObject::venus, 0.19, QColor(0xFF, 0xCC, 0x80)},
        {"Mars", TrackedObject::mars, 0.106, QColor(0xE5, 0x73, 0x73)},
        {"Jupiter", TrackedObject::jupiter, 1.12, QColor(0xFF, 0xB7, 0x4D)},
        {"Saturn", TrackedObject::saturn, 0.5249999999999999, QColor(0xFF, 0xF5, 0x9D)},
        {"Uranus", TrackedObject::uranus, 0.4, QColor(0x90, 0xCA, 0xF9)},
        {"Neptune", TrackedObject::neptune, 0.388, QColor(0x42, 0xA5, 0xF5)},
    }};
    return table;
}

QString PlanetaryFinderModel::planetNameFromTrackedObject(TrackedObject object) {
    for (const PlanetaryFinderPlanet& planet : planets())
        if (planet.value == object) return QString::fromLatin1(planet.name);
    return {};
}

// The match is exact and case-sensitive: "Mars" is found, "mars" gives nullopt.
std::optional<TrackedObject> PlanetaryFinderModel::planetFromName(const QString& name) {
    for (const PlanetaryFinderPlanet& planet : planets())
        if (name == QLatin1String(planet.name)) return planet.value;
    return std::nullopt;
}

void PlanetaryFinderModel::update(PlanetaryFinderInputs inputs) {
    // Read before the move below overwrites it; the later test needs the old object to tell a new
    // target from a repeated one.
    const std::optional<TrackedObject> previous = _inputs.trackedObject;
    _inputs = std::move(inputs);
    bool changed = false;
    // Compared with the model's own flag, not the previous inputs, so an update that merely
    // confirms a start or stop made by handleStartStop() does not notify again.
    if (_isTrackingActive != _inputs.isTrackingActive) {
        _isTrackingActive = _inputs.isTrackingActive;
        if (!_isTrackingActive) _selectedPlanet.reset();
        changed = true;
    }
    if (_inputs.isTrackingActive && _inputs.trackedObject && _inputs.trackedObject != previous) {
        _selectedPlanet = planetNameFromTrackedObject(*_inputs.trackedObject);
        changed = true;
    }
    if (changed) notifyListeners();
}

void PlanetaryFinderModel::handlePlanetSelection(const QString& name) {
    if (_isTrackingActive) return;
    _selectedPlanet = name;
    notifyListeners();
}

void PlanetaryFinderModel::handleStartStop() {
    if (!_isTrackingActive && !_selectedPlanet) return;
    const QString reason = QStringLiteral("GoTo");
    // Stopping skips the slew guard and needs only the idle guard. An unset guard counts as a
    // refusal in both tests.
    if (!_isTrackingActive && !(_guards.requireSlewControl && _guards.requireSlewControl(reason))) return;
    if (!(_guards.requireMountIdle && _guards.requireMountIdle(reason))) return;
    if (_isTrackingActive) {
        if (_inputs.onStopTracking) _inputs.onStopTracking();
        _isTrackingActive = false;
        _selectedPlanet.reset();
        notifyListeners();
        return;
    }
    const std::optional<TrackedObject> planet = planetFromName(*_selectedPlanet);
    if (!planet) return;
    // The planet is handed over before tracking is started. If the start reports false, or has no
    // callback, the flag stays false and the selection is kept for another try.
    if (_inputs.onPlanetChosen) _inputs.onPlanetChosen(*planet);
    const bool started = _inputs.onStartTracking ? _inputs.onStartTracking() : false;
    if (!started) return;
    _isTrackingActive = true;
    notifyListeners();
}

QString PlanetaryFinderModel::statusText() const {
    if (_isTrackingActive) return QStringLiteral("Tracking ") + _selectedPlanet.value_or(QString());
    return _selectedPlanet.value_or(QStringLiteral("Select planetary search mode below"));
}
