#pragma once

#include "accounts/online_setup.h"

#include <QString>

#include <optional>

// The access editor of one online setup while its dialog is open: mode, permanent master and
// viewer seats (0 to 16).
class SetupAccessEditor {
public:
    static constexpr int kMaxSeats = 16;

    explicit SetupAccessEditor(OnlineSetup setup);

    const OnlineSetup& setup() const { return _setup; }
    QString title() const { return _setup.name + QStringLiteral(" access"); }

    const QString& mode() const { return _mode; }
    bool isPrivate() const { return _mode == QLatin1String("private"); }
    // "public" or "private"; anything else (a choice that leaves nothing selected) is ignored.
    void setMode(const QString& mode);
    QString helpLine() const;

    QString master; // as typed
    int seats() const { return _seats; }
    // The slider's value, rounded and kept within 0..16.
    void setSeats(double value);
    QString seatsLine() const;

    // What is sent on save: the master trimmed, the seats only for a private mode.
    QString masterToSend() const { return master.trimmed(); }
    std::optional<int> seatsToSend() const { return isPrivate() ? std::optional<int>(_seats) : std::nullopt; }

private:
    OnlineSetup _setup;
    QString _mode;
    int _seats = 0;
};
