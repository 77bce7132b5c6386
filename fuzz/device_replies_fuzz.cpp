// The device's replies that carry numbers, through the real client: plate solve, tracking state,
// GoTo status and mount position, mount status, polar-alignment turn, script state and script list,
// weather, guider and capture figures. Each reply is laid out as the device writes it and then
// has doubles that break arithmetic written over its fields (±1e300, ±inf, NaN, −0, the ends of
// the ranges), so every field sees them; the list of scripts carries such numbers as JSON text.
// What the client keeps and publishes then goes on to the GoTo arithmetic, which must return.
//
// Input: steps of a reply byte, a length byte, the payload bytes, then patches: a count byte and
// per patch an offset byte, an order byte (bit 0: big-endian) and an extreme double.

#include "fuzz_support.h"

#include "device/vantrel_client.h"
#include "device/vantrel_commands.h"
#include "device/vantrel_state.h"
#include "models/mount_notifiers.h"
#include "models/script_job.h"
#include "pointing/goto_manager.h"

#include <QtEndian>

#include <cmath>
#include <cstring>

namespace {

struct DeviceReplyKind {
    VantrelCommands command;
    int length; // the reply's usual length; the input adds to it
};

constexpr DeviceReplyKind kDeviceReplyKinds[] = {
    {VantrelCommands::PLATE_SOLVE, 116},        {VantrelCommands::GET_TRACKING_STATE, 80},
    {VantrelCommands::TRACKED_OBJECT, 48},      {VantrelCommands::MOUNT_GET_STATUS, 36},
    {VantrelCommands::POLAR_ALIGN_ROTATE, 76},  {VantrelCommands::GET_SCRIPT_STATE, 74},
    {VantrelCommands::GET_WEATHER, 96},         {VantrelCommands::GET_DRIFT_DATA, 16},
    {VantrelCommands::GET_GUIDE_STATUS, 8},     {VantrelCommands::GET_CAPTURE_STATUS, 64},
    {VantrelCommands::SET_EXPOSURE_WATCHDOG, 48}, {VantrelCommands::LOCATION_AND_TIME, 57},
};
constexpr int kDeviceReplyKindCount = int(sizeof kDeviceReplyKinds / sizeof kDeviceReplyKinds[0]);

QByteArray deviceFrame(VantrelCommands command, const QByteArray& payload) {
    QByteArray frame("\xf5\x5f\x00", 3);
    frame += char(quint8(command));
    char length[4];
    qToBigEndian(quint32(payload.size()), length);
    frame += QByteArray(length, 4);
    return frame + payload;
}

QByteArray patchedPayload(fuzz::Input& input, int usualLength) {
    const int length = usualLength + int(input.u8() % 24) - 8;
    QByteArray payload = input.bytes(std::max(0, length));
    payload.resize(std::max(0, length), '\0');
    const int patches = input.u8() % 8;
    for (int i = 0; i < patches && payload.size() >= 8; ++i) {
        const int offset = int(input.u8()) % int(payload.size() - 7);
        const bool bigEndian = input.u8() & 1;
        const double value = input.extremeDouble();
        quint64 bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        if (bigEndian) qToBigEndian(bits, payload.data() + offset);
        else qToLittleEndian(bits, payload.data() + offset);
    }
    return payload;
}

// A script list whose figures are number texts as the device may write them.
QByteArray scriptListText(fuzz::Input& input) {
    QByteArray text = "[{\"id\":\"1\",\"scheduled\":" + input.extremeNumberText() +
                      ",\"targetName\":\"M31\",\"targetRa\":" + input.extremeNumberText() +
                      ",\"targetDec\":" + input.extremeNumberText() + ",\"filters\":[\"l\",\"r\"],\"exposeSeconds\":" +
                      input.extremeNumberText() + ",\"shutterSeconds\":" + input.extremeNumberText() +
                      ",\"intervalSeconds\":" + input.extremeNumberText() + "}]";
    return text;
}

bool isRaHours(double value) { return std::isfinite(value) && value >= 0 && value <= 24; }
bool isDecDegrees(double value) { return std::isfinite(value) && value >= -90 && value <= 90; }

// What the client keeps and publishes is refused unless it is a place on the sky, and the GoTo
// arithmetic on it returns.
void followDeviceFigures(const VantrelState& state, VantrelClient& client) {
    fuzz::check(isRaHours(state.mountRaHours()) && isDecDegrees(state.mountDecDegrees()));
    fuzz::check(isRaHours(state.plateSolveRaHours()) && isDecDegrees(state.plateSolveDecDegrees()));
    const double lst = 7.5;
    (void)GotoManager::hourAngle(lst, state.mountRaHours());
    (void)GotoManager::hourAngle(lst, state.plateSolveRaHours());
    if (const ServerTrackingStatePtr tracking = serverTrackingStateNotifier().value()) {
        fuzz::check(isRaHours(tracking->pointingRa) && isDecDegrees(tracking->pointingDec));
        fuzz::check(isRaHours(tracking->targetRa) && isDecDegrees(tracking->targetDec));
        (void)GotoManager::hourAngle(lst, tracking->pointingRa);
        (void)GotoManager::hourAngle(lst, tracking->targetRa);
    }
    if (const std::optional<TargetGotoReply> reply = client.pointing().lastGotoReply().value()) {
        fuzz::check(isRaHours(reply->ra) && isDecDegrees(reply->dec));
        (void)GotoManager::hourAngle(lst, reply->ra);
    }
    if (const MountPositionPtr position = client.pointing().positionUpdates().value()) {
        fuzz::check(isRaHours(position->ra) && isDecDegrees(position->dec));
        (void)GotoManager::hourAngle(lst, position->ra);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::manualClock();
    fuzz::openNoDeviceSockets();
    fuzz::Input input(data, size);
    resetMountNotifiersForTests();
    {
        VantrelState state;
        VantrelClient client(&state);
        QObject listener;
        client.scripts().addScriptsListener(&listener, [](const QList<ScriptJob>& jobs) {
            for (const ScriptJob& job : jobs) {
                fuzz::check(job.totalSeconds() <= ScriptJob::kMaxProgrammeSeconds);
                fuzz::check(job.finishesAt() >= job.scheduled);
                if (job.targetRa) fuzz::check(isRaHours(*job.targetRa));
                if (job.targetDec) fuzz::check(isDecDegrees(*job.targetDec));
            }
        });
        while (!input.atEnd()) {
            const quint8 pick = input.u8();
            if (pick % (kDeviceReplyKindCount + 1) == kDeviceReplyKindCount) {
                client.deliverForFuzzing(deviceFrame(VantrelCommands::LIST_SCRIPTS, scriptListText(input)));
            } else {
                const DeviceReplyKind& kind = kDeviceReplyKinds[pick % (kDeviceReplyKindCount + 1)];
                client.deliverForFuzzing(deviceFrame(kind.command, patchedPayload(input, kind.length)));
            }
            followDeviceFigures(state, client);
        }
        fuzz::manualClock().advance(0);
        fuzz::runPostedEvents();
    }
    fuzz::settle();
    return 0;
}
