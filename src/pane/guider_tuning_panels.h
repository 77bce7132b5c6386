#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <variant>
#include <vector>

// One stored setting a tuning panel edits: its preference key, its label and what it takes.
struct TuningSetting {
    struct Choice {
        QStringList values;
        QString fallback;
    };
    struct Whole {
        int min, max, fallback;
        QString unit;
    };
    struct Decimal {
        double min, max, fallback;
    };
    struct Flag {
        bool fallback;
    };
    QString key;
    QString label;
    std::variant<Choice, Whole, Decimal, Flag> kind;
};

// A column of editors, one per setting: each shows the stored value (else its default) and stores
// every change at once. A value out of range is held at the range's edge by its editor.
class TuningSettingsForm : public QWidget {
    Q_OBJECT
public:
    TuningSettingsForm(const QString& title, std::vector<TuningSetting> settings, QWidget* parent = nullptr);
};

// The mount and focuser parameters: the slow focus speeds of the imager's and the guider's
// focusers, in milliseconds per step.
class KorvoSettings : public TuningSettingsForm {
    Q_OBJECT
public:
    explicit KorvoSettings(QWidget* parent = nullptr);
    static std::vector<TuningSetting> settings();
};

// The autoguider's settings and fine tuning that the joystick's guiding start sends.
class LinGuiderSettings : public TuningSettingsForm {
    Q_OBJECT
public:
    explicit LinGuiderSettings(QWidget* parent = nullptr);
    static std::vector<TuningSetting> settings();
};
