#pragma once

#include "astronomy/ephemeris_calculator.h"
#include "astronomy/vsop87.h"
#include "astronomy/vsop87_coefficients.h"

#include <memory>
#include <optional>

// The series evaluations of the ephemeris page, behind one interface: they are what its refresh
// policy exists to keep rare, and a test counts them through a source of its own.
class EphemerisSky {
public:
    virtual ~EphemerisSky() = default;
    // The apparent geocentric Sun.
    virtual SunPosition sun(double jd) const = 0;
    // The apparent Moon, topocentric for the site; geocentric without one.
    virtual MoonPosition moon(double jd, const std::optional<TopocentricSite>& site) const = 0;
    MoonPosition geocentricMoon(double jd) const { return moon(jd, std::nullopt); }
    // The planets' series tables; the core's unless a source leaves some out.
    virtual const VSOP87CoefficientMap& planetTables() const { return corePlanetTables(); }
    // A planet's apparent geocentric place at a Julian date of dynamical time, from its table.
    virtual VSOP87::ApparentPlace planetGeocentric(TrackedObject /*planet*/, const VSOP87SeriesTable& table,
                                                   double jde) const {
        return VSOP87::calculatePositionGeocentric(table, jde);
    }
    // A sky for many answers between two Julian dates, asked once by a search that samples a short
    // span densely and kept while it does: a sky that can answer them for less (the core's fits the
    // Moon over the span) gives one of its own, any other answers as itself. Nothing outlives this sky.
    virtual std::shared_ptr<const EphemerisSky> forSpan(double /*jdBegin*/, double /*jdEnd*/) const {
        return std::shared_ptr<const EphemerisSky>(std::shared_ptr<const EphemerisSky>(), this);
    }

    static const VSOP87CoefficientMap& corePlanetTables() {
        static const VSOP87CoefficientMap tables = VSOP87Coefficients::coefficients();
        return tables;
    }
};

// The astronomy core's Sun and Moon.
class CoreEphemerisSky final : public EphemerisSky {
public:
    SunPosition sun(double jd) const override { return EphemerisCalculator::calculateSunPosition(jd); }
    MoonPosition moon(double jd, const std::optional<TopocentricSite>& site) const override {
        return EphemerisCalculator::moonPositionSeenFrom(jd, site);
    }
    std::shared_ptr<const EphemerisSky> forSpan(double jdBegin, double jdEnd) const override;
};
