#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

// The legacy connection record; the connection screen only uses its host to pre-select an entry.
class VordaleServerConnection {
public:
    static VordaleServerConnection& instance();

    QString host() const { return _host; }
    int port() const { return _port; }
    bool autoReconnect() const { return _autoReconnect; }

    // Each stored key replaces its default only when present; a stored value of another type is
    // logged and the values kept as they were.
    QCoro::Task<> loadConnectionSettings();

private:
    VordaleServerConnection() = default;

    QString _host = QStringLiteral("192.168.1.2");
    int _port = 8080;
    bool _autoReconnect = true;
};
