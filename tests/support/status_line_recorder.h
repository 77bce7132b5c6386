#pragma once

#include "platform/display_snack_bar.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// Binds the status line for one test and records every message shown on it.
class StatusLineRecorder : public QObject {
public:
    struct Shown {
        QString text;
        int durationMs;
        std::optional<int> countdownSeconds;
    };

    StatusLineRecorder() {
        DisplaySnackBar::bind(
            this,
            [this](const QString& text, int durationMs, std::optional<int> countdown) {
                shown.append({text, durationMs, countdown});
            },
            [this](const QString& text) { withdrawn.append(text); });
    }
    ~StatusLineRecorder() override { DisplaySnackBar::unbind(this); }

    QStringList texts() const {
        QStringList out;
        for (const Shown& s : shown) out << s.text;
        return out;
    }
    void clear() {
        shown.clear();
        withdrawn.clear();
    }

    QList<Shown> shown;
    // The texts taken down early.
    QStringList withdrawn;
};
