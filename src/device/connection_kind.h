#pragma once

#include <QString>

// How the device is reached: its own access point, the local network, the online server, or not
// at all.
enum class ConnectionKind { offline, apMode, local, vps };

// "offline", "ap_mode", "local", "vps".
QString toText(ConnectionKind kind);
