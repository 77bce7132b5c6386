#pragma once

#include <QString>

// Every host and base URL the program talks to is a setting: the preference under key when it
// holds a non-empty text, else defaultValue (a value of another type is logged and passed over).
QString serviceSetting(const QString& key, const QString& defaultValue);

// The maker's online server, reached by its own host name (not through the relay).
inline constexpr char kMakerServerHostKey[] = "korvo_maker_server_host";
inline constexpr char kDefaultMakerServerHost[] = "vps.korvo.app";
QString makerServerHost();
