// The relay's answer to the upgrade request: the reply head, a chunked refusal body and the
// refusal's JSON. The first byte picks the part; the rest is what the server sent.

#include "fuzz_support.h"

#include "accounts/relay_reply.h"
#include "accounts/relay_tunnel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const quint8 which = input.u8();
    const QByteArray bytes = input.rest();
    switch (which % 3) {
    case 0:
        if (const auto head = parseRelayReplyHead(bytes)) {
            if (head->status < 100) fuzz::fail();
            (void)head->header("transfer-encoding");
        }
        break;
    case 1: {
        bool malformed = false;
        if (const auto body = decodeRelayChunkedBody(bytes, malformed)) {
            if (malformed || body->size() > bytes.size()) fuzz::fail();
        }
        break;
    }
    default: {
        const int status = 300 + (which % 300);
        (void)relayErrorFrom(status, bytes, (which & 1) != 0);
        break;
    }
    }
    return 0;
}
