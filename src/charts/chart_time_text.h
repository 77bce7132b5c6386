#pragma once

#include "platform/formats.h"

#include <QString>

// HH:MM:SS of a value split as sexagesimalParts splits it, each part at least two digits;
// "--:--:--" for a value that is not finite.
QString formatClockHMS(double hours);
