/*
 * Records when guider image and drift requests are written and clears the records as their replies
 * arrive.
 */
#include "device/vantrel_guider_requests.h"

#include "platform/clock.h"

void VantrelGuiderRequests::written(VantrelCommands command) {
    if (command == VantrelCommands::GET_IMAGE) {
        _lastGuiderImageSent = Clock::instance().monotonicMs();
        ++_guiderImagesInFlight;
    } else if (command == VantrelCommands::GET_DRIFT_DATA) {
        _lastDriftRequestSent = Clock::instance().monotonicMs();
    }
}

void VantrelGuiderRequests::arrived(int code) {
    if (code == vantrelCode(VantrelCommands::GET_IMAGE) && _guiderImagesInFlight > 0) {
        // With two images in flight the first reply leaves the time standing; only the second,
        // taking the count to 0, clears it.
        if (--_guiderImagesInFlight == 0) _lastGuiderImageSent.reset();
    } else if (code == vantrelCode(VantrelCommands::GET_DRIFT_DATA)) {
        _lastDriftRequestSent.reset();
    }
}
