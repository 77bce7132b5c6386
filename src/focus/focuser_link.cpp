/*
 * Connects the focuser driver to the device client and the stored step time. Every code the driver
 * sends, stops included, passes the same checks for control, range and connection before it
 * becomes a one-byte command. Refusals and standard exceptions from the send both come back as
 * false, so the driver's pulse carries on to its stop.
 */
#include "focus/focuser_link.h"

#include "device/vantrel_client.h"
#include "device/vantrel_state.h"
#include "platform/debug_log.h"
#include "platform/preferences.h"

#include <QPointer>

#include <algorithm>

namespace {

QCoro::Task<bool> sendFocuserCode(QPointer<VantrelClient> client, FocuserCamera camera, int code) {
    // The QPointer turns null when the client is destroyed, so a late stop code ends here quietly.
    if (!client) co_return false;
    if (!client->control().requireControl(QStringLiteral("Focusing"))) co_return false;
    if (code < 0 || code > 4) {
        addDebugMessage(QStringLiteral("Mount control: Invalid direction value: %1 (must be 0-4)").arg(code));
        co_return false;
    }
    if (!client->connection().isConnected()) {
        addDebugMessage(QStringLiteral("Mount control: Not connected to server"));
        co_return false;
    }
    const VantrelCommands command =
        camera == FocuserCamera::imager ? VantrelCommands::MOUNT_IMAGER_FOCUSER : VantrelCommands::MOUNT_GUIDER_FOCUSER;
    // The range check above makes the narrowing to one byte lossless.
    QByteArray payload(1, char(code));
    try {
        const QString name = vantrelCommandName(command);
        // Awaited inside the try block; handing the task on unawaited would let its later errors
        // escape the catch.
        co_return co_await client->sendCommand(name, std::move(payload));
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Mount control: Error sending focuser command: %1").arg(QString::fromUtf8(error.what())));
        co_return false;
    }
}

} // namespace

FocuserSend focuserSendFor(VantrelClient& client, FocuserCamera camera) {
    // Not a coroutine itself: the coroutine gets copies, so it outlives this function object.
    return [client = QPointer<VantrelClient>(&client), camera](int code) {
        return sendFocuserCode(client, camera, code);
    };
}

int focuserMsPerStep(FocuserCamera camera) {
    const QString key = camera == FocuserCamera::imager ? QStringLiteral("korvo_settings_imager_slow_focus_speed")
                                                        : QStringLiteral("korvo_settings_guider_slow_focus_speed");
    // The settings panel writes 0..255; anything else is bounded so the step time stays an int.
    return int(std::clamp<qint64>(Preferences::instance().getInt(key).valueOr(100), 0, 1000000));
}

TimedPulseFocuserDriver focuserDriverFor(VantrelClient& client, FocuserCamera camera) {
    // The step time is read once here, so a changed setting reaches only drivers built afterwards.
    return TimedPulseFocuserDriver(focuserSendFor(client, camera), focuserMsPerStep(camera));
}
