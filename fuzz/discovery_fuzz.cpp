// Discovery datagrams: anything anyone on the local network sends to the discovery port.

#include "fuzz_support.h"

#include "shell/korvo_discovery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const auto announcement = KorvoDiscovery::parseAnnouncement(fuzz::bytesOf(data, size))) {
        if (announcement->name.isEmpty()) fuzz::fail();
    }
    return 0;
}
