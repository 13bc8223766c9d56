// The statistics lines of the traffic loop read back into their numbers:
// "Chan0:  0     PKG: 21    21    0     FIFO: 0     21    0    ".
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct StatLine {
    int chan = -1;
    int linkErrors = 0;
    int pkgOut = 0, pkgOk = 0, pkgError = 0;
    int fifoOut = 0, fifoOk = 0, fifoError = 0;
};

// Every statistics line of the text, in order (lines of channels other than
// 0 and 1 are not statistics lines).
inline std::vector<StatLine> StatLines(const std::string& text)
{
    std::vector<StatLine> lines;
    size_t at = 0;
    while ((at = text.find("Chan", at)) != std::string::npos) {
        StatLine s;
        if (std::sscanf(text.c_str() + at, "Chan%d:  %d PKG: %d %d %d FIFO: %d %d %d", &s.chan,
                        &s.linkErrors, &s.pkgOut, &s.pkgOk, &s.pkgError, &s.fifoOut, &s.fifoOk,
                        &s.fifoError) == 8 &&
            (s.chan == 0 || s.chan == 1))
            lines.push_back(s);
        at += 4;
    }
    return lines;
}
