#pragma once

#include "platform/date_time.h"

#include <QString>
#include <optional>

// The sky browser's number texts: whole units, whole minutes and rounded seconds, with 60 seconds
// carried into the minutes and 60 minutes into the units.

// HH:MM:SS of hours (5.99999 gives 06:00:00).
QString skyBrowserHours(double hours);
// [-]DD° MM' SS" of degrees; none reads as zero.
QString skyBrowserDegrees(std::optional<double> degrees);
// An info field's value: "--" for none, a size as "12.3'" under the label "Size", else degrees.
QString skyBrowserFieldValue(const QString& label, std::optional<double> value);
// An event's own clock time as HH:MM:SS, "--:--:--" for none.
QString skyBrowserEventTime(const std::optional<DateTime>& time);
// The site-local date as 2025-03-07.
QString skyBrowserDate(const DateTime& time);
