// The planner's inputs that carry numbers: the tracked object the rest of the application hands
// the engine (a deep-sky object's or a star's place, its size and distance), the snapshot the
// engine publishes as a display copies it, the camera pane's copy and the home preview. Every
// number comes as a double that breaks arithmetic (±1e300, ±inf, NaN, −0, the ends of the
// ranges); each step must return, on every path behind it.
//
// Input: steps of an operation byte and the doubles that operation takes.

#include "fuzz_support.h"

#include "models/celestial_positions.h"
#include "planner/ephemeris_screen_state.h"
#include "planner/ephemeris_sky.h"
#include "platform/value_notifier.h"
#include "support/manual_clock.h"

#include <array>
#include <bit>
#include <map>
#include <memory>

namespace {

// The core's Sun and Moon, each evaluation kept by its exact arguments. The series are pure
// functions, and on the fixed clock below every input asks for nearly the same instants, so the
// pages run as they would with the core's evaluations while the series run once per instant.
class RememberedEphemerisSky final : public EphemerisSky {
public:
    SunPosition sun(double jd) const override {
        if (_suns.size() > kLimit) _suns.clear();
        const auto [at, added] = _suns.try_emplace(std::bit_cast<quint64>(jd));
        if (added) at->second = _core.sun(jd);
        return at->second;
    }
    MoonPosition moon(double jd, const std::optional<TopocentricSite>& site) const override {
        if (_moons.size() > kLimit) _moons.clear();
        const TopocentricSite at = site.value_or(TopocentricSite{});
        const MoonKey key{std::bit_cast<quint64>(jd), std::bit_cast<quint64>(at.latitude),
                          std::bit_cast<quint64>(at.longitude), std::bit_cast<quint64>(at.heightKm),
                          quint64(site.has_value())};
        const auto [entry, added] = _moons.try_emplace(key);
        if (added) entry->second = _core.moon(jd, site);
        return entry->second;
    }

private:
    using MoonKey = std::array<quint64, 5>;
    static constexpr size_t kLimit = 200000;
    CoreEphemerisSky _core;
    mutable std::map<quint64, SunPosition> _suns;
    mutable std::map<MoonKey, MoonPosition> _moons;
};

const EphemerisSky& plannerSky() {
    static const RememberedEphemerisSky* sky = new RememberedEphemerisSky();
    return *sky;
}

struct PlannerPages {
    ValueNotifier<CelestialPositionsPtr> positions;
    std::unique_ptr<EphemerisScreenState> engine;
    std::unique_ptr<EphemerisScreenState> display;

    PlannerPages(double longitude, double latitude) {
        EphemerisScreenInputs inputs;
        inputs.onPositionsUpdate = [this](const CelestialPositionsPtr& p) { positions.setValue(p); };
        inputs.displayMode = EphemerisDisplayMode::geoAndData;
        inputs.longitude = longitude;
        inputs.latitude = latitude;
        inputs.elevation = 200;
        inputs.time = DateTime::nowUtc();
        inputs.hasPreInitializedValues = true;
        inputs.isEngine = true;
        engine = std::make_unique<EphemerisScreenState>(inputs, EphemerisServices{&positions, &plannerSky()});
        inputs.onPositionsUpdate = nullptr;
        inputs.isEngine = false;
        display = std::make_unique<EphemerisScreenState>(inputs, EphemerisServices{&positions, &plannerSky()});
        engine->start();
        display->start();
    }
};

std::optional<double> maybeDouble(fuzz::Input& input) {
    if (input.u8() & 1) return std::nullopt;
    return input.extremeDouble();
}

TrackedObjectUpdate trackedObjectOf(fuzz::Input& input) {
    TrackedObjectUpdate change;
    const quint8 kind = input.u8();
    change.shouldActivateTracking = kind & 0x80;
    if (kind & 1) {
        change.trackedObject = TrackedObject::star;
        change.starName = QStringLiteral("Vega");
        change.starRA = maybeDouble(input);
        change.starDec = maybeDouble(input);
        change.starDistance = maybeDouble(input);
    } else {
        change.trackedObject = TrackedObject::dso;
        change.dsoName = QStringLiteral("M42");
        change.dsoType = QStringLiteral("Nebula");
        change.dsoRA = maybeDouble(input);
        change.dsoDec = maybeDouble(input);
        change.dsoSize = maybeDouble(input);
    }
    return change;
}

// A snapshot as the engine would publish it, every number from the input.
CelestialPositions snapshotOf(fuzz::Input& input) {
    CelestialPositions p;
    p.currentTime = DateTime::nowUtc();
    for (double* field : {&p.moonRA, &p.moonDec, &p.moonAz, &p.moonAlt, &p.sunRA, &p.sunDec, &p.sunAz, &p.sunAlt,
                          &p.moonPhase, &p.moonElongation, &p.moonRiseAz, &p.sunSetAz, &p.currentLst,
                          &p.currentLongitude, &p.currentLatitude})
        *field = input.extremeDouble();
    const quint8 tracked = input.u8();
    p.trackedObject = tracked & 1 ? TrackedObject::star : tracked & 2 ? TrackedObject::dso : TrackedObject::moon;
    p.dsoName = QStringLiteral("M42");
    p.dsoRA = maybeDouble(input);
    p.dsoDec = maybeDouble(input);
    p.starName = QStringLiteral("Vega");
    p.starRA = maybeDouble(input);
    p.starDec = maybeDouble(input);
    p.serverTrackedObjectRA = maybeDouble(input);
    p.serverTrackedObjectDec = maybeDouble(input);
    p.planetaryRA.insert(TrackedObject::mars, maybeDouble(input));
    p.planetaryDec.insert(TrackedObject::mars, maybeDouble(input));
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The pages' frames are zero-delay timers: on the manual clock they run when the target steps
    // it, with no event-loop round waiting on them.
    ManualClock& clock = fuzz::manualClock();
    fuzz::Input input(data, size);
    const double longitude = input.extremeDouble();
    const double latitude = input.extremeDouble();
    {
        PlannerPages pages(longitude, latitude);
        for (int step = 0; step < 6 && !input.atEnd(); ++step) {
            switch (input.u8() % 5) {
            case 0: pages.engine->updateTrackedObject(trackedObjectOf(input)); break;
            case 1: pages.positions.setValue(CelestialPositions::make(snapshotOf(input))); break;
            case 2: pages.display->updateFromCamera(snapshotOf(input)); break;
            case 3: pages.display->onHomePreviewSelected(QStringLiteral("M42"), maybeDouble(input)); break;
            default:
                (void)pages.display->telescopeTargetHA();
                (void)pages.display->homeMessierHA();
                break;
            }
            clock.advance(0);
        }
    }
    fuzz::settle();
    return 0;
}
