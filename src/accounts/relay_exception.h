#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The error of the relay tunnel; the message is shown to the user as it stands.
class RelayException : public std::exception {
public:
    RelayException(QString code, QString message)
        : code(std::move(code)), message(std::move(message)), _what(this->code.toUtf8()) {}

    const char* what() const noexcept override { return _what.constData(); }

    QString code;
    QString message;

private:
    QByteArray _what;
};
