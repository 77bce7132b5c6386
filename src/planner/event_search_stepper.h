#pragma once

#include "platform/date_time.h"

// A long search cut into slices, each short enough for one turn of the event loop. The caller
// runs step() once per turn until it answers true and then reads result(); between two slices it
// may drop the search, which keeps nothing outside itself.
class EventSearchStepper {
public:
    virtual ~EventSearchStepper() = default;
    // Runs one slice; true when the search has finished.
    virtual bool step() = 0;
    // The instant at which the simulation starts: the search's start when nothing was found.
    virtual DateTime result() const = 0;
    // Slices run so far.
    int slices() const { return _slices; }

protected:
    int _slices = 0;
};
