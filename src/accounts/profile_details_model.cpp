/*
 * Keeps the page's values in a list that runs parallel to the static field table, so a field has
 * the same index in both. The constructor seeds that list with the defaults, load() replaces it in
 * one step with what the store holds, and edit() changes one entry and writes it through.
 * Listeners are told when loading ends, whether it worked or not; an edit reports back through its
 * return value instead.
 */
#include "accounts/profile_details_model.h"

#include "accounts/account_notices.h"
#include "platform/preferences.h"

#include <QPointer>
#include <QTimer>

#include <cstdio>

const QList<ProfileDetailsModel::Field>& ProfileDetailsModel::fields() {
    static const QList<Field> table{
        {QStringLiteral("name"), QStringLiteral("Name"), QStringLiteral("Your Name"), Keyboard::text},
        {QStringLiteral("email"), QStringLiteral("Email"), QStringLiteral("you@example.com"), Keyboard::email},
        {QStringLiteral("phone"), QStringLiteral("Phone"), QStringLiteral("0123456789"), Keyboard::phone},
        {QStringLiteral("city"), QStringLiteral("City"), QStringLiteral("Your City"), Keyboard::text},
        {QStringLiteral("tokens"), QStringLiteral("Tokens"), QStringLiteral("0"), Keyboard::number},
    };
    return table;
}

ProfileDetailsModel::ProfileDetailsModel(QObject* parent) : ChangeNotifier(parent) {
    for (const Field& field : fields()) _values << field.defaultValue;
}

QString ProfileDetailsModel::value(const QString& key) const {
    for (qsizetype i = 0; i < fields().size(); ++i)
        if (fields()[i].key == key) return _values[i];
    return {};
}

void ProfileDetailsModel::load() {
    const Preferences& prefs = Preferences::instance();
    // Reads go into a copy, so a read that throws halfway leaves the shown values as they were.
    QList<QString> values = _values;
    bool anyStored = false;
    bool writeDefaults = false;
    try {
        for (qsizetype i = 0; i < fields().size(); ++i) {
            const QString key = preferenceKey(fields()[i].key);
            const std::optional<QString> stored = prefs.getString(key).checked(key);
            // An empty stored text counts as not stored: the field keeps the value it has.
            if (stored && !stored->isEmpty()) {
                values[i] = *stored;
                anyStored = true;
            }
        }
        writeDefaults = !anyStored;
    } catch (const std::exception& e) {
        std::printf("Error loading profile data: %s\n", e.what());
        std::fflush(stdout);
        _loading = false;
        notifyListeners();
        return;
    }
    _values = values;
    _loading = false;
    notifyListeners();
    // Reached only when no field had a stored value; a single stored one, say the city, keeps the
    // defaults from being written.
    if (writeDefaults) {
        // After the frame that shows the fields, and only while the panel is open.
        QTimer::singleShot(0, this, [] { AccountNotices::raise(ProfileDefaultsNotice{}); });
        saveAllDefaultValues();
    }
}

void ProfileDetailsModel::saveAllDefaultValues() const {
    Preferences& prefs = Preferences::instance();
    for (const Field& field : fields()) prefs.setString(preferenceKey(field.key), field.defaultValue);
}

QString ProfileDetailsModel::edit(const QString& key, const QString& text) {
    for (qsizetype i = 0; i < fields().size(); ++i) {
        const Field& field = fields()[i];
        if (field.key != key) continue;
        QString kept = text;
        // Compares against ASCII digits, so "1,2a" becomes "12"; QChar::isDigit would also let
        // digits of other scripts through.
        if (field.keyboard == Keyboard::number) kept.removeIf([](QChar c) { return c < QLatin1Char('0') || c > QLatin1Char('9'); });
        _values[i] = kept;
        if (!kept.trimmed().isEmpty()) Preferences::instance().setString(preferenceKey(key), kept);
        return kept;
    }
    // A key outside the table changes nothing and stores nothing.
    return text;
}
