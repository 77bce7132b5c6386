/*
 * Turns the server's JSON on online setups into checked OnlineSetup values and writes a setup's
 * access settings as configuration text. Entries without a usable id or name are skipped, while
 * bad optional fields fall back to defaults, so one faulty entry does not cost the whole list. The
 * id and viewer-limit checks are shared with the relay requests.
 */
#include "accounts/online_setup.h"

#include "platform/incoming_number.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace {
constexpr int kMaxSetupIdLength = 128;
}

bool isValidSetupId(const QString& id) {
    if (id.isEmpty() || id.size() > kMaxSetupIdLength) return false;
    // Percent-encoding normally leaves dots as they are, and as a path segment these two would be
    // resolved away, leading to another path.
    if (id == QLatin1String(".") || id == QLatin1String("..")) return false;
    for (const QChar c : id) {
        // Refusing surrogates excludes every character beyond U+FFFF, such as emoji; the format
        // category covers invisible ones such as the zero-width joiner.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.isSurrogate() || c.category() == QChar::Other_Format)
            return false;
    }
    return true;
}

std::optional<int> maxViewersFrom(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    // Drops the fraction towards zero, so 7.9 gives 7. The range tests must come before the cast,
    // because converting a double outside the range of int is undefined; 3000000000 becomes
    // 2147483647.
    const double number = std::trunc(value.toDouble());
    if (!std::isfinite(number)) return std::nullopt;
    if (number > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (number < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(number);
}

namespace {
// Characters that a line reader may take as the end of a line, or that have no place in a value.
bool fitsOneLine(const QString& value) {
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029) return false;
    }
    return true;
}
} // namespace

std::optional<QString> OnlineSetup::setupAccessConfig() const {
    const QString mode = accessMode.isEmpty() ? QStringLiteral("public") : accessMode;
    // Each value must stay on its own line: a line break inside master would read as a further
    // key.
    if (!fitsOneLine(mode) || !fitsOneLine(master)) return std::nullopt;
    // The arg() call with several strings fills all places in one pass, so a "%3" inside master
    // stays as text.
    return QStringLiteral("mode=%1\nmaster=%2\nmax_viewers=%3\nsuspended=%4\n")
        .arg(mode, master, QString::number(maxViewers), suspended ? QStringLiteral("1") : QStringLiteral("0"));
}

QList<OnlineSetup> OnlineSetup::parseList(const QJsonObject& reply) {
    QList<OnlineSetup> setups;
    const QJsonValue list = reply.value(QLatin1String("setups"));
    if (!list.isArray()) return setups;
    for (const QJsonValue& element : list.toArray()) {
        if (!element.isObject()) continue;
        const QJsonObject object = element.toObject();
        const QJsonValue id = object.value(QLatin1String("id"));
        const QJsonValue name = object.value(QLatin1String("name"));
        if (!id.isString() || !name.isString()) continue;
        if (!isValidSetupId(id.toString())) continue;
        OnlineSetup setup;
        setup.id = id.toString();
        setup.name = name.toString();
        const QJsonValue mode = object.value(QLatin1String("access_mode"));
        setup.accessMode = mode.isString() ? mode.toString() : QStringLiteral("public");
        // From here on "semi" is handled as private, so callers of this list do not meet it.
        if (setup.accessMode == QLatin1String("semi")) setup.accessMode = QStringLiteral("private");
        const QJsonValue lat = object.value(QLatin1String("lat"));
        const QJsonValue lon = object.value(QLatin1String("lon"));
        // A site off the globe is left unknown rather than passed to the planner.
        const QString source = QStringLiteral("Online setups");
        // Latitude and longitude are judged separately, so one may be set without the other.
        if (lat.isDouble() && acceptIncomingNumber(source, QStringLiteral("lat of ") + setup.id, lat.toDouble(),
                                                   kIncomingLatitudeDegrees))
            setup.latitude = lat.toDouble();
        if (lon.isDouble() && acceptIncomingNumber(source, QStringLiteral("lon of ") + setup.id, lon.toDouble(),
                                                   kIncomingLongitudeDegrees))
            setup.longitude = lon.toDouble();
        // Only a JSON true counts; a missing field, 1 or "true" reads as false.
        setup.online = object.value(QLatin1String("online")) == QJsonValue(true);
        setup.suspended = object.value(QLatin1String("suspended")) == QJsonValue(true);
        const QJsonValue master = object.value(QLatin1String("master"));
        setup.master = master.isString() ? master.toString() : QString();
        setup.maxViewers = maxViewersFrom(object.value(QLatin1String("max_viewers"))).value_or(0);
        setups.append(setup);
    }
    return setups;
}
