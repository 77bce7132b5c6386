#pragma once

#include <QDateTime>
#include <QString>

// An instant's local date as the account pages write it: day/month/year, day and month without
// leading zeros, the year with four digits ("5/3/2026").
QString dayMonthYearText(const QDateTime& instant);
