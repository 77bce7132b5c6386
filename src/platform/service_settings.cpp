/*
 * Looks up text settings in the preferences and returns them trimmed, or the caller's default when
 * there is no usable text.
 */
#include "platform/service_settings.h"

#include "platform/debug_log.h"
#include "platform/preferences.h"

QString serviceSetting(const QString& key, const QString& defaultValue) {
    const auto stored = Preferences::instance().getString(key);
    if (stored.wrongType) {
        addDebugMessage(QStringLiteral("Preferences: the setting \"%1\" is not a text; using the default").arg(key));
    }
    // A wrong type leaves value empty and ends here too; a stored "  " counts as unset.
    if (!stored.value || stored.value->trimmed().isEmpty()) return defaultValue;
    return stored.value->trimmed();
}

QString makerServerHost() {
    return serviceSetting(QString::fromLatin1(kMakerServerHostKey), QString::fromLatin1(kDefaultMakerServerHost));
}
