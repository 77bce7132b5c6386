#pragma once

// The server's answer to LEND_CONTROL. The wire byte is the position; any other byte reads as
// unknown.
enum class LendResult { ok, notAllowed, notWatching, invalid, unknown };

inline LendResult lendResultFromByte(int byte) {
    if (byte < 0 || byte > int(LendResult::invalid)) return LendResult::unknown;
    return LendResult(byte);
}
