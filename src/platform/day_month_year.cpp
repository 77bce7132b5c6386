/*
 * Moves the instant to local time before taking the date, as its UTC day can differ.
 */
#include "platform/day_month_year.h"

#include "platform/formats.h"

QString dayMonthYearText(const QDateTime& instant) {
    const QDate date = instant.toLocalTime().date();
    return QString::number(date.day()) + QLatin1Char('/') + QString::number(date.month()) + QLatin1Char('/') +
           zeroPadded(date.year(), 4);
}
