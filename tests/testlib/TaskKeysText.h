#pragma once

#include "task/TaskFile.h"

#include <map>
#include <stdexcept>
#include <string>

namespace linkvane::test {

/// A task file with the given keys, each in its own section; a key that two
/// sections share is named "Input.DBConnectionFileName" or
/// "Output.DBConnectionFileName".
inline std::string TaskKeysText(const std::map<std::string, std::string>& Keys) {
    std::map<std::string, std::string> sections;
    for (const auto& [name, value] : Keys) {
        const TTaskKey* key = FindTaskKey(name);
        if (!key)
            throw std::invalid_argument("no task key " + name);
        sections[key->Section] += std::string(key->Key) + "=" + value + "\r\n";
    }
    std::string text;
    for (const auto& [section, lines] : sections)
        text += "[" + section + "]\r\n" + lines;
    return text;
}

/// TaskKeysText with what a quick run needs unless given: the list file
/// "list.txt", the result file "out.txt" and short page waits.
inline std::string RunnableTaskText(std::map<std::string, std::string> Keys) {
    Keys.emplace("URLMidListFileName", "list.txt");
    Keys.emplace("OutputTextFileName", "out.txt");
    Keys.emplace("MinRepeatTimes", "0");
    Keys.emplace("MaxWaitSeconds", "10");
    return TaskKeysText(Keys);
}

} // namespace linkvane::test
