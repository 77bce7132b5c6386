#pragma once

#include <QString>

#include <optional>

// A deep-sky catalogue lookup: each value or none.
struct PaneDsoLookup {
    std::optional<double> dec;
    std::optional<double> ra;
    std::optional<double> size;
    std::optional<QString> typeCode;
};
