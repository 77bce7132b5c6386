#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The error of every account-server operation. The message is shown to the user as it stands, so
// it never carries a pass, a password, a signature or a header.
class AccountException : public std::exception {
public:
    AccountException(QString code, QString message)
        : code(std::move(code)), message(std::move(message)), _what(this->code.toUtf8()) {}

    const char* what() const noexcept override { return _what.constData(); }

    QString code;
    QString message;

private:
    QByteArray _what;
};
