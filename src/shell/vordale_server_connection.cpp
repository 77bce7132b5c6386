/*
 * Keeps one process-wide connection record and fills it from the stored preferences. All values
 * are read and checked before the first is assigned, so a failed check leaves the whole record
 * unchanged.
 */
#include "shell/vordale_server_connection.h"

#include "platform/debug_log.h"
#include "platform/preferences.h"
#include "platform/stored_number.h"

VordaleServerConnection& VordaleServerConnection::instance() {
    // Allocated and never deleted, so the object stays valid while other static objects are
    // destroyed at exit.
    static VordaleServerConnection* connection = new VordaleServerConnection;
    return *connection;
}

QCoro::Task<> VordaleServerConnection::loadConnectionSettings() {
    try {
        const Preferences& preferences = Preferences::instance();
        const auto host =
            preferences.getString(QStringLiteral("vordale_server_host")).checked(QStringLiteral("vordale_server_host"));
        const QString portKey = QStringLiteral("vordale_server_port");
        const PreferenceRead<qint64> storedPort = preferences.getInt(portKey);
        // Called for its check alone: the result is dropped, and port gets its value from the next
        // check.
        storedPort.checked(portKey);
        const std::optional<qint64> port = checkedPreference(storedPort, kStoredPort, portKey);
        const auto autoReconnect = preferences.getBool(QStringLiteral("vordale_server_auto_reconnect"))
                                       .checked(QStringLiteral("vordale_server_auto_reconnect"));
        if (host) _host = *host;
        if (port) _port = int(*port);
        if (autoReconnect) _autoReconnect = *autoReconnect;
        addDebugMessage(QStringLiteral("Loaded vordale server connection settings"));
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error loading vordale server settings: ") + QString::fromUtf8(error.what()));
    }
    // Nothing is awaited here, so this statement is what makes the function a coroutine.
    co_return;
}
