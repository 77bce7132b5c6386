#pragma once

#include <QString>

#include <optional>

// Files of our own that failed to read are kept for inspection under "<name>.corrupt" (or
// ".corrupt.<n>" when that is taken) rather than being overwritten.

// The first free name of that form beside path.
QString freeDamagedFileName(const QString& path);

// Copies path beside itself under a free damaged-file name, unless an earlier copy with the same
// bytes is already there. The copy's file name, or none when it could not be made.
std::optional<QString> keepDamagedCopy(const QString& path);
