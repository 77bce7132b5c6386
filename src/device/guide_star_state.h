#pragma once

#include <QtGlobal>

// What the device's autoguider says of its guide star.
enum class GuideStarState {
    none,         // not guiding
    tracked,      // guiding on the star
    lost,         // lost and searched for; guiding stops unless it is found in time
    notRecovered, // not found again: the device stopped guiding
    other,        // a code this client does not know
};

// The drift reply carries the state as a number: 0 to 3 in the order above, anything else other.
constexpr GuideStarState guideStarStateFromWire(quint16 code) {
    return code < quint16(GuideStarState::other) ? GuideStarState(code) : GuideStarState::other;
}
constexpr quint16 guideStarStateToWire(GuideStarState state) { return quint16(state); }
