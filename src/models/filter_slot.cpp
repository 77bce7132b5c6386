/*
 * Maps filter slots to their names and back, with one switch as the source of both directions.
 */
#include "models/filter_slot.h"

QString filterSlotName(FilterSlot slot) {
    switch (slot) {
    case FilterSlot::blank: return QStringLiteral("blank");
    case FilterSlot::l: return QStringLiteral("l");
    case FilterSlot::r: return QStringLiteral("r");
    case FilterSlot::g: return QStringLiteral("g");
    case FilterSlot::b: return QStringLiteral("b");
    }
    return QStringLiteral("blank");
}

std::optional<FilterSlot> filterSlotFromName(const QString& name) {
    // A new slot must be added to this list too, or its name would read back as none.
    for (FilterSlot slot : {FilterSlot::blank, FilterSlot::l, FilterSlot::r, FilterSlot::g, FilterSlot::b})
        if (name == filterSlotName(slot)) return slot;
    return std::nullopt;
}
