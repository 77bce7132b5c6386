// GCC 12 destroys the temporaries of a co_await expression too early or twice: a temporary
// std::optional<QString> handed to an awaited call freed the controller's name while it was still in
// use. Every object an awaited call is given is named first. This suite reads the sources and names
// each co_await whose arguments make an object of their own: a literal, a braced value, a conditional
// value, a lambda, std::nullopt, or a call of a type or of one of its functions. What a plain
// function or a member gives back is not known from the text, nor are implicit conversions.

#include "support/build_paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {
struct Finding {
    int line = 0;
    std::string what;
};

bool isWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The text with comments blanked and every literal's contents blanked, its quotes kept, so that
// brackets inside either count for nothing while a literal stays in sight. Line breaks stay.
std::string codeOnly(const std::string& text) {
    std::string out = text;
    const size_t n = text.size();
    size_t i = 0;
    auto blank = [&](size_t from, size_t to) {
        for (size_t k = from; k < to && k < n; ++k)
            if (out[k] != '\n') out[k] = ' ';
    };
    while (i < n) {
        const char c = text[i];
        if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            const size_t end = text.find('\n', i);
            blank(i, end == std::string::npos ? n : end);
            i = end == std::string::npos ? n : end;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            const size_t end = text.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? n : end + 2;
            blank(i, stop);
            i = stop;
        } else if (c == 'R' && i + 1 < n && text[i + 1] == '"' &&
                   (i == 0 || !isWordChar(text[i - 1]) || text[i - 1] == 'u' || text[i - 1] == '8' ||
                    text[i - 1] == 'L' || text[i - 1] == 'U')) {
            const size_t open = text.find('(', i + 2);
            if (open == std::string::npos) break;
            const std::string close = ')' + text.substr(i + 2, open - i - 2) + '"';
            const size_t end = text.find(close, open);
            const size_t stop = end == std::string::npos ? n : end + close.size();
            blank(i + 2, stop - 1);
            out[i] = ' ';
            i = stop;
        } else if (c == '"' || (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(text[i - 1])) &&
                                               i + 1 < n && std::isxdigit(static_cast<unsigned char>(text[i + 1]))))) {
            size_t k = i + 1;
            while (k < n && text[k] != c && text[k] != '\n')
                k += text[k] == '\\' ? 2 : 1;
            blank(i + 1, k);
            i = k + 1;
        } else {
            ++i;
        }
    }
    return out;
}

size_t skipSpace(const std::string& code, size_t i) {
    while (i < code.size() && std::isspace(static_cast<unsigned char>(code[i])))
        ++i;
    return i;
}

// The index just past the bracket closing the one at open, or npos.
size_t pastClose(const std::string& code, size_t open) {
    int depth = 0;
    for (size_t i = open; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '(' || c == '[' || c == '{') ++depth;
        if (c == ')' || c == ']' || c == '}') {
            if (--depth == 0) return i + 1;
        }
    }
    return std::string::npos;
}

// Past template arguments at open ('<'), when what follows is a call, or npos.
size_t pastTemplateArguments(const std::string& code, size_t open) {
    int depth = 0;
    for (size_t i = open; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '<')
            ++depth;
        else if (c == '>' && --depth == 0)
            return i + 1;
        else if (c == ';' || c == '{' || c == '}' || c == ')')
            return std::string::npos;
        else if (c == '(') {
            const size_t past = pastClose(code, i);
            if (past == std::string::npos) return past;
            i = past - 1;
        }
    }
    return std::string::npos;
}

// The calls' own functions that hand back what they are given, and so make nothing.
bool passesThrough(const std::string& name) {
    return name == "std::move" || name == "std::as_const" || name == "std::ref" || name == "std::cref" ||
           name == "std::forward" || name == "std::addressof" || name == "std::min" || name == "std::max" ||
           name == "std::clamp";
}

// A type's name, or a function of a type or of the standard library: what such a call gives back is
// most often an object. A plain function's or member's is not known from the text.
bool namesAType(const std::string& name) {
    if (name.rfind("std::", 0) == 0) return true;
    for (size_t i = 0; i < name.size();
         i = name.find("::", i) == std::string::npos ? name.size() : name.find("::", i) + 2)
        if (std::isupper(static_cast<unsigned char>(name[i]))) return true;
    return false;
}

