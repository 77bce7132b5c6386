/*
 * Adapts the app-wide account, device client and sky camera to the interface that the radar
 * overlay reads from. The adapter keeps no state: each call is passed on at once, so separate
 * instances behave alike. The paths that use the device client first ask whether it is
 * initialized.
 */
#include "dashboard/radar_overlay_sources.h"

#include "device/vantrel_client.h"
#include "device/vantrel_sky_camera.h"
#include "platform/debug_log.h"
#include "platform/formats.h"

#include <exception>

namespace {

class AppRadarOverlaySources : public RadarOverlaySources {
public:
    bool isSignedIn() const override { return KorvoAccount::instance().isSignedIn(); }
    QString deviceAddress() const override { return VantrelConnection::host(); }
    QCoro::Task<AccountRawReply> signedGetBytes(QString path, QMap<QString, QString> query) override {
        return KorvoAccount::instance().signedGetBytes(std::move(path), std::move(query));
    }
    QCoro::Task<QJsonObject> signedGet(QString path, QMap<QString, QString> query) override {
        return KorvoAccount::instance().signedGet(std::move(path), std::move(query));
    }
    bool deviceConnected() const override {
        // The order matters: the short circuit keeps instance() from being reached before the
        // client is initialized.
        return VantrelClient::isInitialized() && VantrelClient::instance().connection().isConnected();
    }
    QCoro::Task<std::optional<QByteArray>> fetchSkyCamFrame() override {
        if (!VantrelClient::isInitialized()) co_return std::nullopt;
        std::optional<QByteArray> frame = co_await VantrelClient::instance().skyCam().fetchSkyCamFrame();
        co_return frame;
    }
    void stopSkyCamSession() override {
        // The returned task is dropped, so the caller doesn't wait for the session to end.
        if (VantrelClient::isInitialized()) stopSkyCam();
    }
    ValueNotifier<qint64>* previewEpoch() override { return &VantrelSkyCamera::previewEpoch(); }

private:
    // Static, so the coroutine needs no live adapter while suspended; it catches errors itself
    // because nobody awaits it.
    static QCoro::Task<> stopSkyCam() {
        try {
            co_await VantrelSkyCamera::stopSession();
        } catch (const std::exception& error) {
            addDebugMessage(QStringLiteral("Radar overlay: stopping the sky cam: ") + exceptionText(error));
        }
    }
};

} // namespace

std::shared_ptr<RadarOverlaySources> appRadarOverlaySources() {
    return std::make_shared<AppRadarOverlaySources>();
}
