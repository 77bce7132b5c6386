#pragma once

#include "platform/app_lifecycle.h"

// Installs itself as the close-request sink and counts requests; puts the previous sink back
// when destroyed, so recorders nest.
class CloseRequestRecorder final : public CloseRequestSink {
public:
    CloseRequestRecorder() : _previous(&CloseRequestSink::instance()) { CloseRequestSink::setInstanceForTests(this); }
    ~CloseRequestRecorder() override { CloseRequestSink::setInstanceForTests(_previous); }

    void requestClose() override { ++requests; }

    int requests = 0;

private:
    CloseRequestSink* _previous;
};
