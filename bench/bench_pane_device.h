/*
 * Lets a camera pane run with no device behind it. The stub answers the pane's calls with
 * constants and ignores its commands, while benchSnapshot supplies a fixed sky, so repeated runs
 * start from the same input. The state object is the one real part, and a benchmark can watch it
 * for changes.
 */
#pragma once

// The camera pane's view of the device client for benchmarks: a real device state, and every
// operation granted at once.

#include "camera_pane/camera_pane_services.h"
#include "device/vantrel_state.h"
#include "models/celestial_positions.h"

class BenchPaneDevice : public CameraPaneDevice {
public:
    VantrelState* state() const override { return &deviceState; }
    ChatRoom* chatRoom() const override { return nullptr; }
    bool isConnected() const override { return true; }
    bool dslrSequenceRunning() const override { return false; }
    std::optional<QString> sendChat(const QString&) override { return std::nullopt; }
    void stopPositionPolling() override {}
    void setGuiderRegion(std::optional<GuiderRegion>) override {}
    void manageGuiderImageRequests(bool) override {}
    bool guiderFrameRequestsActive() const override { return false; }
    // With nothing to await, the task has already finished when the caller receives it, so no
    // event-loop turn is needed.
    QCoro::Task<bool> cancelScript() override { co_return true; }
    QCoro::Task<bool> stopGuiding() override { co_return true; }
    QCoro::Task<bool> setWatchdogGuide(bool, bool, std::optional<double>) override { co_return true; }
    bool sendSmallBodyEphemeris(const SmallBodyEphemeris&) override { return true; }

    // Mutable because the const state() hands out a non-const pointer to it; that pointer is valid
    // only while this device lives.
    mutable VantrelState deviceState;
};

// An evening at 47° N with the Moon up and the planets at one place.
inline CelestialPositionsPtr benchSnapshot() {
    CelestialPositions p;
    p.currentLst = 17.0;
    p.currentLatitude = 47.0;
    p.currentLongitude = 8.5;
    p.sunRA = 19.0;
    p.moonRA = 18.0;
    p.moonDec = -5;
    for (TrackedObject planet :
         {TrackedObject::mercury, TrackedObject::venus, TrackedObject::mars, TrackedObject::jupiter,
          TrackedObject::saturn, TrackedObject::uranus, TrackedObject::neptune}) {
        p.planetaryRA[planet] = 10.0;
        p.planetaryDec[planet] = 5.0;
        p.planetaryAlt[planet] = 20.0;
        p.planetaryAz[planet] = 120.0;
    }
    // Each call builds a separate snapshot, and p is moved from here, so set its fields above this
    // line.
    return CelestialPositions::make(std::move(p));
}
