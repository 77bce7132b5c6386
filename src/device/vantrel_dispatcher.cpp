#include "device/vantrel_dispatcher.h"

#include "platform/debug_log.h"
#include "device/vantrel_frame.h"
#include "device/vantrel_link_book.h"

namespace {

// Replies that only confirm a setting.
const char* confirmationLine(VantrelCommands command) {
    switch (command) {
    case VantrelCommands::SET_SCOPE_PARAMS: return "Scope parameters set successfully";
    case VantrelCommands::SET_SQUARE_SIZE: return "Square size set successfully";
    case VantrelCommands::SET_GUIDE_RATE_AND_THRESHOLD: return "Guide rate and threshold set successfully";
    case VantrelCommands::SET_CORRECTION_DIRECTIONS: return "Correction directions set successfully";
    case VantrelCommands::SET_ACCUMULATION_FRAMES: return "Accumulation frames set successfully";
    case VantrelCommands::SET_PROPORTIONAL_GAINS: return "Proportional gains set successfully";
    case VantrelCommands::SET_INTEGRAL_GAINS: return "Integral gains set successfully";
    case VantrelCommands::SET_MAXIMUM_PULSES: return "Maximum pulses set successfully";
    case VantrelCommands::SET_MINIMUM_PULSES: return "Minimum pulses set successfully";
    case VantrelCommands::SEND_SHUTDOWN: return "Lin Guider accepted the shutdown/restart request";
    case VantrelCommands::DITHER: return "Dithering settings set successfully";
    default: return nullptr;
    }
}

bool isIgnoredReply(int code) {
    static constexpr int kIgnored[] = {0,  22, 23, 27, 28, 34, 36, 61,  62,  63,  80,  81,  82,  83,  84, 85,
                                       86, 87, 88, 89, 90, 92, 93, 95, 101, 104, 105, 106, 107, 129, 130};
    for (int ignored : kIgnored) {
        if (ignored == code) return true;
    }
    return false;
}

} // namespace

VantrelDispatcher::VantrelDispatcher(VantrelLinkBook& book) : _book(book) {}

void VantrelDispatcher::setHandler(VantrelCommands command, Handler handler) {
    _handlers[vantrelCode(command)] = std::move(handler);
}

void VantrelDispatcher::setRecordCcdHandlers(Handler quickVideo, Handler liveViewStart) {
    _quickVideoHandler = std::move(quickVideo);
    _liveViewStartHandler = std::move(liveViewStart);
}

void VantrelDispatcher::_processServerData(QByteArrayView header, const QByteArray& payload) {
    const int code = VantrelFrame::codeOf(header);
    if (code == vantrelCode(VantrelCommands::AUTH_RESPONSE) ||
        code == vantrelCode(VantrelCommands::SET_WATCHDOG_GUIDE) || code >= kVantrelCommandCount) {
        addDebugMessage(QStringLiteral("Unknown command received: 0x%1").arg(code, 2, 16, QLatin1Char('0')));
        return;
    }
    const auto command = static_cast<VantrelCommands>(code);
    if (command == VantrelCommands::GET_IMAGE && _book.guiderImagesInFlight > 0) {
        if (--_book.guiderImagesInFlight == 0) _book.lastGuiderImageSent.reset();
    }
    if (command == VantrelCommands::GET_DRIFT_DATA) _book.lastDriftRequestSent.reset();

    if (const char* line = confirmationLine(command)) {
        addDebugMessage(QString::fromLatin1(line));
        return;
    }
    if (isIgnoredReply(code)) return;
    if (command == VantrelCommands::RECORD_CCD) {
        const Handler& handler = _book.quickVideoPending ? _quickVideoHandler : _liveViewStartHandler;
        if (handler) handler(payload);
        return;
    }
    // A copy: the handler may replace itself while it runs.
    if (const Handler handler = _handlers[code]) handler(payload);
}
