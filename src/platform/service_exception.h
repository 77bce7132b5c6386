#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A failure at a service boundary (account server, relay, update, SSH): a short code that callers
// compare and an English message that is shown to the user as it stands, so it never carries a
// pass, a password, a key or a header. Failures without a code of their own leave it empty.
class ServiceException : public std::exception {
public:
    ServiceException(QString code, QString message)
        : code(std::move(code)), message(std::move(message)),
          _what((this->message.isEmpty() ? this->code : this->message).toUtf8()) {}

    // The message, as a log line should read it; the code when there is no message.
    const char* what() const noexcept override { return _what.constData(); }
    // How a screen or the terminal names the failure.
    QString displayText() const { return QStringLiteral("Exception: ") + message; }

    QString code;
    QString message;

private:
    QByteArray _what;
};