// What in one argument makes an object, or empty.
std::string madeIn(const std::string& argument) {
    const size_t n = argument.size();
    int depth = 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = argument[i];
        if (c == '"') return "a literal";
        if (c == '{') return "a braced value";
        if (c == '(' || c == '[') ++depth;
        if (c == ')' || c == ']') --depth;
        if (c == '?' && depth == 0) return "a conditional value";
        if (c == '[') {
            size_t back = i;
            while (back > 0 && std::isspace(static_cast<unsigned char>(argument[back - 1])))
                --back;
            if (back == 0 ||
                (!isWordChar(argument[back - 1]) && argument[back - 1] != ')' && argument[back - 1] != ']'))
                return "a lambda";
        }
        if (isWordChar(c) && (i == 0 || !isWordChar(argument[i - 1]))) {
            // A name, qualified or not, and what follows it.
            if (i > 0 && (argument[i - 1] == '.' || (argument[i - 1] == '>' && i > 1 && argument[i - 2] == '-'))) {
                // A member: its type is not known from the text.
                while (i + 1 < n && isWordChar(argument[i + 1]))
                    ++i;
                continue;
            }
            size_t end = i;
            while (end < n &&
                   (isWordChar(argument[end]) || (argument[end] == ':' && end + 1 < n && argument[end + 1] == ':'))) {
                end += argument[end] == ':' ? 2 : 1;
            }
            const std::string base = argument.substr(i, end - i);
            std::string name = base;
            size_t next = skipSpace(argument, end);
            if (next < n && argument[next] == '<') {
                const size_t past = pastTemplateArguments(argument, next);
                if (past != std::string::npos && skipSpace(argument, past) < n &&
                    (argument[skipSpace(argument, past)] == '(' || argument[skipSpace(argument, past)] == '{')) {
                    next = skipSpace(argument, past);
                    name += "<...>";
                }
            }
            const bool called = next < n && (argument[next] == '(' || argument[next] == '{');
            if (base == "std::nullopt") return "std::nullopt";
            // What new makes outlives the expression.
            const bool allocated = i >= 4 && argument.compare(i - 4, 4, "new ") == 0;
            if (called && namesAType(base) && !passesThrough(base) && !allocated) return name + "(...)";
            i = end - 1;
        }
    }
    return {};
}

// The top-level arguments of the call whose '(' is at open.
std::vector<std::string> argumentsOf(const std::string& code, size_t open, size_t close) {
    std::vector<std::string> arguments;
    int depth = 0;
    size_t start = open + 1;
    for (size_t i = open + 1; i + 1 < close; ++i) {
        const char c = code[i];
        if (c == '(' || c == '[' || c == '{') ++depth;
        if (c == ')' || c == ']' || c == '}') --depth;
        if (c == ',' && depth == 0) {
            arguments.push_back(code.substr(start, i - start));
            start = i + 1;
        }
    }
    arguments.push_back(code.substr(start, close - 1 - start));
    return arguments;
}

std::vector<Finding> coAwaitTemporaries(const std::string& text) {
    const std::string code = codeOnly(text);
    std::vector<Finding> findings;
    const std::string keyword = "co_await";
    for (size_t at = code.find(keyword); at != std::string::npos; at = code.find(keyword, at + keyword.size())) {
        if ((at > 0 && isWordChar(code[at - 1])) ||
            (at + keyword.size() < code.size() && isWordChar(code[at + keyword.size()])))
            continue;
        const int line = 1 + static_cast<int>(std::count(code.begin(), code.begin() + at, '\n'));
        // The operand: names joined by '.', '->' and '::', template arguments, calls and subscripts.
        size_t i = skipSpace(code, at + keyword.size());
        bool first = true;
        while (i < code.size()) {
            const char c = code[i];
            if (isWordChar(c)) {
                size_t end = i;
                while (end < code.size() && isWordChar(code[end]))
                    ++end;
                // An object made to be awaited: a type's name called or braced straight after co_await.
                const size_t next = skipSpace(code, end);
                if (first && std::isupper(static_cast<unsigned char>(c)) && next < code.size() && code[next] == '{')
                    findings.push_back({line, "an awaited " + code.substr(i, end - i) + "{...}"});
                i = end;
            } else if (c == ':' && i + 1 < code.size() && code[i + 1] == ':') {
                i += 2;
            } else if (c == '.') {
                ++i;
            } else if (c == '-' && i + 1 < code.size() && code[i + 1] == '>') {
                i += 2;
            } else if (c == '<') {
                const size_t past = pastTemplateArguments(code, i);
                if (past == std::string::npos) break;
                i = past;
            } else if (c == '(' || c == '[') {
                const size_t past = pastClose(code, i);
                if (past == std::string::npos) break;
                if (c == '(') {
                    for (const std::string& argument : argumentsOf(code, i, past)) {
                        const std::string made = madeIn(argument);
                        if (!made.empty()) findings.push_back({line, made});
                    }
                }
                i = past;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                const size_t next = skipSpace(code, i);
                if (next < code.size() && (code[next] == '.' || code[next] == '(' ||
                                           (code[next] == '-' && next + 1 < code.size() && code[next + 1] == '>')))
                    i = next;
                else
                    break;
            } else {
                break;
            }
            first = false;
        }
    }
    return findings;
}

