#pragma once

#include <QString>
#include <QtGlobal>

// Time and angle texts of the charts and the data card that split a value into whole units, whole
// minutes and rounded seconds, carrying 60 seconds into the minutes and 60 minutes into the units.

struct SexagesimalParts {
    qint64 units = 0; // hours or degrees
    qint64 minutes = 0;
    qint64 seconds = 0;
};

// Of a non-negative finite value; seconds rounded halves away from zero, with the carry.
SexagesimalParts sexagesimalParts(double value);

// HH:MM:SS, each part at least two digits; "--:--:--" for a value that is not finite.
QString formatClockHMS(double hours);
