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

    // The command ends in the application's own status step, echoing statusKey and the exit
    // status: neither the step nor the line it prints is the user's to see.
    CommandDisplay hidingStatus(QString statusKey) const {
        CommandDisplay display = *this;
        display._statusKey = std::move(statusKey);
        return display;
    }
    const std::optional<QString>& statusKey() const { return _statusKey; }

    QString shownFor(const QString& command) const {
        QString shown = _description.value_or(command);
        if (_statusKey) {
            const QString step = QStringLiteral("; echo \"") + *_statusKey + QStringLiteral("$?\"");
            if (shown.endsWith(step)) shown.chop(step.size());
        }
        return shown;
    }

private:
    explicit CommandDisplay(std::optional<QString> description) : _description(std::move(description)) {}

    std::optional<QString> _description;
    std::optional<QString> _statusKey;
};

// Takes the status line (the key, the digits of the status and its line feed) out of output as it
// streams: text that may be the start of it is held back until the next chunk or the end.
class StatusLineFilter {
public:
    explicit StatusLineFilter(QString key) : _key(std::move(key)) {}

    QString feed(const QString& text) {
        _pending += text;
        QString out;
        while (!_pending.isEmpty()) {
            const qsizetype at = _pending.indexOf(_key);
            if (at < 0) {
                // Keep the longest end that begins the key.
                qsizetype keep = std::min<qsizetype>(_key.size() - 1, _pending.size());
                while (keep > 0 && !_key.startsWith(QStringView(_pending).right(keep)))
                    --keep;
                out += _pending.left(_pending.size() - keep);
                _pending = _pending.right(keep);
                break;
            }
            qsizetype end = at + _key.size();
            while (end < _pending.size() && _pending[end].isDigit())
                ++end;
            if (end == _pending.size()) {
                // The status may go on in the next chunk.
                out += _pending.left(at);
                _pending = _pending.mid(at);
                break;
            }
            if (_pending[end] == u'\n') ++end;
            out += _pending.left(at);
            _pending = _pending.mid(end);
        }
        return out;
    }
    // What is left at the end: a status line at the very end is not shown either.
    QString finish() {
        QString rest = std::exchange(_pending, QString());
        if (rest.startsWith(_key)) return {};
        return rest;
    }

private:
    QString _key;
    QString _pending;
};
