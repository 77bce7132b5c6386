// The whole Korvo.exe run with the stand-in engine: the test starts it as a user would, with the
// stand-in's settings in its environment, and reads back what the stand-in recorded.

#include "check.h"
#include "standin_session.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <iterator>

namespace {

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.find_last_of(L"\\/"));
}

std::string ReadWholeFile(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::wstring TempFilePath(const wchar_t* prefix) {
    wchar_t folder[MAX_PATH] = {};
    wchar_t file[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, folder);
    ::GetTempFileNameW(folder, prefix, 0, file);
    return file;
}

struct HostRun {
    bool finished = false;
    DWORD exitCode = 0;
    std::vector<std::string> log;
    std::string output; // standard output and error
};

// How the host is started: from this program's console or from the desktop (no console), under a
// debugger or not.
struct HostStart {
    bool fromDesktop = false;
    bool underDebugger = false;
};

// Plays the debugger until the process ends; false when it did not end in time.
bool DebugUntilExit(DWORD& exitCode) {
    DEBUG_EVENT event{};
    while (::WaitForDebugEvent(&event, 30000)) {
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            if (event.u.CreateProcessInfo.hFile) ::CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile) ::CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXCEPTION_DEBUG_EVENT:
            // The loader's breakpoint is ours to continue; anything else is the program's own.
            if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                status = DBG_EXCEPTION_NOT_HANDLED;
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            exitCode = event.u.ExitProcess.dwExitCode;
            ::ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
            return true;
        default:
            break;
        }
        ::ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    return false;
}

// Waits for a started process and takes its exit code; a hung one is ended and reported as not finished.
bool WaitForHostExit(const PROCESS_INFORMATION& process, bool debugged, DWORD& exitCode) {
    bool finished = false;
    if (debugged) {
        finished = DebugUntilExit(exitCode);
        if (!finished) ::TerminateProcess(process.hProcess, 99);
        ::DebugActiveProcessStop(process.dwProcessId);
    } else if (::WaitForSingleObject(process.hProcess, 40000) == WAIT_OBJECT_0) {
        finished = true;
        ::GetExitCodeProcess(process.hProcess, &exitCode);
    } else {
        ::TerminateProcess(process.hProcess, 99);
        ::WaitForSingleObject(process.hProcess, 5000);
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return finished;
}

constexpr wchar_t kDesktopLaunchSwitch[] = L"--desktop-launch";

// Starts Korvo.exe with the arguments after its program name and waits for it to end. From the
// desktop, this program starts a copy of itself without a console, which starts the host: its
// parent then has no console to attach to, as under Explorer.
HostRun RunHost(const std::wstring& arguments, std::initializer_list<std::pair<const char*, const char*>> settings,
                HostStart how = {}) {
    HostRun run;
    const std::wstring logPath = TempFilePath(L"kvl");
    const std::wstring outputPath = TempFilePath(L"kvo");
    const std::string logPathUtf8(logPath.begin(), logPath.end()); // the temp folder is ASCII
    StandInSettings environment{settings};
    ::SetEnvironmentVariableA("KORVO_STANDIN_LOG", logPathUtf8.c_str());

    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    HANDLE output = ::CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process{};
    const std::wstring folder = ProgramFolder();
    const std::wstring program = folder + L"\\Korvo.exe";
    std::wstring commandLine = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    DWORD flags = how.underDebugger ? DEBUG_ONLY_THIS_PROCESS : 0;
    std::wstring starter = program;
    if (how.fromDesktop) {
        wchar_t self[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, self, MAX_PATH);
        starter = self;
        commandLine = L"\"" + starter + L"\" " + kDesktopLaunchSwitch + (how.underDebugger ? L" 1" : L" 0") +
                      (arguments.empty() ? L"" : L" " + arguments);
        flags = DETACHED_PROCESS;
    }
    const bool started = ::CreateProcessW(starter.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                          folder.c_str(), &startup, &process) != FALSE;
    ::SetEnvironmentVariableA("KORVO_STANDIN_LOG", nullptr);
    if (started) run.finished = WaitForHostExit(process, flags & DEBUG_ONLY_THIS_PROCESS, run.exitCode);
    ::CloseHandle(output);
    run.log = SplitLogLines(ReadWholeFile(logPath));
    run.output = ReadWholeFile(outputPath);
    ::DeleteFileW(logPath.c_str());
    ::DeleteFileW(outputPath.c_str());
    return run;
}

std::string JoinLog(const std::vector<std::string>& log) {
    std::string out;
    for (const std::string& line : log)
        out += "\n        " + line;
    return out;
}

// "geometry window=10,10,1280x720 client=1272x693 ..." -> the value of one field.
std::string GeometryField(const std::vector<std::string>& log, const std::string& field) {
    const std::string line = LineValue(log, "geometry ");
    const size_t start = line.find(field + "=");
    if (start == std::string::npos) return "(missing)";
    const size_t end = line.find(' ', start);
    return line.substr(start + field.size() + 1,
                       end == std::string::npos ? std::string::npos : end - start - field.size() - 1);
}

} // namespace

