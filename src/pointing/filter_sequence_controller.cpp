/*
 * Steps a capture run through a queue of filters and keeps the queue, the cycle mode and the armed
 * flag in the preferences. begin() resets the counters, prepareNextStart() turns the wheel to the
 * slot that activeSlot() derives from them, and onCaptureCompleted() advances them and says
 * whether another capture follows. Editing the queue or the mode is refused while armed, running
 * or moving. Changes of state are announced through notifyListeners().
 */
#include "pointing/filter_sequence_controller.h"

#include "platform/async.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/preferences.h"
#include "platform/sleep.h"

#include <QStringList>

#include <algorithm>
#include <exception>

// These labels are also the stored form: persist() writes them and load() reads them back through
// filterSlotFromLabel(), so the two functions must change together.
QString filterSlotLabel(FilterSlot slot) {
    switch (slot) {
    case FilterSlot::blank: return QStringLiteral("—");
    case FilterSlot::l: return QStringLiteral("L");
    case FilterSlot::r: return QStringLiteral("R");
    case FilterSlot::g: return QStringLiteral("G");
    case FilterSlot::b: return QStringLiteral("B");
    }
    return QStringLiteral("—");
}

std::optional<FilterSlot> filterSlotFromLabel(const QString& label) {
    if (label == QLatin1String("L")) return FilterSlot::l;
    if (label == QLatin1String("R")) return FilterSlot::r;
    if (label == QLatin1String("G")) return FilterSlot::g;
    if (label == QLatin1String("B")) return FilterSlot::b;
    if (label == QStringLiteral("—") || label == QLatin1String("-") || label == QLatin1String("blank"))
        return FilterSlot::blank;
    // No slot is different from the blank slot: load() skips such a part instead of queueing a
    // blank.
    return std::nullopt;
}

QString filterCycleModeName(FilterCycleMode mode) {
    return mode == FilterCycleMode::frame ? QStringLiteral("frame") : QStringLiteral("sequence");
}

QCoro::Task<> MockFilterHardware::setPosition(FilterSlot slot) {
    // Already there: completes at once, without the move time.
    if (slot == _current) {
        addDebugMessage(QStringLiteral("Filter mock: already at ") + filterSlotLabel(slot));
        co_return;
    }
    addDebugMessage(QStringLiteral("Filter mock: moving ") + filterSlotLabel(_current) + QStringLiteral(" → ") +
                    filterSlotLabel(slot));
    co_await sleepFor(kMoveMs);
    // Set only after the wait, so current() gives the old slot while the wheel moves.
    _current = slot;
    addDebugMessage(QStringLiteral("Filter mock: now at ") + filterSlotLabel(slot));
}

FilterSequenceController::FilterSequenceController(std::shared_ptr<FilterHardware> hardware, QObject* parent)
    : ChangeNotifier(parent), _hardware(std::move(hardware)) {
    load();
}

QString FilterSequenceController::queueLabel() const {
    if (_slots.isEmpty()) return QStringLiteral("None (intervalometer unchanged)");
    QStringList labels;
    for (FilterSlot slot : _slots)
        labels << filterSlotLabel(slot);
    return labels.join(QStringLiteral(" → "));
}

// Outside a run this is the first slot. In a run with the queue L, R, G, frame mode at shot index
// 4 gives 4 % 3 = 1, so R; sequence mode takes the slot at the sequence index. The empty test
// above keeps the modulo and the clamp's upper bound valid.
std::optional<FilterSlot> FilterSequenceController::activeSlot() const {
    if (_slots.isEmpty()) return std::nullopt;
    if (!_running) return _slots.first();
    const int n = int(_slots.size());
    if (_cycleMode == FilterCycleMode::frame) return _slots[_shotIndex % n];
    return _slots[std::clamp(_sequenceIndex, 0, n - 1)];
}

void FilterSequenceController::toggleSlot(FilterSlot slot) {
    if (_armed || _running || _moving) return;
    // Removes the slot if queued, else appends it, so the queue keeps the order of picking and
    // gains no duplicates. From a lone blank, picking L gives blank, L; removing the blank leaves
    // L; removing L brings the blank back, as the queue is never left empty here.
    if (const qsizetype at = _slots.indexOf(slot); at >= 0) {
        _slots.removeAt(at);
        if (_slots.isEmpty()) _slots.append(FilterSlot::blank);
    } else {
        _slots.append(slot);
    }
    persist();
    notifyListeners();
}

void FilterSequenceController::toggleArmed() {
    // Being armed does not refuse this one, since disarming is how the queue and the mode are
    // unlocked.
    if (_running || _moving) return;
    _armed = !_armed;
    addDebugMessage(_armed ? QStringLiteral("Filter sequence armed: ") + queueLabel()
                           : QStringLiteral("Filter sequence skipped by intervalometer"));
    persist();
    notifyListeners();
}

void FilterSequenceController::setCycleMode(FilterCycleMode mode) {
    if (_armed || _running || _moving || mode == _cycleMode) return;
    _cycleMode = mode;
    persist();
    notifyListeners();
}

