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
          _what((this->code.isEmpty() ? this->message : this->code).toUtf8()) {}

    // The code, or the message when there is no code.
    const char* what() const noexcept override { return _what.constData(); }
    // How a screen or the terminal names the failure.
    QString displayText() const { return QStringLiteral("Exception: ") + message; }

    QString code;
    QString message;

private:
    QByteArray _what;
};
