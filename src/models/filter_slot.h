#pragma once

#include <QString>

#include <optional>

// The filter-wheel positions, in the order the filter panel shows them.
enum class FilterSlot { blank, l, r, g, b };

// The slot's name where it is exchanged or stored: "blank", "l", "r", "g", "b".
QString filterSlotName(FilterSlot slot);
// The slot of exactly one of those names (letter case counts), else none.
std::optional<FilterSlot> filterSlotFromName(const QString& name);
