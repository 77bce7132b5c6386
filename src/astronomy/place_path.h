#pragma once

// Marks the functions a planet's place at a new date runs through. A fresh process's first place
// is mostly pages touched and symbols bound for the first time, so these are kept together in a
// section of their own (a page or two of code, not one for each source file: the linker keeps no
// order of hot text), and they call the C library's mathematics through the global offset table,
// which the dynamic linker fills when it loads the program, rather than through the procedure
// linkage table, where each function's first call searches every loaded library for its symbol.
// Neither changes a result.
//
// KORVO_PLACE_PATH_DATA puts a constant table the path reads in the same section, beside the code,
// so that its page is the code's. The compiler refuses code and data in one section of one
// translation unit: only sources compiled alone, as the generated tables are, may use it.
#if defined(__GNUC__) && !defined(__clang__) && defined(__ELF__)
#define KORVO_PLACE_PATH __attribute__((section("korvo_place_path"), optimize("no-plt")))
#define KORVO_PLACE_PATH_DATA __attribute__((section("korvo_place_path")))
#else
#define KORVO_PLACE_PATH
#define KORVO_PLACE_PATH_DATA
#endif
