#pragma once

// Start-up helpers of the host: the debug console and the UTF-8 command-line arguments.

#include <string>
#include <vector>

// Gives the process a new console and routes the standard streams there.
void AllocateDebugConsole();

// The arguments after the program name, as UTF-8, one entry for each argument.
std::vector<std::string> CollectArguments();
// The same for a given command line, split by the Windows rules for quotes and backslashes.
std::vector<std::string> CollectArgumentsFrom(const wchar_t* commandLine);

// UTF-16 to UTF-8; null, empty or invalid UTF-16 (an unpaired surrogate) gives an empty string.
std::string WideToUtf8(const wchar_t* text);