bool FilterSequenceController::begin(int framesPerFilter) {
    if (_slots.isEmpty()) return false;
    _running = true;
    _userStopped = false;
    _sequenceIndex = 0;
    _shotIndex = 0;
    // Zero or negative frames count as one. Three slots with 5 frames give 15 shots. This total
    // ends a run in frame mode; sequence mode ends after the last slot instead.
    _totalShots = int(_slots.size()) * std::max(framesPerFilter, 1);
    addDebugMessage(QStringLiteral("Filter sequence armed: ") + queueLabel() + QStringLiteral(" (") +
                    filterCycleModeName(_cycleMode) + QStringLiteral(", %1 shot").arg(_totalShots) +
                    (_totalShots == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(")"));
    notifyListeners();
    return true;
}

QCoro::Task<std::optional<FilterSlot>> FilterSequenceController::prepareNextStart() {
    // Taken once before the wait, so the slot returned is the one the wheel was sent to, even if
    // the queue or the counters change meanwhile. A failed move throws through to the awaiting
    // caller.
    const std::optional<FilterSlot> slot = activeSlot();
    if (!slot) co_return std::nullopt;
    addDebugMessage(QStringLiteral("Filter sequence: applying ") + filterSlotLabel(*slot));
    co_await moveTo(*slot);
    const std::optional<FilterSlot> result = slot;
    co_return result;
}

QCoro::Task<> FilterSequenceController::moveTo(FilterSlot slot) {
    // The controller may be destroyed during the wait. The guard tells whether its members may
    // still be touched, and the local shared_ptr keeps the wheel alive until the move ends.
    AliveGuard alive(this);
    std::shared_ptr<FilterHardware> hardware = _hardware;
    _moving = true;
    notifyListeners();
    try {
        co_await hardware->setPosition(slot);
    } catch (...) {
        // The flag has to fall on failure too, or the filter panel's actions would stay refused.
        // The exception goes on to the caller either way.
        if (alive) {
            _moving = false;
            notifyListeners();
        }
        throw;
    }
    if (!alive) co_return;
    _moving = false;
    notifyListeners();
}

// To be called once after each capture run. In sequence mode three slots mean three runs; in frame
// mode three slots with 2 frames mean six, ordered L, R, G, L, R, G, and the sixth call answers
// false.
bool FilterSequenceController::onCaptureCompleted() {
    // Also the way out after a user's stop: finish() clears the stop flag, and false keeps the
    // next capture from starting.
    if (!_running || _userStopped || _slots.isEmpty()) {
        finish();
        return false;
    }
    const int n = int(_slots.size());
    if (_cycleMode == FilterCycleMode::sequence) {
        ++_sequenceIndex;
        if (_sequenceIndex >= n) {
            addDebugMessage(QStringLiteral("Filter sequence finished after %1 filter(s)").arg(n));
            finish();
            return false;
        }
        addDebugMessage(QStringLiteral("Filter sequence: next ") + filterSlotLabel(_slots[_sequenceIndex]) +
                        QStringLiteral(" (%1/%2)").arg(_sequenceIndex + 1).arg(n));
    } else {
        ++_shotIndex;
        if (_shotIndex >= _totalShots) {
            addDebugMessage(QStringLiteral("Filter sequence finished after %1 interleaved shot(s)").arg(_totalShots));
            finish();
            return false;
        }
        addDebugMessage(QStringLiteral("Filter sequence: next ") + filterSlotLabel(_slots[_shotIndex % n]) +
                        QStringLiteral(" (%1/%2)").arg(_shotIndex + 1).arg(_totalShots));
    }
    notifyListeners();
    return true;
}

// Leaves the counters as they are; begin() resets them.
void FilterSequenceController::finish() {
    _running = false;
    _userStopped = false;
    notifyListeners();
}

void FilterSequenceController::markUserStopped() {
    if (!_running && !_userStopped) return;
    addDebugMessage(QStringLiteral("Filter sequence cancelled by user"));
    // Stays set until finish() or begin(), so the capture still winding down is answered with
    // false.
    _userStopped = true;
    _running = false;
    notifyListeners();
}

void FilterSequenceController::load() {
    try {
        const Preferences& prefs = Preferences::instance();
        const QString stored = prefs.getString(QString::fromLatin1(kSlotsKey)).valueOr(QString());
        if (!stored.isEmpty()) {
            QList<FilterSlot> loaded;
            // Unknown parts are skipped: "L,x,B" loads as L, B. If nothing usable remains, the
            // default blank queue is kept.
            for (const QString& part : stored.split(QLatin1Char(',')))
                if (const std::optional<FilterSlot> slot = filterSlotFromLabel(part)) loaded << *slot;
            if (!loaded.isEmpty()) _slots = loaded;
        }
        // Only "frame" is looked for; a missing or unknown value leaves the sequence mode.
        if (prefs.getString(QString::fromLatin1(kCycleModeKey)).valueOr(QString()) == QLatin1String("frame"))
            _cycleMode = FilterCycleMode::frame;
        _armed = prefs.getBool(QString::fromLatin1(kArmedKey)).valueOr(false);
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Filter sequence: failed to load prefs: ") + exceptionText(error));
    }
    notifyListeners();
}

void FilterSequenceController::persist() {
    try {
        Preferences& prefs = Preferences::instance();
        QStringList labels;
        for (FilterSlot slot : _slots)
            labels << filterSlotLabel(slot);
        prefs.setString(QString::fromLatin1(kSlotsKey), labels.join(QLatin1Char(',')));
        prefs.setString(QString::fromLatin1(kCycleModeKey), filterCycleModeName(_cycleMode));
        prefs.setBool(QString::fromLatin1(kArmedKey), _armed);
    } catch (const std::exception& error) {
        // A failed save is only logged; the choice still holds in memory.
        addDebugMessage(QStringLiteral("Filter sequence: failed to save prefs: ") + exceptionText(error));
    }
}
