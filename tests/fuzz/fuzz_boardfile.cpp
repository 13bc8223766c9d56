// Fuzz target of the simulated board's file reader: every input is handed to
// sim::ParseBoardText as the text of a board file.
//
// Beyond the sanitizers it checks the reader's promise: a refused file comes
// back with one short line of printable characters that names the file, and
// an accepted one describes a board the model can build (units at TRD 1 to
// 15, each TRD at most once, service names that fit, rates from 0 to 1).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "boardsim/sim.h"

namespace {
constexpr const char* kName = "fuzz-boardsim.ini";
constexpr size_t kServiceName = 15; // characters of a service name, at most
// An error line: the name, a line number, the words, a key and a value of
// 40 characters each shown as at most 4 bytes apiece, and the values.
constexpr size_t kLongestLine = 512;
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
        if (err.size() > kLongestLine)
            std::abort(); // a key or value is cut, however long the line
        for (char c : err)
            if (c < 0x20 || c > 0x7E)
                std::abort(); // and shows no byte a terminal would act on
        return 0;
    }
    if (!(desc.corruptRate >= 0 && desc.corruptRate <= 1) || !(desc.loseRate >= 0 && desc.loseRate <= 1))
        std::abort(); // a rate is a probability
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
