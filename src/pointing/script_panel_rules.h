#pragma once

#include "platform/date_time.h"

#include <QDate>
#include <QString>

#include <optional>

// The script panel's decisions, apart from its widgets: which screen it shows, who may stop the
// running script, the editor's total duration, the target's position line and the days the start
// can be picked on. Pure functions of their inputs; times are the device zone's local time.

enum class ScriptPanelScreen { list, editor };

// The editor only while the controller edits, someone is signed in and the device runs nothing:
// a script starting on the device takes the panel back to the list.
ScriptPanelScreen scriptPanelScreen(bool editing, bool signedIn, bool deviceRunning);

// What the list knows of the running script and of the user, for the stop button.
struct ScriptStopFacts {
    bool signedIn = false;
    bool running = false;
    int stepCode = 0;
    QString author;      // as the device reports it; empty when it names none
    QString accountName; // the signed-in account's name
    bool accountIsAdmin = false;
    bool deviceGrantedAdmin = false; // the device made this client administrator
};

// The stop button shows only in the capture stage (step 8), to the author (letter case aside),
// to an administrator, or to anyone signed in when the device names no author.
bool scriptMayStop(const ScriptStopFacts& facts);

// The editor's title: one pass of the programme times the queued filters, "00:00:00" without a
// programme mode or without filters.
QString scriptTotalDurationLabel(const std::optional<QString>& exposureKey, qint64 durationSeconds, int queuedSlots);

// "Position: Alt 41°, Az 128°" for the draft's target at its start, a solar-system body by its
// name before the coordinates; none without either.
std::optional<QString> scriptPositionLabel(const DateTime& when, const std::optional<QString>& targetName,
                                           std::optional<double> ra, std::optional<double> dec, double latitude,
                                           double longitude);

// The start of a job in the list and the editor: "5 Mar  21:00".
QString scriptWhenText(const DateTime& when);

// The days the start can be picked on: today up to 365 days on, opening on the draft's day, or on
// today when the draft lies in the past.
struct ScriptDayChoice {
    QDate first;
    QDate last;
    QDate initial;
};
ScriptDayChoice scriptDayChoice(const DateTime& now, const DateTime& draftScheduled);

// The local start for a picked day and time of day, seconds 0.
DateTime scriptStartAt(QDate day, int hour, int minute);
