#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The imaging camera the device uses: the ZWO ASI astronomy camera ("ccd"), a DSLR ("dslr"), or
// none. The texts are the device's and the logs'.
enum class ImagerType { none, ccd, dslr };

QString toText(ImagerType type);
// The exact texts "none", "ccd" and "dslr"; anything else is none of them.
std::optional<ImagerType> imagerTypeFromText(QStringView text);

// The camera of a running capture: an imager, the mount's own run, or none.
enum class CaptureCamera { none, ccd, dslr, mount };

QString toText(CaptureCamera camera);
