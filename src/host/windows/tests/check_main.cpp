// Runs the host's tests: all of them, or those whose name holds the first argument. Prints one
// line per test and a closing "N passed, N failed"; the exit code is 1 when any test failed.

#include "check.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

namespace {

struct HostTestEntry {
    const char* name;
    hostcheck::TestFunction function;
};

std::vector<HostTestEntry>& HostTests() {
    static std::vector<HostTestEntry> tests;
    return tests;
}

int currentFailures = 0;

} // namespace

hostcheck::Registration::Registration(const char* name, TestFunction function) {
    HostTests().push_back({name, function});
}

void hostcheck::Fail(const char* file, int line, const std::string& message) {
    ++currentFailures;
    std::printf("  %s:%d: check failed: %s\n", file, line, message.c_str());
    std::fflush(stdout);
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--desktop-launch") == 0) return hostcheck::HostDesktopLauncherMain();
    const char* filter = argc > 1 ? argv[1] : nullptr;
    int passed = 0;
    int failed = 0;
    for (const HostTestEntry& test : HostTests()) {
        if (filter && !std::strstr(test.name, filter)) continue;
        currentFailures = 0;
        std::printf("[ RUN  ] %s\n", test.name);
        std::fflush(stdout);
        try {
            test.function();
        } catch (const std::exception& error) {
            hostcheck::Fail(__FILE__, __LINE__, std::string("exception: ") + error.what());
        } catch (...) {
            hostcheck::Fail(__FILE__, __LINE__, "unknown exception");
        }
        if (currentFailures == 0) {
            ++passed;
            std::printf("[  OK  ] %s\n", test.name);
        } else {
            ++failed;
            std::printf("[ FAIL ] %s\n", test.name);
        }
        std::fflush(stdout);
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 && passed > 0 ? 0 : 1;
}
