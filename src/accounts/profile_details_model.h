#pragma once

#include "platform/change_notifier.h"

#include <QList>
#include <QString>

// The five profile fields of the details page, kept in the preference store of this computer
// only: filled with defaults, then with what is stored; the defaults are stored once when
// nothing is; each change is stored unless it leaves the field blank.
class ProfileDetailsModel : public ChangeNotifier {
    Q_OBJECT
public:
    enum class Keyboard { text, email, phone, number };
    struct Field {
        QString key; // "name", ...; stored under "profile_" + key
        QString label;
        QString defaultValue;
        Keyboard keyboard = Keyboard::text;
    };

    static const QList<Field>& fields();
    static QString preferenceKey(const QString& key) { return QStringLiteral("profile_") + key; }

    explicit ProfileDetailsModel(QObject* parent = nullptr);

    bool isLoading() const { return _loading; }
    QString value(const QString& key) const;
    // Fills the fields from the store; see the class comment.
    void load();
    // A change typed by the user. Tokens keep their digits only. Returns the text the field holds.
    QString edit(const QString& key, const QString& text);

private:
    void saveAllDefaultValues() const;

    bool _loading = true;
    QList<QString> _values;
};
