// The settings of the loopback test and the reader of "quelvintinout.ini".
#pragma once

#include <cstdint>

// Settings, with their built-in defaults; the file may change the first five.
extern int32_t ADR_PKG;     // packet address of both transceivers
extern int32_t ADR_FIFO;    // FIFO address of both transceivers
extern int32_t PKG_ENABLE;  // 0: no packets are sent
extern int32_t FIFO_ENABLE; // 0: no FIFO blocks are sent
extern int32_t CHN;         // 0: FIFO out on diovout1, in on diovin; 1: out on diovout, in on diovin1
extern int32_t g_linkMode;  // argument of the link bring-up; always 1

constexpr const char* kConfigFile = "quelvintinout.ini";
constexpr int kConfigLine = 80; // line buffer, terminator included

// One key of the configuration file.
struct ConfigKey {
    int32_t kind;  // 0: integer setting (int32_t target), else real (float target)
    void* target;  // the setting the value goes to; null ends the table
    char key[13];  // text the line must begin with, "=" included
};
extern const ConfigKey g_ConfigKeys[];

// Reads the settings from the file at path and echoes each one found.
// Returns 0, or DEVERR_NOTFOUND (after the error line) when it cannot be opened.
int32_t ReadConfigFile(const char* path);
// Reads "quelvintinout.ini" of the working directory; a missing file ends
// the process with status -1.
void ReadConfig();
