#pragma once

#include <QString>

#include <stdexcept>

// A failure of the SSH maintenance connection. Its message never holds a password or key text.
class SSHException : public std::runtime_error {
public:
    explicit SSHException(QString message, bool hostKeyChanged = false)
        : std::runtime_error(message.toStdString()), _message(std::move(message)), _hostKeyChanged(hostKeyChanged) {}

    const QString& message() const { return _message; }
    // How the terminal names the failure after "Connection failed: ".
    QString displayText() const { return QStringLiteral("Exception: ") + _message; }
    // The server's key cannot be trusted (another key than the one known for it, or the known hosts
    // cannot be read): no other login may be tried.
    bool hostKeyChanged() const { return _hostKeyChanged; }

private:
    QString _message;
    bool _hostKeyChanged;
};