HOST_TEST(HostRunsTheEngineShowsAfterTheFirstFrameAndEndsWithZeroOnClose) {
    const HostRun run = RunHost(L"", {{"KORVO_STANDIN_SCRIPT", "close"}});
    CHECK(run.finished);
    CHECK_EQ(run.exitCode, 0u);
    const std::vector<std::string>& log = run.log;
    CHECK_EQ(LineValue(log, "project "),
             std::string("assets=data\\assets icu=data\\icudtl.dat app=data\\app.so entry=(default) argc=0"));

    // The controller is made for the client area of the hidden window, 1280 x 720 outside.
    CHECK_EQ(GeometryField(log, "window"), std::string("10,10,1280x720"));
    const std::string client = GeometryField(log, "client");
    CHECK_EQ(LineValue(log, "create-controller "),
             "width=" + client.substr(0, client.find('x')) + " height=" + client.substr(client.find('x') + 1));
    CHECK(client != "1280x720");
    CHECK_EQ(GeometryField(log, "view"), client);
    CHECK_EQ(GeometryField(log, "focus"), std::string("1"));

    // Plug-ins in order, both before the view is embedded; the window shown once, inside the first frame.
    const int secure = FindLine(log, "register-plugin secure-store registrar=KorvoSecureStorePlugin");
    const int permission = FindLine(log, "register-plugin permission registrar=KorvoPermissionPlugin");
    CHECK(secure >= 0 && secure < permission);
    CHECK_EQ(CountLinesStartingWith(log, "get-registrar KorvoSecureStorePlugin embedded=0"), 1);
    CHECK_EQ(CountLinesStartingWith(log, "get-registrar KorvoPermissionPlugin embedded=0"), 1);
    const int embed = FindLine(log, "get-native-window");
    const int frame = FindLine(log, "frame root-visible=0");
    const int shown = FindLine(log, "shown");
    CHECK(permission < embed && embed < FindLine(log, "set-next-frame-callback"));
    CHECK(frame >= 0 && frame < shown);
    CHECK_EQ(CountLinesStartingWith(log, "shown"), 1);
    CHECK(FindLine(log, "after-frame-callback root-visible=1") > shown);

    // Closing: the hook sees the close and the destroy, the controller goes before WM_QUIT is posted.
    CHECK(FindLine(log, "hook WM_CLOSE") < FindLine(log, "hook WM_DESTROY"));
    CHECK_EQ(CountLinesStartingWith(log, "release-controller"), 1);
    CHECK_EQ(log.empty() ? std::string() : log.back(), std::string("release-controller quit-pending=0"));
    if (!run.finished || run.exitCode != 0) std::printf("      log:%s\n", JoinLog(log).c_str());
}

HOST_TEST(HostScalesItsWindowByTheDpiOfTheMonitor) {
    const HostRun run = RunHost(L"", {{"KORVO_STANDIN_SCRIPT", "close"}, {"KORVO_STANDIN_DPI", "168"}});
    CHECK_EQ(run.exitCode, 0u);
    CHECK_EQ(LineValue(run.log, "dpi-query "), std::string("primary=1"));
    CHECK_EQ(GeometryField(run.log, "window"), std::string("17,17,2240x1260"));
    const std::string client = GeometryField(run.log, "client");
    CHECK_EQ(LineValue(run.log, "create-controller "),
             "width=" + client.substr(0, client.find('x')) + " height=" + client.substr(client.find('x') + 1));
}

HOST_TEST(HostGivesTheEngineTheFirstChanceAtEveryMessage) {
    const HostRun run = RunHost(L"", {{"KORVO_STANDIN_SCRIPT", "font,claimed-font,claimed-size,size,close"}});
    CHECK_EQ(run.exitCode, 0u);
    const std::vector<std::string>& log = run.log;
    // An unclaimed font change reaches the hook, then reloads the fonts once.
    const int font = FindLine(log, "action font");
    CHECK(font >= 0);
    CHECK_EQ(log.at(static_cast<size_t>(font + 1)), std::string("hook WM_FONTCHANGE"));
    CHECK_EQ(log.at(static_cast<size_t>(font + 2)), std::string("reload-fonts"));
    // A claimed one reloads nothing.
    CHECK_EQ(CountLinesStartingWith(log, "reload-fonts"), 1);
    CHECK(FindLine(log, "hook-claimed WM_FONTCHANGE") > FindLine(log, "action claimed-font"));
    // A claimed resize leaves the view as it was; an unclaimed one makes it follow the client area.
    const int claimedSize = FindLine(log, "action claimed-size");
    const std::string afterClaimed =
        LineValue(std::vector<std::string>(log.begin() + claimedSize, log.end()), "after-size ");
    CHECK_EQ(afterClaimed.substr(afterClaimed.find("view=") + 5), GeometryField(log, "view"));
    const int size = FindLine(log, "action size");
    const std::string afterSize = LineValue(std::vector<std::string>(log.begin() + size, log.end()), "after-size ");
    CHECK_EQ(afterSize.substr(afterSize.find("view=") + 5),
             afterSize.substr(afterSize.find("client=") + 7, afterSize.find(' ') - afterSize.find("client=") - 7));
}

