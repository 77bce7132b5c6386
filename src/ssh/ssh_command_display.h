#pragma once

#include <QString>

#include <optional>

// How a command is shown in the terminal and the debug log. Every caller of executeCommand
// chooses one, so a command that carries a secret (a link token, a Wi-Fi password) cannot reach
// the screen or the log by a forgotten argument: it is shown only under its description.
class CommandDisplay {
public:
    // The command holds nothing secret and is shown as it stands.
    static CommandDisplay asTyped() { return CommandDisplay(std::nullopt); }
    // The command is shown and logged only as description.
    static CommandDisplay as(QString description) { return CommandDisplay(std::move(description)); }

    QString shownFor(const QString& command) const { return _description.value_or(command); }

private:
    explicit CommandDisplay(std::optional<QString> description) : _description(std::move(description)) {}

    std::optional<QString> _description;
};
