/*
 * Accepts a finite double inside a closed range, bounds included, and logs any other with its
 * source and reason.
 */
#include "platform/incoming_number.h"

#include "platform/debug_log.h"

#include <QLocale>
#include <QString>

#include <cmath>

bool acceptIncomingNumber(QStringView source, QStringView what, double value, IncomingRange range) {
    if (std::isfinite(value) && value >= range.low && value <= range.high) return true;
    const QString reason =
        std::isfinite(value)
            ? QStringLiteral("outside [%1, %2]").arg(QString::number(range.low), QString::number(range.high))
            : QStringLiteral("not finite");
    // Shortest round-trip digits keep a near miss visible: 24.000000000000004 is not logged as 24.
    addDebugMessage(QStringLiteral("%1: %2 %3 refused, %4")
                        .arg(source, what, QString::number(value, 'g', QLocale::FloatingPointShortest), reason));
    return false;
}
