#pragma once

#include <QtGlobal>

// The DSLR's memory card as the device reports it, in kilobytes.
struct DslrStorage {
    quint32 freeKb = 0;
    quint32 totalKb = 0;
    bool operator==(const DslrStorage&) const = default;
};

// The outcome of writing out the RAW files still held in the DSLR.
struct DslrRawFlush {
    bool drained = false; // every RAW file was written out
    quint16 pending = 0;  // files still waiting
    bool operator==(const DslrRawFlush&) const = default;
};
