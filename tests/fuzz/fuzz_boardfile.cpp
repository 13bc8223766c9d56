// Fuzz target of the simulated board's file reader: every input is handed to
// sim::ParseBoardText as the text of a board file.
//
// Beyond the sanitizers it checks the reader's promise: a refused file comes
// back with one line that names the file, and an accepted one describes a
// board the model can build (units at TRD 1 to 15, each TRD at most once,
// service names that fit).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "boardsim/sim.h"

namespace {
constexpr const char* kName = "fuzz-boardsim.ini";
constexpr size_t kServiceName = 15; // characters of a service name, at most
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    sim::BoardDesc desc;
    std::string err;
    if (!sim::ParseBoardText(text, kName, &desc, &err)) {
        const size_t nl = err.find('\n');
        if (!err.starts_with(kName) || (nl != std::string::npos && nl + 1 != err.size()))
            std::abort(); // a refusal must say where, on one line
        return 0;
    }
    bool seen[16] = {};
    for (const sim::UnitDesc& u : desc.units) {
        if (u.trd < 1 || u.trd > 15 || seen[u.trd])
            std::abort();
        seen[u.trd] = true;
    }
    for (const sim::ServiceDesc& s : desc.services) {
        if (s.name.size() > kServiceName)
            std::abort();
    }
    return 0;
}
