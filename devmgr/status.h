// Status codes of every layer: 0 is success, failures are negative.
#pragma once

#include <cstdint>

constexpr int32_t DEV_OK = 0;
constexpr int32_t DEVERR_FAIL = static_cast<int32_t>(0xC0000000);        // library call or stream command failed
constexpr int32_t DEVERR_HANDLE = static_cast<int32_t>(0xC0000001);      // handle outside 1..10 or slot not open
constexpr int32_t DEVERR_SIZE = static_cast<int32_t>(0xC0000002);        // size below the path's buffer, packet too long
constexpr int32_t DEVERR_NOOP = static_cast<int32_t>(0xC0000003);        // driver has no such operation
constexpr int32_t DEVERR_UNSUPPORTED = static_cast<int32_t>(0xC0000004); // no table handles the command
constexpr int32_t DEVERR_PARAM = static_cast<int32_t>(0xC0000005);       // argument out of range
constexpr int32_t DEVERR_NOSLOT = static_cast<int32_t>(0xC0000006);      // device, unit or board table full
constexpr int32_t DEVERR_NOTFOUND = static_cast<int32_t>(0xC0000007);    // unknown name, or no unit answers to it
constexpr int32_t DEVERR_BUSY = static_cast<int32_t>(0xC0000008);        // a stream is already captured
constexpr int32_t DEVERR_NOSTREAM = static_cast<int32_t>(0xC0000009);    // the unit has no captured stream
constexpr int32_t DEVERR_CAPTURE = static_cast<int32_t>(0xC000000A);     // no stream service, or set-up refused
constexpr int32_t DEVERR_TIMEOUT = static_cast<int32_t>(0xC000000D);     // a polled condition did not come
constexpr int32_t DEVERR_CONVENTION = static_cast<int32_t>(0xC000000E);  // the library removes its own arguments
