#pragma once

// Marks the functions a planet's place at a new date runs through. A fresh process's first place
// is mostly pages touched and symbols bound for the first time, so these are kept together in a
// section of their own (a page or two of code, not one for each source file: the linker keeps no
// order of hot text), and they call the C library's mathematics through the global offset table,
// which the dynamic linker fills when it loads the program, rather than through the procedure
// linkage table, where each function's first call searches every loaded library for its symbol.
// Neither changes a result.
#if defined(__GNUC__) && !defined(__clang__) && defined(__ELF__)
#define KORVO_PLACE_PATH __attribute__((section("korvo_place_path"), optimize("no-plt")))
#else
#define KORVO_PLACE_PATH
#endif
