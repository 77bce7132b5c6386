#include "models/script_job.h"

#include "platform/date_time.h"

#include <QJsonArray>
#include <QJsonValue>

namespace {

std::optional<qint64> unixSecondsOf(const QJsonValue& value) {
    if (value.isDouble()) return qint64(value.toDouble());
    if (value.isString()) {
        if (const std::optional<DateTime> parsed = DateTime::tryParse(value.toString()))
            return parsed->millisecondsSinceEpoch() / 1000;
    }
    return std::nullopt;
}

QString textOf(const QJsonValue& value) {
    if (value.isDouble()) return QString::number(qint64(value.toDouble()));
    return value.toString();
}

} // namespace

QJsonObject ScriptJob::toJson() const {
    QJsonArray astroSlots;
    for (qint64 value : astro) astroSlots.append(value);
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("scheduled"), scheduled},
        {QStringLiteral("scheduledIso"), DateTime::fromMillisecondsSinceEpoch(scheduled * 1000, true).toIso8601String()},
        {QStringLiteral("targetName"), targetName},
        {QStringLiteral("targetRa"), targetRa},
        {QStringLiteral("targetDec"), targetDec},
        {QStringLiteral("kind"), kind},
        {QStringLiteral("exposureKey"), exposureKey},
        {QStringLiteral("filters"), QJsonArray::fromStringList(filters)},
        {QStringLiteral("exposeSeconds"), exposeSeconds},
        {QStringLiteral("shutterSeconds"), shutterSeconds},
        {QStringLiteral("frameCount"), frameCount},
        {QStringLiteral("intervalSeconds"), intervalSeconds},
        {QStringLiteral("astro"), astroSlots},
        {QStringLiteral("savedBy"), savedBy},
    };
}

std::optional<ScriptJob> ScriptJob::fromJson(const QJsonObject& json) {
    std::optional<qint64> scheduled = unixSecondsOf(json.value(QLatin1String("scheduled")));
    if (!scheduled) scheduled = unixSecondsOf(json.value(QLatin1String("scheduledIso")));
    if (!scheduled) return std::nullopt;
    ScriptJob job;
    job.targetName = json.value(QLatin1String("targetName")).toString().trimmed();
    if (job.targetName.isEmpty()) return std::nullopt;
    job.id = textOf(json.value(QLatin1String("id")));
    job.scheduled = *scheduled;
    job.targetRa = json.value(QLatin1String("targetRa")).toDouble();
    job.targetDec = json.value(QLatin1String("targetDec")).toDouble();
    job.kind = json.value(QLatin1String("kind")).toString(QStringLiteral("unknown"));
    job.exposureKey = json.value(QLatin1String("exposureKey")).toString(QStringLiteral("A"));
    for (const QJsonValue& filter : json.value(QLatin1String("filters")).toArray()) job.filters << filter.toString();
    job.exposeSeconds = json.value(QLatin1String("exposeSeconds")).toDouble();
    job.shutterSeconds = json.value(QLatin1String("shutterSeconds")).toDouble();
    job.frameCount = qint64(json.value(QLatin1String("frameCount")).toDouble());
    job.intervalSeconds = json.value(QLatin1String("intervalSeconds")).toDouble();
    job.astro.clear();
    for (const QJsonValue& value : json.value(QLatin1String("astro")).toArray()) {
        if (job.astro.size() == kAstroSlots) break;
        job.astro << qint64(value.toDouble());
    }
    while (job.astro.size() < kAstroSlots) job.astro << 0;
    job.savedBy = json.value(QLatin1String("savedBy")).toString();
    return job;
}
