#pragma once

#include "models/filter_slot.h"
#include "platform/change_notifier.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// "—" (no filter), "L", "R", "G", "B".
QString filterSlotLabel(FilterSlot slot);
// The label's slot; "-" and "blank" also give the blank slot. Exact text only: no case folding,
// no trimming.
std::optional<FilterSlot> filterSlotFromLabel(const QString& label);

// One filter per capture run, or the filters interleaved shot by shot.
enum class FilterCycleMode { sequence, frame };
// "sequence" or "frame", as stored.
QString filterCycleModeName(FilterCycleMode mode);

// The filter wheel: a move completes once the wheel stands at the slot.
class FilterHardware {
public:
    virtual ~FilterHardware() = default;
    virtual QCoro::Task<> setPosition(FilterSlot slot) = 0;
};

// The only wheel there is: it waits its move time on the process clock and logs what it does.
class MockFilterHardware : public FilterHardware {
public:
    static constexpr int kMoveMs = 800;

    QCoro::Task<> setPosition(FilterSlot slot) override;
    FilterSlot current() const { return _current; }

private:
    FilterSlot _current = FilterSlot::blank;
};

// The filter queue, its cycle mode and the armed flag (all three persisted), and the progress of a
// filter run that the camera pane's capture flow drives: begin, then before every capture run
// prepareNextStart, after every run onCaptureCompleted, until it answers false.
class FilterSequenceController : public ChangeNotifier {
    Q_OBJECT
public:
    static constexpr char kSlotsKey[] = "filter_selected_slots";
    static constexpr char kCycleModeKey[] = "filter_cycle_mode";
    static constexpr char kArmedKey[] = "filter_armed";

    // Reads the stored queue, mode and armed flag.
    explicit FilterSequenceController(std::shared_ptr<FilterHardware> hardware = std::make_shared<MockFilterHardware>(),
                                      QObject* parent = nullptr);

    QList<FilterSlot> queue() const { return _slots; }
    // "None (intervalometer unchanged)" for an empty queue, else the labels joined by " → ".
    QString queueLabel() const;
    bool hasQueue() const { return !_slots.isEmpty(); }
    bool shouldUseSequence() const { return _armed && hasQueue(); }
    std::optional<FilterSlot> activeSlot() const;
    FilterCycleMode cycleMode() const { return _cycleMode; }
    bool armed() const { return _armed; }
    bool running() const { return _running; }
    bool userStopped() const { return _userStopped; }
    bool moving() const { return _moving; }
    int sequenceIndex() const { return _sequenceIndex; }
    int shotIndex() const { return _shotIndex; }
    int totalShots() const { return _totalShots; }

    // The filter panel's actions; each is refused while the sequence is locked, else saved.
    void toggleSlot(FilterSlot slot);
    void toggleArmed();
    void setCycleMode(FilterCycleMode mode);

    // The capture flow's steps.
    bool begin(int framesPerFilter);
    // Turns the wheel to the active slot and gives it; none for an empty queue.
    QCoro::Task<std::optional<FilterSlot>> prepareNextStart();
    QCoro::Task<> moveTo(FilterSlot slot);
    // True: start the next capture run now.
    bool onCaptureCompleted();
    void finish();
    void markUserStopped();

private:
    void load();
    void persist();

    std::shared_ptr<FilterHardware> _hardware;
    QList<FilterSlot> _slots{FilterSlot::blank};
    FilterCycleMode _cycleMode = FilterCycleMode::sequence;
    bool _armed = false;
    bool _running = false;
    bool _userStopped = false;
    bool _moving = false;
    int _sequenceIndex = 0;
    int _shotIndex = 0;
    int _totalShots = 0;
};
