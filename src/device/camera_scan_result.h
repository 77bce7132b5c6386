#pragma once

#include <QString>

#include <optional>

// What a camera detection found and set up; an error text when it could not do all of it.
struct CameraScanResult {
    bool dslrDetected = false;
    bool dslrInitialized = false;
    bool ccdDetected = false;
    bool ccdInitialized = false;
    bool imagerActive = false;
    std::optional<QString> error;
};
