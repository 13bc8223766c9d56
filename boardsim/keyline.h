// One line of a key=value settings file (boardsim.ini, vokrec.ini): "#"
// starts a comment, blanks around keys and values do not count.
#pragma once

#include <string>

namespace sim {

// The UTF-8 byte order mark, which some Windows editors write at the start
// of a file they save; a settings file skips it.
constexpr const char kByteOrderMark[] = "\xEF\xBB\xBF";

inline std::string Trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return std::string();
    size_t z = s.find_last_not_of(" \t\r\n");
    return s.substr(a, z - a + 1);
}

// The line's key and value; false for a line with nothing on it. A line
// without "=" is all key, and hasValue is false.
inline bool KeyLine(std::string line, std::string* key, std::string* value, bool* hasValue)
{
    size_t hash = line.find('#');
    if (hash != std::string::npos)
        line.erase(hash);
    line = Trim(line);
    if (line.empty())
        return false;
    size_t eq = line.find('=');
    *key = Trim(line.substr(0, eq));
    *hasValue = eq != std::string::npos;
    *value = *hasValue ? Trim(line.substr(eq + 1)) : std::string();
    return true;
}

} // namespace sim
