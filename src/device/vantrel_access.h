#pragma once

#include "device/access_result.h"
#include "device/client_role.h"
#include "device/control_ask.h"
#include "device/pi_users.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <optional>

// The server's answer to the access request (GET_MASTER_PORT). A short reply carries the port
// only.
struct MasterPortReply {
    quint32 port = 0;
    std::optional<ClientRole> role;
    std::optional<AccessResult> accessResult;
    std::optional<QByteArray> ticket; // 32 bytes; none when the server sent 32 zero bytes
    QString userName;
    QString masterName;
};

// A CONTROL_REQUEST as received.
struct ControlRequest {
    ControlAsk kind = ControlAsk::ask;
    QString name;
};

// Builds and reads the payloads of access, users, control requests and lending, and keeps the
// device id's rules. Static only.
class VantrelAccess {
public:
    VantrelAccess() = delete;

    static constexpr char kDeviceIdKey[] = "vantrel_device_id";
    static constexpr int kTicketBytes = 32;

    // Guest form: 2, view-only, an empty field, device id length, device id.
    static QByteArray buildMasterPortRequest(const QString& deviceId, bool viewOnly);
    // Account form: 3, flags (1 view-only, 2 take the key back, 4 take control), pass length, pass,
    // device id length, device id.
    static QByteArray buildPassRequest(const QString& deviceId, const QByteArray& pass, bool viewOnly,
                                       bool takeKeyBack, bool takeControl);
    static std::optional<MasterPortReply> parseMasterPortReply(QByteArrayView payload);
    // The 16-byte nonce at bytes 17..32 of an AUTH_CHALLENGE; none for 32 bytes or fewer.
    static std::optional<QByteArray> challengeNonce(QByteArrayView payload);

    // None, empty or exactly the user chooser's placeholder "username".
    static bool isGuestName(const std::optional<QString>& name);
    // 1 to 64 characters, printable ASCII without space and colon.
    static bool isValidName(const QString& text);
    // 12 lower-case hexadecimal digits from the secure random source.
    static QString newDeviceId();
    // The stored device id; a missing or invalid one is replaced by a new one, stored at once.
    static QString loadOrCreateDeviceId();

    static std::optional<PiUsers> parseUsers(QByteArrayView payload);
    static std::optional<ControlRequest> parseControlRequest(QByteArrayView payload);
    static QByteArray buildControlRequest(ControlAsk kind, const QString& name = {});
    static QByteArray buildLendRequest(const QString& name);
};
