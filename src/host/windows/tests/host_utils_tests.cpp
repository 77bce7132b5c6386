/*
 * Checks how the host turns UTF-16 text into UTF-8 and how it splits a command line into
 * arguments. Each test loops over a table of named rows; a failed row reports its name and the
 * loop goes on. Argument lists are compared as joined text, which a failure message can print.
 */
#include "check.h"

#include "host_utils.h"

#include <vector>

namespace {

// The count tells apart lists that join alike: {} gives "[] (0)" and {""} gives "[] (1)".
std::string JoinHostArgs(const std::vector<std::string>& list) {
    std::string out = "[";
    for (size_t i = 0; i < list.size(); ++i)
        out += (i ? "|" : "") + list[i];
    return out + "] (" + std::to_string(list.size()) + ")";
}

} // namespace

HOST_TEST(WideToUtf8ConvertsValidTextAndRejectsInvalidUtf16) {
    struct Row {
        const char* name;
        const wchar_t* input;
        std::string expected;
    };
    // One unpaired surrogate empties the whole result: "a" before D800 expects "", not "a". The
    // DC00 literal is split because the hex escape would take the "b" as another digit.
    const Row rows[] = {
        {"null", nullptr, ""},
        {"empty", L"", ""},
        {"ascii", L"Korvo --verbose", "Korvo --verbose"},
        {"accented", L"caf\u00e9", "caf\xc3\xa9"},
        {"cjk path", L"C:\\\u661f\u56fe\\m42.fits", "C:\\\xe6\x98\x9f\xe5\x9b\xbe\\m42.fits"},
        {"non-BMP surrogate pair", L"\xD83D\xDD2D!", "\xf0\x9f\x94\xad!"},
        {"unpaired high surrogate", L"a\xD800", ""},
        {"unpaired low surrogate",
         L"\xDC00"
         L"b",
         ""},
        {"pair in the wrong order", L"\xDC00\xD800", ""},
    };
    for (const Row& row : rows)
        CHECK_EQ_CASE(WideToUtf8(row.input), row.expected, row.name);
}

HOST_TEST(CollectArgumentsSplitsByTheWindowsRulesAndDropsTheProgram) {
    struct Row {
        const char* name;
        const wchar_t* commandLine;
        std::vector<std::string> expected;
    };
    // Backslashes pair up only before a quote: three and a quote give one backslash and a literal
    // quote, while two leave one backslash and the quote still closes.
    const Row rows[] = {
        {"program only", L"Korvo.exe", {}},
        {"quoted pair", L"Korvo.exe a \"b c\"", {"a", "b c"}},
        {"program path with spaces", L"\"C:\\Program Files\\Korvo\\Korvo.exe\" a", {"a"}},
        {"empty argument keeps its place", L"Korvo.exe \"\" x \"\"", {"", "x", ""}},
        {"tabs and runs of spaces", L"Korvo.exe   one\ttwo  ", {"one", "two"}},
        {"backslashes before a letter stay", L"Korvo.exe a\\\\b C:\\dir\\", {"a\\\\b", "C:\\dir\\"}},
        {"escaped quote", L"Korvo.exe a\\\"b", {"a\"b"}},
        {"even backslashes before a closing quote", L"Korvo.exe \"a\\\\\" z", {"a\\", "z"}},
        {"odd backslashes before a quote", L"Korvo.exe a\\\\\\\"b", {"a\\\"b"}},
        {"non-ASCII as UTF-8", L"Korvo.exe caf\u00e9 \xD83D\xDD2D", {"caf\xc3\xa9", "\xf0\x9f\x94\xad"}},
        {"unpaired surrogate gives an empty entry", L"Korvo.exe a \xD800 b", {"a", "", "b"}},
    };
    for (const Row& row : rows)
        CHECK_EQ_CASE(JoinHostArgs(CollectArgumentsFrom(row.commandLine)), JoinHostArgs(row.expected), row.name);
}
