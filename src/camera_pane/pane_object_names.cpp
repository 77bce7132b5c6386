/*
 * Reads an object's name in three ways: as the Sun, the Moon or a planet, as text shaped like a
 * deep-sky designation, and as an entry with coordinates in the loaded catalogues. The deep-sky
 * tests share one compact spelling, so "ngc 224", "NGC-224" and "NGC224" are the same name. The
 * shape test needs no catalogue, while the lookup depends on what has been loaded so far and may
 * find more on a later call.
 */
#include "camera_pane/pane_object_names.h"

#include "catalogues/dso_catalogue_data_service.h"
#include "catalogues/ngc_ic_search_service.h"

#include <QRegularExpression>

namespace {

// Upper case without runs of white space, "_" and "-".
QString compactDsoName(const QString& name) {
    static const QRegularExpression separators(QStringLiteral("[\\s_-]+"));
    return name.toUpper().remove(separators);
}

} // namespace

bool isSolarSystemPlanet(TrackedObject kind) {
    switch (kind) {
    case TrackedObject::mercury:
    case TrackedObject::venus:
    case TrackedObject::mars:
    case TrackedObject::jupiter:
    case TrackedObject::saturn:
    case TrackedObject::uranus:
    case TrackedObject::neptune:
        return true;
    default:
        return false;
    }
}

std::optional<TrackedObject> namedBody(const QString& name) {
    const QString lower = name.toLower();
    if (lower == QLatin1String("moon")) return TrackedObject::moon;
    if (lower == QLatin1String("sun")) return TrackedObject::sun;
    for (TrackedObject planet :
         {TrackedObject::mercury, TrackedObject::venus, TrackedObject::mars, TrackedObject::jupiter,
          TrackedObject::saturn, TrackedObject::uranus, TrackedObject::neptune})
        if (lower == trackedObjectName(planet)) return planet;
    return std::nullopt;
}

bool looksLikeDso(const QString& name) {
    // Only the form is checked, not whether the number exists: "m 31" compacts to M31 and passes,
    // and so does M999, but M031 and M1000 do not.
    static const QRegularExpression messier(QStringLiteral("^M[1-9]\\d{0,2}\\z"));
    static const QRegularExpression caldwell(QStringLiteral("^C[1-9]\\d{0,2}\\z"));
    // Prefixes are compared with the compact name, so they must be upper case without separators:
    // "Sh2-155" becomes SH2155 and meets SH2.
    static const char* const prefixes[] = {"NGC", "IC",  "DUN", "MEL", "CR",      "CED",
                                           "SH2", "ARP", "HES", "PGC", "BARNARD", "GUM"};
    const QString compact = compactDsoName(name);
    if (messier.match(compact).hasMatch() || caldwell.match(compact).hasMatch()) return true;
    for (const char* prefix : prefixes)
        if (compact.startsWith(QLatin1String(prefix))) return true;
    return false;
}

PaneDsoLookup lookupDsoCatalogue(const QString& name) {
    const QString compact = compactDsoName(name);
    if ((compact.startsWith(QLatin1String("NGC")) || compact.startsWith(QLatin1String("IC"))) &&
        !NgcIcSearchService::instance().entries())
        NgcIcSearchService::instance().load(); // not awaited: a later lookup finds the index
    // An entry without a size is given 5.0, so size is empty only when nothing was found.
    const auto fromEntry = [](const DsoCatalogueEntry& entry) {
        return PaneDsoLookup{entry.dec(), entry.ra(), entry.size().value_or(5.0), entry.typeCode()};
    };
    if (const DsoCatalogueMap catalogues = DsoCatalogueDataService::instance().catalogues()) {
        // The first matching entry ends the search, so the order of the groups decides between
        // duplicates.
        const QString wanted = compact.toLower();
        const QString lower = name.toLower();
        for (const auto& [catalogue, entries] : catalogues->groups)
            for (const DsoCatalogueEntry& entry : entries)
                if (compactDsoName(entry.id()).toLower() == wanted || entry.id().toLower() == lower)
                    return fromEntry(entry);
    }
    if (const std::optional<DsoCatalogueEntry> entry = NgcIcSearchService::instance().findByName(name))
        return fromEntry(*entry);
    return {};
}
