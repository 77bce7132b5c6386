#pragma once

#include "models/filter_slot.h"
#include "platform/date_time.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// One observing script the telescope stores and runs by itself at its time: the exchange record
// between the script controller and the device's script store, and the record of the local cache.
// A value: an edit makes a new job that replaces the old one in its list.
struct ScriptJob {
    static constexpr int kAstroSlots = 13;
    // Time added after the programme before a job counts as finished.
    static constexpr qint64 kFinishMarginSeconds = 300;
    // The longest programme, shutter or interval a job may hold. A night's programme is hours;
    // a figure beyond this is a damaged record, and would overflow the time arithmetic.
    static constexpr qint64 kMaxProgrammeSeconds = 4 * 24 * 3600;

    QString id;                      // microseconds since the epoch of its first save, in decimal digits
    DateTime scheduled;              // local, or UTC when read from a text with a zone
    QString targetName;              // trimmed, never empty
    std::optional<double> targetRa;  // hours
    std::optional<double> targetDec; // degrees
    QString kind = QStringLiteral("unknown");
    QString exposureKey = QStringLiteral("A");
    QList<FilterSlot> filters; // capture order; a slot may repeat
    qint64 exposeSeconds = 0;  // one pass of the programme, repeated once per queued filter
    qint64 shutterSeconds = 0;
    qint64 frameCount = 0;
    qint64 intervalSeconds = 0;
    // Frame counts for 2, 4, 8, ... 3840 s exposures, then the interval between their frames.
    QList<qint64> astro = QList<qint64>(kAstroSlots, 0);
    QString savedBy; // trimmed account name of the author; empty when none was recorded

    // 0 for a negative exposeSeconds, else exposeSeconds per queued filter (an empty queue is one);
    // the largest qint64 where the product does not fit.
    qint64 totalSeconds() const;
    // Saturates at the end of time rather than overflowing.
    DateTime finishesAt() const;
    // Case-insensitive; false when either name is empty.
    bool isOwnedBy(const QString& name) const;

    // The JSON object (for comparisons and readers); its key order is Qt's, not the wire's.
    QJsonObject toJson() const;
    // The exchange text: keys in field order ("id", "scheduled", "scheduledIso", "targetName",
    // "targetRa", "targetDec", "kind", "exposureKey", "filters", "exposeSeconds", "shutterSeconds",
    // "frameCount", "intervalSeconds", "astro", "savedBy"), no white space, whole reals as "10.0".
    QByteArray toJsonText() const;
    // The text of an array of jobs, each as toJsonText writes it.
    static QByteArray listToJsonText(const QList<ScriptJob>& jobs);

    // None with *error left empty when the object describes no job (no usable start time or an
    // empty target name): the caller skips it. None with *error set on a type error (a text where a
    // number is expected) or a range error (a start outside what a time can hold, a number no
    // integer can hold): readers of a whole array stop there. A job whose programme, shutter or
    // interval runs past kMaxProgrammeSeconds is refused with a log line and no error: the caller
    // skips it and keeps the others.
    static std::optional<ScriptJob> fromJson(const QJsonObject& json, QString* error = nullptr);

    // "15", "30", "A", "B", "T" or the older "P".
    static bool isExposureKey(const QString& key);

    bool operator==(const ScriptJob& other) const;
};

// The stages of a script as the application names them; key to home form the panel's step strip,
// idle stands for no stage.
enum class ScriptStep { idle, key, prep, gotoTarget, autofocus, astap, guiding, settle, capture, home };

// "Idle", "Key", "Prep", "GoTo", "HFR", "ASTAP", "Guide", "Settle", "Capture", "Park".
QString scriptStepLabel(ScriptStep step);
// The nine strip stages, key to home, in order.
QList<ScriptStep> scriptStripSteps();

// The device's step codes of a running script: 1 to 9 the strip stages, 10 done, 11 failed.
inline constexpr qint64 kScriptStepDone = 10;
inline constexpr qint64 kScriptStepFailed = 11;
// The codes of the stages the pane follows: the GoTo, guiding and its settling, the capture (the
// one stage in which a running script may be stopped) and the park, the strip's last.
inline constexpr qint64 kScriptStepGoto = 3;
inline constexpr qint64 kScriptStepGuide = 6;
inline constexpr qint64 kScriptStepSettle = 7;
inline constexpr qint64 kScriptStepCapture = 8;
inline constexpr qint64 kScriptStepPark = 9;

// The code's label: the stage's for 1 to 9, "Done", "Failed", else "Run".
QString scriptStepCodeLabel(qint64 code);
// The strip stage of codes 1 to 9, else none.
std::optional<ScriptStep> scriptStepOfCode(qint64 code);
// Whether strip position 1 to 9 counts as reached at this code: every one at 10, none at 11,
// else those not beyond the code.
bool scriptStripPositionReached(int position, qint64 code);
