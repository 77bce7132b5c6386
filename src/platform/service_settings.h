#pragma once

#include <QString>

// Every host and base URL the program talks to is a setting: the preference under key when it
// holds a non-empty text, else defaultValue (a value of another type is logged and passed over).
QString serviceSetting(const QString& key, const QString& defaultValue);
