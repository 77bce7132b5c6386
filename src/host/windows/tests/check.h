#pragma once

// A small test harness for the host's test program: named test functions, checks that report and
// go on, and a count of the tests passed and failed.

#include <sstream>
#include <string>

namespace hostcheck {

using TestFunction = void (*)();

struct Registration {
    Registration(const char* name, TestFunction function);
};

void Fail(const char* file, int line, const std::string& message);

// This program started with "--desktop-launch" runs no tests: it starts the host as the desktop
// would, without a console, and ends with the host's exit code.
int HostDesktopLauncherMain();

template <typename A, typename B>
void CheckEqual(const A& actual, const B& expected, const char* actualText, const char* expectedText, const char* file,
                int line, const std::string& context) {
    if (actual == expected) return;
    std::ostringstream message;
    message << actualText << " == " << expectedText << "\n      actual:   " << actual
            << "\n      expected: " << expected;
    if (!context.empty()) message << "\n      case: " << context;
    Fail(file, line, message.str());
}

} // namespace hostcheck

#define HOST_TEST(name)                                                                                                \
    static void name();                                                                                                \
    static const hostcheck::Registration name##Registration(#name, &name);                                             \
    static void name()

#define CHECK(condition)                                                                                               \
    do {                                                                                                               \
        if (!(condition)) hostcheck::Fail(__FILE__, __LINE__, #condition);                                             \
    } while (0)

#define CHECK_EQ(actual, expected)                                                                                     \
    hostcheck::CheckEqual((actual), (expected), #actual, #expected, __FILE__, __LINE__, "")
// The same, naming the row of a table that failed.
#define CHECK_EQ_CASE(actual, expected, context)                                                                       \
    hostcheck::CheckEqual((actual), (expected), #actual, #expected, __FILE__, __LINE__, (context))
