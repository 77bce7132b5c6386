#pragma once

#include "device/vantrel_commands.h"

#include <QtGlobal>

#include <optional>

// The guider's outstanding requests: raised when a guider image or drift request is written and
// lowered by its reply, so the guider-frame timer neither floods the link nor waits for ever.
// Times are monotonic milliseconds.
class VantrelGuiderRequests {
public:
    void written(VantrelCommands command);
    void arrived(int code);
    // A new batch starts the count afresh; answers of the old one no longer hold it up.
    void clearImagesInFlight() { _guiderImagesInFlight = 0; }

    std::optional<qint64> lastGuiderImageSent() const { return _lastGuiderImageSent; }
    int guiderImagesInFlight() const { return _guiderImagesInFlight; }
    std::optional<qint64> lastDriftRequestSent() const { return _lastDriftRequestSent; }

private:
    std::optional<qint64> _lastGuiderImageSent;
    int _guiderImagesInFlight = 0;
    std::optional<qint64> _lastDriftRequestSent;
};
