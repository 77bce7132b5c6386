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

#include <memory>

namespace {

// A channel with no network under it: writes vanish, flushes succeed.
class QuietChannel : public ByteChannel {
public:
    void add(const QByteArray&) override {}
    QCoro::Task<void> flush() override { co_return; }
    void close() override {}
    void destroy() override {}
    void listen(DataHandler, ErrorHandler, DoneHandler) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    {
        VantrelState state;
        VantrelClient client(&state);
        client.book().channel = std::make_shared<QuietChannel>();
        client.book().isConnected = true;
        while (!input.atEnd()) {
            const quint8 operation = input.u8() % 16;
            switch (operation) {
            case 0: client._resetComponents(VantrelReset::connectionReset); break;
            case 1: client._resetComponents(VantrelReset::connectionLost); break;
            case 2: client._resetComponents(VantrelReset::socketCleanup); break;
            case 15: client._onData(input.bytes(input.u16())); break;
            default: client._onData(input.chunk()); break;
            }
            if (operation <= 2) {
                // Connected again, over a fresh channel.
                client.book().channel = std::make_shared<QuietChannel>();
                client.book().isConnected = true;
            }
        }
        fuzz::runPostedEvents();
    }
    fuzz::runPostedEvents();
    return 0;
}