std::vector<std::string> findingsIn(const std::string& text) {
    std::vector<std::string> lines;
    for (const Finding& f : coAwaitTemporaries(text))
        lines.push_back(std::to_string(f.line) + ": " + f.what);
    return lines;
}

} // namespace

TEST(CoAwaitTemporaries, NoAwaitedCallIsGivenATemporary) {
    int files = 0;
    QStringList found;
    for (const char* folder : {"src", "simulator", "tests", "bench"}) {
        const QString root = testing_support::sourcePath(QString::fromLatin1(folder));
        QDirIterator it(root, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
            ++files;
            const QString name = QString::fromLatin1(folder) + u'/' + QDir(root).relativeFilePath(file.fileName());
            for (const std::string& line : findingsIn(file.readAll().toStdString()))
                found << name + u':' + QString::fromStdString(line);
        }
    }
    EXPECT_GT(files, 500);
    EXPECT_TRUE(found.isEmpty()) << "name these before the co_await:\n" << found.join(u'\n').toStdString();
}

TEST(CoAwaitTemporaries, EachShapeOfATemporaryIsFound) {
    struct Case {
        const char* text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // The profile panel's takeover as it crashed.
        {"    case ControlAction::forceTake:\n"
         "        co_await forceTakeControl(button->controllerName.isEmpty() ? std::nullopt\n"
         "                                                                   : "
         "std::optional<QString>(button->controllerName));\n",
         {"2: a conditional value"}},
        {"co_await f(std::optional<QString>(name));", {"1: std::optional<...>(...)"}},
        {"x = co_await store.read(QStringLiteral(\"key\"));", {"1: QStringLiteral(...)"}},
        {"co_await send(C::X, {});", {"1: a braced value"}},
        {"co_await send(C::X, \"raw\");", {"1: a literal"}},
        {"co_await a.b().c(path,\n    QString::fromLatin1(kKey));", {"1: QString::fromLatin1(...)"}},
        {"co_await run(driver, [this](bool m) { return measure(m); });", {"1: a lambda"}},
        {"co_await open(host, std::chrono::seconds(5), std::nullopt);",
         {"1: std::chrono::seconds(...)", "1: std::nullopt"}},
        {"co_await runDialog(new Dialog(model, QStringLiteral(\"t\")));", {"1: QStringLiteral(...)"}},
        {"co_await Awaiter{ms};", {"1: an awaited Awaiter{...}"}},
        // Named values, moves, members, plain calls, comments and literals elsewhere are no finding.
        {"const QString key = QStringLiteral(\"k\");\n"
         "co_await store.read(key);\n"
         "co_await std::move(task);\n"
         "co_await f(std::move(payload), a.size(), list[0], n * 2, &Class::signal);\n"
         "co_await g(x);  // co_await g(QString(\"x\"))\n"
         "/* co_await h({}); */ log(\"co_await k({})\");\n"
         "if (!co_await c->control().releaseControl()) show(QStringLiteral(\"no\"));\n"
         "co_await sleepFor(std::max(a, b));\n"
         "int co_awaited = 1; qint64 big = 1'000'000; co_await f(big);\n",
         {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findingsIn(c.text), c.expected) << c.text;
}
