// The recording's file name: asked for, or numbered.
#include "recording/recname.h"

#include "platform/outfile.h"

namespace sim::rec {

std::string NumberedName(const std::string& path, int n)
{
    // Both separators count, whatever the platform, so a backslash also ends the directory part.
    const size_t slash = path.find_last_of("/\\");
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    // In "runs.d/rec" the last dot is at 4 and the name starts at 7: that dot belongs to the
    // directory, so the number goes at the end.
    if (dot == std::string::npos || dot <= base)
        dot = path.size(); // no extension (a leading dot starts the name)
    return path.substr(0, dot) + "-" + std::to_string(n) + path.substr(dot);
}

bool OpenRecording(Writer* w, const std::string& wanted, const std::vector<RefusedFile>& refused,
                   std::string* used, std::string* why)
{
    // A refused wanted name fails at once instead of moving on to a number, so the caller gets the
    // reason.
    for (const RefusedFile& r : refused) {
        if (PlatSamePath(wanted.c_str(), r.path.c_str())) {
            *why = "the recording " + wanted + " " + r.why;
            return false;
        }
    }
    // Round 0 tries the wanted name itself, then "-1" up to "-9999".
    for (int n = 0; n <= kMaxNumbered; n++) {
        const std::string name = n == 0 ? wanted : NumberedName(wanted, n);
        bool taken = false;
        // A refused numbered name, unlike the wanted one, is passed over silently.
        for (const RefusedFile& r : refused)
            taken = taken || PlatSamePath(name.c_str(), r.path.c_str());
        if (taken)
            continue;
        std::string sys;
        const int32_t made = w->Open(name.c_str(), &sys);
        if (made == kPlatOutCreated) {
            *used = name;
            return true;
        }
        // Only an existing file leads to the next number; any other failure ends the search with
        // the system's words, if there are any.
        if (made != kPlatOutExists) {
            *why = "cannot write the recording " + name + (sys.empty() ? "" : ": " + sys);
            return false;
        }
    }
    *why = "cannot write the recording " + wanted + ": it and its numbered names up to " +
           NumberedName(wanted, kMaxNumbered) + " exist";
    return false;
}

} // namespace sim::rec
