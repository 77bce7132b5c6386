// The access and chat records the telescope's server sends: the access decision, the challenge,
// the user list, control requests, single chat records and chat histories. The first byte picks
// the record; the rest is its payload.

#include "fuzz_support.h"

#include "device/chat_message.h"
#include "device/chat_room.h"
#include "device/vantrel_access.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const quint8 which = input.u8();
    const QByteArray payload = input.rest();
    switch (which % 6) {
    case 0:
        if (const auto reply = VantrelAccess::parseMasterPortReply(payload)) {
            if (reply->ticket && reply->ticket->size() != VantrelAccess::kTicketBytes) fuzz::fail();
        }
        break;
    case 1:
        if (const auto nonce = VantrelAccess::challengeNonce(payload)) {
            if (nonce->size() != 16) fuzz::fail();
        }
        break;
    case 2: (void)VantrelAccess::parseUsers(payload); break;
    case 3: (void)VantrelAccess::parseControlRequest(payload); break;
    case 4:
        if (const auto message = ChatMessage::parse(payload)) (void)message->time.fields();
        break;
    default: {
        ChatRoom room;
        room.addHistory(payload);
        room.addMessage(payload);
        if (room.messages().size() > ChatRoom::kCapacity) fuzz::fail();
        break;
    }
    }
    return 0;
}
