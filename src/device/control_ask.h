#pragma once

#include <optional>

// The kind byte of CONTROL_REQUEST, the same in both directions. The wire byte is the position.
enum class ControlAsk { ask, cancel, decline, sent, free, refused, cannotLend };

// None for a byte that names no kind.
inline std::optional<ControlAsk> controlAskFromByte(int byte) {
    if (byte < 0 || byte > int(ControlAsk::cannotLend)) return std::nullopt;
    return ControlAsk(byte);
}
