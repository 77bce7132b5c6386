/*
 * Prepares the console and the arguments before the engine starts. Windows splits the command
 * line, the program name is dropped and the rest is converted to UTF-8; an argument that cannot be
 * converted stays in the list as an empty string, so the others keep their positions.
 */
#include "host_utils.h"

#include "engine_api.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <io.h>
#include <iostream>

void AllocateDebugConsole() {
    // Fails when the process already has a console; the streams then stay as they are.
    if (!::AllocConsole()) return;
    FILE* reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
    if (freopen_s(&reopened, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio(true);
    KorvoDesktopResyncOutputStreams();
}

std::vector<std::string> CollectArguments() {
    return CollectArgumentsFrom(::GetCommandLineW());
}

std::vector<std::string> CollectArgumentsFrom(const wchar_t* commandLine) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(commandLine, &count);
    if (!argv) return arguments;
    // Index 0 is the program.
    for (int i = 1; i < count; ++i)
        arguments.push_back(WideToUtf8(argv[i]));
    ::LocalFree(argv);
    return arguments;
}

std::string WideToUtf8(const wchar_t* text) {
    if (!text) return {};
    const int withTerminator =
        ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    // 0 here is a failed query: invalid UTF-16.
    const int length = withTerminator - 1;
    // The query counts the terminator: empty text gives 1 and so length 0, a failed query gives
    // -1, and "é" gives 3, so 2 bytes from 1 unit.
    if (length <= 0) return {};
    std::string result(static_cast<size_t>(length), '\0');
    // The input count is in UTF-16 units; the buffer's size is in bytes.
    const int units = static_cast<int>(std::wcslen(text));
    const int written =
        ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, result.data(), length, nullptr, nullptr);
    if (written == 0) return {};
    return result;
}
