// qvtrace diff: two recordings compared call for call.
#pragma once

#include <string>

namespace qvtrace {

// Compares the recordings a and b; the result text goes to out, an error
// line to err. 0 no difference, 1 differences, 2 a file that cannot be read
// or is not a recording.
int Diff(const std::string& a, const std::string& b, std::string* out, std::string* err);

} // namespace qvtrace
