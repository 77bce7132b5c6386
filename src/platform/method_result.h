#pragma once

#include <QString>
#include <QVariant>

// The answer to a call on a named native channel.
class MethodResult {
public:
    enum class Kind { Success, Error, NotImplemented };

    static MethodResult success(QVariant value = {}) { return MethodResult(Kind::Success, std::move(value), {}, {}); }
    static MethodResult error(QString code, QString message = {}, QVariant details = {}) {
        return MethodResult(Kind::Error, std::move(details), std::move(code), std::move(message));
    }
    // What a channel answers when nothing on the other side handles it.
    static MethodResult notImplemented() { return MethodResult(Kind::NotImplemented, {}, {}, {}); }

    Kind kind() const { return _kind; }
    bool isSuccess() const { return _kind == Kind::Success; }
    bool isError() const { return _kind == Kind::Error; }
    bool isNotImplemented() const { return _kind == Kind::NotImplemented; }
    // The result of a success, the details of an error.
    const QVariant& value() const { return _value; }
    const QString& errorCode() const { return _errorCode; }
    const QString& errorMessage() const { return _errorMessage; }

private:
    MethodResult(Kind kind, QVariant value, QString code, QString message)
        : _kind(kind), _value(std::move(value)), _errorCode(std::move(code)), _errorMessage(std::move(message)) {}

    Kind _kind;
    QVariant _value;
    QString _errorCode;
    QString _errorMessage;
};
