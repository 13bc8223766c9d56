// Console capture of the tests that run the application's pieces: while it
// lives, everything ConPrintf writes goes to a temporary file whose text the
// test reads back; at its end the console is the terminal again.
#pragma once

#include <cstdio>
#include <string>

#include "app/term.h"

class ConsoleCapture {
public:
    ConsoleCapture() : file_(std::tmpfile()) { g_ConOut = file_; }
    ~ConsoleCapture()
    {
        g_ConOut = nullptr;
        std::fclose(file_);
    }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    // All text written since the capture began.
    std::string Text() const
    {
        std::fflush(file_);
        std::string text;
        std::rewind(file_);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), file_)) > 0)
            text.append(buf, n);
        std::fseek(file_, 0, SEEK_END);
        return text;
    }

private:
    FILE* file_;
};
