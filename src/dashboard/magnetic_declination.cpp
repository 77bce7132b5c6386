/*
 * Packs the place and time into one map, asks the native channel for the declination and sorts the
 * answer: a platform error becomes 0, and whatever else is not a usable number throws, which the
 * caller meets when it awaits the task.
 */
#include "dashboard/magnetic_declination.h"

#include "platform/formats.h"
#include "platform/incoming_number.h"
#include "platform/native_channels.h"

#include <QVariantMap>
#include <QtDebug>

QCoro::Task<double> MagneticDeclination::calculateDeclination(DateTime time, double latitude, double longitude,
                                                              double altitude) {
    // The timestamp goes out in whole seconds, rounded down, so -1.5 s becomes -2 rather than -1.
    const QVariantMap argument{
        {QStringLiteral("latitude"), latitude},
        {QStringLiteral("longitude"), longitude},
        {QStringLiteral("altitude"), altitude},
        {QStringLiteral("timestamp"), floorDiv(time.microsecondsSinceEpoch(), 1'000'000)},
    };
    const MethodResult result =
        NativeChannels::instance().invokeMethod(QLatin1String(kChannel), QLatin1String(kMethod), argument);
    if (result.isError()) {
        qWarning().noquote() << QStringLiteral("Failed to calculate declination: ") + result.errorMessage();
        co_return 0.0;
    }
    if (result.isNotImplemented()) throw Unavailable("No magnetic declination service on this platform");
    if (result.value().typeId() != QMetaType::Double) throw Unavailable("Magnetic declination answer is not a number");
    // A declination outside a half turn either way is no declination; the compass then shows the magnetic heading.
    if (!acceptIncomingNumber(u"Magnetic declination", u"declination", result.value().toDouble(),
                              IncomingRange{-180, 180}))
        throw Unavailable("Magnetic declination answer is out of range");
    co_return result.value().toDouble();
}
