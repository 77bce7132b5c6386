#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "support/manual_clock.h"

#include <cstddef>
#include <cstdint>

// What every fuzz target shares: one application object for the process (offscreen), Qt's own
// messages kept off the output (fatal ones still end the run, so Qt's asserts count as crashes),
// and a plain reader over the input.
namespace fuzz {

// Once per process; every target's LLVMFuzzerInitialize (in fuzz_support.cpp) calls it.
void initialize();

// A broken property is a crash, so the fuzzer keeps the input that showed it.
[[noreturn]] inline void fail() { __builtin_trap(); }
inline void check(bool condition) {
    if (!condition) fail();
}

// Runs what the event loop has queued (worker results, queued calls, deferred deletes), a
// bounded number of rounds, ending at the first round with nothing to do.
void runPostedEvents();

// The tests' manual clock, installed for the whole process on first use: every timer, sleep and
// time-out of the code waits on it rather than on the wall time, and "now" stays one instant.
ManualClock& manualClock();
// Ends an input: moves the manual clock from one armed alarm to the next while any falls due
// within an hour (a bounded number of steps), so that waits left behind by objects the input
// destroyed end in the same input instead of piling up across inputs, then runs the posted events
// and empties the debug log.
void settle();

// The device client of a target never reaches the network: every socket it opens fails at once.
void openNoDeviceSockets();

// Reads an input front to back; past the end everything reads as zero or empty.
class Input {
public:
    Input(const uint8_t* data, size_t size) : _data(reinterpret_cast<const char*>(data)), _size(qsizetype(size)) {}

    bool atEnd() const { return _at >= _size; }
    qsizetype remaining() const { return _size - _at; }
    quint8 u8();
    quint16 u16();
    QByteArray bytes(qsizetype count);
    // A length byte, then that many bytes.
    QByteArray chunk() { return bytes(u8()); }
    QByteArray rest() { return bytes(remaining()); }
    // A byte picks one of the doubles that break arithmetic (±1e300, ±inf, NaN, −0, the ends of
    // the ranges and of the integers, denormals); past the table, the next 8 bytes as a double.
    double extremeDouble();
    // The same as JSON number text, as a server would write it (and beyond what a double holds:
    // "1e400", integers past 64 bits); past the table, a chunk of the input as the text.
    QByteArray extremeNumberText();

private:
    const char* _data;
    qsizetype _size;
    qsizetype _at = 0;
};

inline QByteArray bytesOf(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace fuzz
