#pragma once

#include "models/tracked_object.h"

#include <QString>

#include <optional>

// What the camera pane makes of an object's name.

// A deep-sky catalogue lookup: each value or none.
struct PaneDsoLookup {
    std::optional<double> dec;
    std::optional<double> ra;
    std::optional<double> size;
    std::optional<QString> typeCode;
};

bool isSolarSystemPlanet(TrackedObject kind);
// A Messier or Caldwell number, or a name with a deep-sky catalogue's prefix.
bool looksLikeDso(const QString& name);
// Catalogues as loaded now; starts building the NGC/IC index for NGC and IC names.
PaneDsoLookup lookupDsoCatalogue(const QString& name);
// The Sun, the Moon or a planet of that name, in any case.
std::optional<TrackedObject> namedBody(const QString& name);
