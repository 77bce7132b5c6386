#pragma once

#include "astronomy/site_clock.h"
#include "platform/async.h"
#include "shell/workspace_services.h"

#include <QList>
#include <QStringList>

#include <stdexcept>

// A scripted stand-in for the device client under the workspace frame: records what the frame
// asked for, answers as told, and can hold a live-view start open until the test releases it.
class FakeWorkspaceServices : public WorkspaceServices {
public:
    // What the frame called, in order ("scan", "dslr live view", "ccd live view", "connect", ...).
    QStringList calls;

    bool connected = true;
    bool master = true;
    bool viewer = false;
    std::optional<QString> setup;
    WorkspaceDeviceView view;
    QString label = QStringLiteral("Master");
    std::optional<ObserverSite> site;
    QList<LocationAndTime> sent;
    CameraScanResult scanResult;
    // Runs inside the detection, as the client fills the device state before it answers.
    std::function<void(WorkspaceDeviceView&)> duringScan;
    bool connectSucceeds = true;
    // The lost link and its attempts: each answers the next of reconnectAnswers (false once they
    // run out); a held attempt waits for releaseReconnect().
    bool lost = false;
    QString lostName = QStringLiteral("Korvo Simulator");
    QList<bool> reconnectAnswers;
    std::optional<QString> refusedAccount;
    std::optional<Completion<std::monostate>> reconnectGate;
    std::optional<Completion<std::monostate>> liveViewGate;

    void holdLiveView() { liveViewGate = Completion<std::monostate>(); }
    void releaseLiveView() {
        Completion<std::monostate> gate = *liveViewGate;
        liveViewGate.reset();
        gate.complete({});
    }
    void changeDevice(const std::function<void(WorkspaceDeviceView&)>& change) {
        change(view);
        Q_EMIT deviceChanged();
    }

    bool isConnected() const override { return connected; }
    bool isMasterClient() const override { return master; }
    bool isViewerClient() const override { return viewer; }
    std::optional<QString> relaySetup() const override { return setup; }
    WorkspaceDeviceView device() const override { return view; }
    QString roleLabel() const override { return label; }

    QCoro::Task<std::optional<ObserverSite>> fetchObserverSite() override {
        calls << QStringLiteral("fetch site");
        co_return site;
    }
    void adoptSiteClock(ObserverSite adopted) override {
        calls << QStringLiteral("adopt site clock");
        if (adopted.utcOffsetHours != 0) SiteClock::setOffsetHours(adopted.utcOffsetHours);
    }
    QCoro::Task<bool> sendLocationAndTime(LocationAndTime values) override {
        calls << QStringLiteral("location and time");
        sent << values;
        co_return true;
    }
    QCoro::Task<CameraScanResult> scanAndInitializeCameras() override {
        calls << QStringLiteral("scan");
        if (duringScan) changeDevice(duringScan);
        co_return scanResult;
    }
    QCoro::Task<bool> startDslrLiveView() override {
        calls << QStringLiteral("dslr live view");
        co_return true;
    }
    QCoro::Task<bool> startCcdLiveView() override {
        calls << QStringLiteral("ccd live view");
        if (liveViewGate) co_await liveViewGate->wait(-1);
        co_return true;
    }
    QCoro::Task<bool> connect() override {
        calls << QStringLiteral("connect");
        connected = connectSucceeds;
        co_return connectSucceeds;
    }
    // The device client lost its link: the frame hears of it as of any device change.
    void loseLink() {
        lost = true;
        connected = false;
        Q_EMIT deviceChanged();
    }
    bool linkLost() const override { return lost; }
    QString lostTelescopeName() const override { return lostName; }
    std::optional<QString> signInRefusedAccount() const override { return refusedAccount; }
    QCoro::Task<bool> reconnectAfterLoss() override {
        calls << QStringLiteral("reconnect");
        if (reconnectGate) co_await reconnectGate->wait(-1);
        const bool back = !reconnectAnswers.isEmpty() && reconnectAnswers.takeFirst();
        if (back) {
            lost = false;
            connected = true;
        }
        co_return back;
    }
};
