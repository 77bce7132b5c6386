#pragma once

#include "catalogues/bright_star.h"
#include "catalogues/messier_catalogue.h"
#include "models/tracked_object.h"

#include <QString>

#include <optional>

// The object picked on the finder chart: a name and a position (hours, degrees), and the planet,
// Messier object or bright star it stands for. The Messier position and the star's distance are
// copied when it is built, so they stay with the pick whatever happens to the lists.
class CelestialObject {
public:
    struct Parts {
        std::optional<MessierCatalogue> messier;
        std::optional<TrackedObject> planet;
        std::optional<BrightStar> selectedStar;
    };

    CelestialObject(QString name, double ra, double dec) : CelestialObject(std::move(name), ra, dec, Parts{}) {}
    CelestialObject(QString name, double ra, double dec, Parts parts);

    const QString& name() const { return _name; }
    double ra() const { return _ra; }
    double dec() const { return _dec; }
    const std::optional<TrackedObject>& planet() const { return _planet; }
    const std::optional<MessierCatalogue>& messier() const { return _messier; }
    const std::optional<BrightStar>& selectedStar() const { return _selectedStar; }
    std::optional<double> messierRA() const { return _messierRA; }
    std::optional<double> messierDec() const { return _messierDec; }
    std::optional<double> starDistance() const { return _starDistance; }

    // The planet when there is one; else home, sun or moon by name; else dso or star.
    TrackedObject trackedObject() const;
    bool isDSO() const;

private:
    QString _name;
    double _ra;
    double _dec;
    std::optional<TrackedObject> _planet;
    std::optional<MessierCatalogue> _messier;
    std::optional<BrightStar> _selectedStar;
    std::optional<double> _messierRA;
    std::optional<double> _messierDec;
    std::optional<double> _starDistance;
};
