#pragma once

#include "accounts/korvo_account.h"
#include "platform/value_notifier.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// What the weather overlay uses of the account server and the device: signed requests, the
// device address (a relay address names the online setup), and the sky camera's frames.
class RadarOverlaySources {
public:
    virtual ~RadarOverlaySources() = default;

    virtual bool isSignedIn() const = 0;
    // The address last given to the device client: a host, or "relay:" + setup id.
    virtual QString deviceAddress() const = 0;
    // Failures are AccountException (or another std::exception).
    virtual QCoro::Task<AccountRawReply> signedGetBytes(QString path, QMap<QString, QString> query) = 0;
    virtual QCoro::Task<QJsonObject> signedGet(QString path, QMap<QString, QString> query) = 0;

    virtual bool deviceConnected() const = 0;
    // JPEG bytes, or none.
    virtual QCoro::Task<std::optional<QByteArray>> fetchSkyCamFrame() = 0;
    virtual void stopSkyCamSession() = 0;
    // Bumped after each sky-camera control change; null when there is no device client.
    virtual ValueNotifier<qint64>* previewEpoch() = 0;
};

// The application's: the account store, the process-wide device client and its sky camera.
std::shared_ptr<RadarOverlaySources> appRadarOverlaySources();
