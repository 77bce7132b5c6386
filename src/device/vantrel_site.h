#pragma once

#include "device/location_and_time.h"
#include "device/observer_site.h"
#include "device/vantrel_component.h"
#include "models/small_body.h"
#include "platform/async.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class VantrelConnection;
class VantrelLink;
class VantrelState;
struct VantrelClientHooks;

// The answer to a polar-alignment turn of the right-ascension axis.
struct PolarAlignRotation {
    QString message;
    bool ok = false;
    int waitSec = 0;
};

// What the device needs to compute positions and where it stands: the observer's site and time
// pushed to it, its own site read back (and its zone adopted on online telescopes), plate solves
// of the guider picture, the polar-alignment turn, and small-body tracks.
class VantrelSite : public VantrelComponent {
public:
    static constexpr int kSiteFetchWaitMs = 6000;
    static constexpr int kPlateSolveWaitMs = 120000;
    static constexpr int kRotationWaitMs = 15000;
    static constexpr int kMinSamples = 2;
    static constexpr int kMaxSamples = 40;

    struct Parts {
        QObject* lifetime;
        const VantrelConnection& connection;
        VantrelLink& link;
        VantrelState& state;
        const VantrelClientHooks& hooks; // the site clock and the guider's frame requests
    };

    explicit VantrelSite(Parts parts);

    static QByteArray buildLocationAndTime(const LocationAndTime& values);
    static QByteArray buildSmallBodyEphemeris(const SmallBodyEphemeris& ephemeris);

    // True when queued, and for a viewer, which leaves the device's site alone.
    bool sendLocationAndTime(const LocationAndTime& values);
    // The device's site on online telescopes (or the relay's hint); none on direct connections.
    QCoro::Task<std::optional<ObserverSite>> fetchObserverSite();
    void adoptSiteClock(const ObserverSite& site);
    // True when the device solved the frame.
    QCoro::Task<bool> plateSolve(bool sync);
    QCoro::Task<PolarAlignRotation> polarAlignRotate(double dHA);
    bool sendSmallBodyEphemeris(const SmallBodyEphemeris& ephemeris);

    // Every wait answers none when the replies are lost.
    void reset(VantrelReset reason) override;

private:
    std::optional<ObserverSite> _relaySiteHint() const;
    void _storeFailedSolve(const QString& message);
    void _handleLocationAndTimeResponse(const QByteArray& payload);
    void _handleObserverSiteResponse(const QByteArray& payload);
    void _handlePlateSolveResponse(const QByteArray& payload);
    void _handlePolarAlignRotateResponse(const QByteArray& payload);

    Parts _parts;
    PendingSlot<std::optional<ObserverSite>> _siteFetch{PendingPolicy::CompleteOldWithNothing};
    PendingSlot<bool> _plateSolve{PendingPolicy::Join};
    PendingSlot<PolarAlignRotation> _rotation{PendingPolicy::Refuse};
};