HOST_TEST(HostHandsTheArgumentsToTheModuleAsUtf8OneEntryEach) {
    // a, "b c", "", café, a CJK path, a non-BMP letter, an unpaired surrogate.
    const HostRun run = RunHost(L"a \"b c\" \"\" caf\u00e9 C:\\\u661f\\x.fits \xD83D\xDD2D \xD800",
                                {{"KORVO_STANDIN_SCRIPT", "close"}});
    CHECK_EQ(run.exitCode, 0u);
    CHECK_EQ(LineValue(run.log, "project ").substr(LineValue(run.log, "project ").find("argc=")),
             std::string("argc=7"));
    const char* expected[] = {"61", "622063", "-", "636166c3a9", "433a5ce6989f5c782e66697473", "f09f94ad", "-"};
    for (int i = 0; i < 7; ++i)
        CHECK_EQ_CASE(LineValue(run.log, "arg " + std::to_string(i) + "="), std::string(expected[i]),
                      std::to_string(i));
}

HOST_TEST(HostExitsWithOneAndShowsNothingWhenTheEngineCannotMakeItsView) {
    for (const char* mode : {"no-view", "no-engine"}) {
        const HostRun run = RunHost(L"", {{"KORVO_STANDIN_MODE", mode}, {"KORVO_STANDIN_SCRIPT", "close"}});
        CHECK_EQ_CASE(run.finished, true, mode);
        CHECK_EQ_CASE(run.exitCode, 1u, mode);
        CHECK_EQ_CASE(CountLinesStartingWith(run.log, "create-controller"), 1, mode);
        CHECK_EQ_CASE(CountLinesStartingWith(run.log, "shown"), 0, mode);
        CHECK_EQ_CASE(CountLinesStartingWith(run.log, "get-registrar"), 0, mode);
        CHECK_EQ_CASE(CountLinesStartingWith(run.log, "release-controller"), mode == std::string("no-view") ? 1 : 0,
                      mode);
        CHECK_EQ_CASE(run.output.find("Failed to create view controller.") != std::string::npos, true, mode);
    }
}

HOST_TEST(HostExitsWithOneWhenTheWindowClassIsMissing) {
    const HostRun run = RunHost(L"", {{"KORVO_STANDIN_MODE", "unregister-class"}, {"KORVO_STANDIN_SCRIPT", "close"}});
    CHECK(run.finished);
    CHECK_EQ(run.exitCode, 1u);
    CHECK_EQ(LineValue(run.log, "class-removed "), std::string("ok=1"));
    CHECK_EQ(CountLinesStartingWith(run.log, "create-controller"), 0);
    CHECK_EQ(CountLinesStartingWith(run.log, "shown"), 0);
}

int hostcheck::HostDesktopLauncherMain() {
    // Our command line: program, switch, 0 or 1 for the debugger, then the host's arguments.
    const std::wstring line = ::GetCommandLineW();
    const size_t switchAt = line.find(kDesktopLaunchSwitch);
    if (switchAt == std::wstring::npos) return 98;
    const size_t debugAt = switchAt + std::wcslen(kDesktopLaunchSwitch) + 1;
    const bool debugged = line.compare(debugAt, 1, L"1") == 0;
    const std::wstring arguments = debugAt + 2 < line.size() ? line.substr(debugAt + 2) : std::wstring();

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    const std::wstring folder = ProgramFolder();
    const std::wstring program = folder + L"\\Korvo.exe";
    std::wstring commandLine = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    const DWORD flags = DETACHED_PROCESS | (debugged ? DEBUG_ONLY_THIS_PROCESS : 0);
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr, folder.c_str(),
                          &startup, &process))
        return 97;
    DWORD exitCode = 99;
    WaitForHostExit(process, debugged, exitCode);
    return static_cast<int>(exitCode);
}

HOST_TEST(HostOpensAConsoleOnlyWhenStartedFromTheDesktopUnderADebugger) {
    struct Row {
        const char* name;
        HostStart how;
        const char* console;
        int allocated; // the console opened by the host, which resynchronises the engine's streams
    };
    const Row rows[] = {
        {"from a console", {false, false}, "1", 0},
        {"from a console under a debugger", {false, true}, "1", 0},
        {"from the desktop", {true, false}, "0", 0},
        {"from the desktop under a debugger", {true, true}, "1", 1},
    };
    // Run without a terminal, Wine gives this program a console without a screen buffer: open a
    // real one for the host to find. Our own output keeps going where it went.
    if (::GetConsoleCP() == 0) {
        ::FreeConsole();
        CHECK(::AllocConsole());
    }
    for (const Row& row : rows) {
        const HostRun run = RunHost(L"", {{"KORVO_STANDIN_SCRIPT", "close"}}, row.how);
        CHECK_EQ_CASE(run.finished, true, row.name);
        CHECK_EQ_CASE(run.exitCode, 0u, row.name);
        CHECK_EQ_CASE(LineValue(run.log, "console attached="), std::string(row.console), row.name);
        CHECK_EQ_CASE(CountLinesStartingWith(run.log, "resync-output-streams"), row.allocated, row.name);
    }
}
