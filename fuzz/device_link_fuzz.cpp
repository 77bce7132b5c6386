// The device link's receive path as the server reaches it: chunks of bytes through the client's
// data entry, cut wherever the input says, with the connection reset or lost in between. Every
// frame the receiver cuts out goes to the client's own handlers, which read its payload into the
// device state.
//
// Input: a sequence of steps, each an operation byte and its data. Operation % 16: 0 resets the
// connection as a new attempt does, 1 loses it, 2 cleans up the socket, 15 feeds a chunk of a
// 16-bit length, anything else a chunk of an 8-bit length.

#include "fuzz_support.h"

#include "device/vantrel_client.h"
#include "device/vantrel_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::manualClock();
    fuzz::openNoDeviceSockets();
    fuzz::Input input(data, size);
    {
        VantrelState state;
        VantrelClient client(&state);
        while (!input.atEnd()) {
            const quint8 operation = input.u8() % 16;
            switch (operation) {
            case 0: client.resetForFuzzing(VantrelReset::connectionReset); break;
            case 1: client.resetForFuzzing(VantrelReset::connectionLost); break;
            case 2: client.resetForFuzzing(VantrelReset::socketCleanup); break;
            case 15: client.deliverForFuzzing(input.bytes(input.u16())); break;
            default: client.deliverForFuzzing(input.chunk()); break;
            }
        }
        fuzz::manualClock().advance(0);
        fuzz::runPostedEvents();
    }
    fuzz::settle();
    return 0;
}
