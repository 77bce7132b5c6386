#pragma once

// Test helpers over the stand-in engine: its settings (environment variables it reads at each
// call) and its log.

#include "standin/standin_engine.h"

#include <algorithm>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Sets the stand-in's settings for one test and clears them, and its log, when it ends.
class StandInSettings {
public:
    StandInSettings(std::initializer_list<std::pair<const char*, const char*>> settings) {
        KorvoStandInClearLog();
        for (const auto& [name, value] : settings) {
            ::SetEnvironmentVariableA(name, value);
            names.push_back(name);
        }
    }
    ~StandInSettings() {
        for (const char* name : names)
            ::SetEnvironmentVariableA(name, nullptr);
        KorvoStandInClearLog();
    }
    StandInSettings(const StandInSettings&) = delete;
    StandInSettings& operator=(const StandInSettings&) = delete;

private:
    std::vector<const char*> names;
};

inline std::vector<std::string> SplitLogLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

inline int CountLinesStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
}

// The index of the first line starting with prefix, or -1.
inline int FindLine(const std::vector<std::string>& lines, const std::string& prefix, int from = 0) {
    for (size_t i = static_cast<size_t>(std::max(from, 0)); i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    return -1;
}

// The text after prefix on the first line that starts with it.
inline std::string LineValue(const std::vector<std::string>& lines, const std::string& prefix) {
    const int index = FindLine(lines, prefix);
    return index < 0 ? std::string("(missing)") : lines[static_cast<size_t>(index)].substr(prefix.size());
}
