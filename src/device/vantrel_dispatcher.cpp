/*
 * Routes each reply frame by its command code. The checks run in a fixed order: rejected codes are
 * logged, plain confirmations become a debug line, replies with nothing to read are dropped,
 * RECORD_CCD is split between two handlers, and the rest goes to the table that setHandler fills.
 * A handler registered for a command that an earlier step catches is therefore not called.
 */
#include "device/vantrel_dispatcher.h"

#include "platform/debug_log.h"
#include "device/vantrel_frame.h"

namespace {

// Replies that only confirm a setting.
const char* confirmationLine(VantrelCommands command) {
    // Null means the command is no plain confirmation, and processServerData goes on to its next
    // check.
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

// Replies that carry nothing the client reads.
bool isIgnoredReply(VantrelCommands command) {
    using C = VantrelCommands;
    // A command listed here stops before the handler table; take it off the list when a feature
    // needs to read its reply.
    switch (command) {
    case C::EMPTY_COMMAND:
    case C::START_GUIDING:
    case C::STOP_GUIDING:
    case C::OPEN_SHUTTER:
    case C::CLOSE_SHUTTER:
    case C::RESET_DRIVER:
    case C::GUIDE_CONTINUOUS:
    case C::SET_DSLR_FOCUS_NEAR:
    case C::SET_DSLR_FOCUS_FAR:
    case C::SET_DSLR_FOCUS_AUTO:
    case C::SET_CCD_GAMMA:
    case C::SET_CCD_WB_R:
    case C::SET_CCD_WB_B:
    case C::SET_CCD_OFFSET:
    case C::SET_CCD_FLIP:
    case C::SET_CCD_OVERCLOCK:
    case C::SET_CCD_AUTO_EXPOSURE:
    case C::SET_CCD_USB_SPEED:
    case C::SET_CCD_HIGH_SPEED:
    case C::SET_CCD_MONO_BIN:
    case C::SET_CCD_COOLING:
    case C::SET_CCD_BINNING:
    case C::SET_CCD_ROI:
    case C::SET_CCD_COLOR_CORRECTION:
    case C::MOUNT_PAUSE_CAPTURE:
    case C::MOUNT_JOYSTICK_CONTROL:
    case C::MOUNT_IMAGER_FOCUSER:
    case C::MOUNT_GUIDER_FOCUSER:
    case C::MOUNT_SET_PARAMS:
    case C::SET_WEATHER:
    case C::SMALL_BODY_EPHEMERIS:
        return true;
    default:
        return false;
    }
}

} // namespace

void VantrelDispatcher::setHandler(VantrelCommands command, Handler handler) {
    // The code is used directly as an index, so the command must be below kVantrelCommandCount.
    _handlers[vantrelCode(command)] = std::move(handler);
}

// The three belong together and are replaced together. The predicate is kept and asked again at
// each RECORD_CCD reply, so the choice follows the state at that moment.
void VantrelDispatcher::setRecordCcdHandlers(Handler quickVideo, Handler liveViewStart,
                                             std::function<bool()> quickVideoPending) {
    _quickVideoHandler = std::move(quickVideo);
    _liveViewStartHandler = std::move(liveViewStart);
    _quickVideoPending = std::move(quickVideoPending);
}

void VantrelDispatcher::processServerData(QByteArrayView header, const QByteArray& payload) {
    const int code = VantrelFrame::codeOf(header);
    // The upper bound keeps the code inside _handlers, which is indexed with it at the end. The
    // two named commands are turned away even though they have codes of their own. The log pads to
    // two hex digits, so code 5 would show as 0x05.
    if (code == vantrelCode(VantrelCommands::AUTH_RESPONSE) ||
        code == vantrelCode(VantrelCommands::SET_WATCHDOG_GUIDE) || code >= kVantrelCommandCount) {
        addDebugMessage(QStringLiteral("Unknown command received: 0x%1").arg(code, 2, 16, QLatin1Char('0')));
        return;
    }
    const auto command = static_cast<VantrelCommands>(code);
    if (const char* line = confirmationLine(command)) {
        addDebugMessage(QString::fromLatin1(line));
        return;
    }
    if (isIgnoredReply(command)) return;
    if (command == VantrelCommands::RECORD_CCD) {
        // With no predicate set, the reply counts as a live-view start. The payload is dropped if
        // the chosen handler is empty.
        const bool quickVideo = _quickVideoPending && _quickVideoPending();
        const Handler& handler = quickVideo ? _quickVideoHandler : _liveViewStartHandler;
        if (handler) handler(payload);
        return;
    }
    // A copy: the handler may replace itself while it runs.
    if (const Handler handler = _handlers[code]) handler(payload);
}
