#pragma once

#include <QString>
#include <QtGlobal>

// The role the device grants this client; the wire byte is the member's position.
enum class ClientRole : quint8 { viewer = 0, master = 1, admin = 2 };

// A byte the device does not define reads as viewer: no rights are assumed.
inline ClientRole clientRoleFromByte(quint8 byte) { return byte <= 2 ? static_cast<ClientRole>(byte) : ClientRole::viewer; }

// "ClientRole.viewer".
QString toString(ClientRole role);
