#include "shell/celestial_positions_notifier.h"

// Created on first use and never destroyed: listeners may still be connected at process end.
ValueNotifier<CelestialPositionsPtr>& celestialPositionsNotifier() {
    static auto* notifier = new ValueNotifier<CelestialPositionsPtr>();
    return *notifier;
}

void resetCelestialPositionsNotifierForTests() {
    celestialPositionsNotifier().setValue(nullptr);
}
