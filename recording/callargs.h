// The description of a library call, made from its arguments as the caller
// passed them: one maker per function of board/vok.h, with that function's
// arguments in its order. The simulated board (its trace file and the
// replay) and the recording VOK.DLL describe every call through these, so
// that which argument goes where is said once. The fields are named in
// the order CallArgs declares them.
#pragma once

#include "recording/callrec.h"

namespace sim::rec {

inline CallArgs DisplayModeArgs(int32_t mode)
{
    return CallArgs{.fn = Fn::DisplayMode, .a = mode};
}

inline CallArgs InitArgs(int32_t x, int32_t y)
{
    return CallArgs{.fn = Fn::Init, .a = x, .b = y};
}

inline CallArgs LidListArgs(int32_t* list, int32_t max, int32_t* count)
{
    return CallArgs{.fn = Fn::LidList, .a = max, .p = list, .count = count};
}

inline CallArgs GetInfoArgs(int32_t lid, void* info)
{
    return CallArgs{.fn = Fn::GetInfo, .h = lid, .p = info};
}

inline CallArgs OpenArgs(int32_t lid, int32_t x, int32_t y)
{
    return CallArgs{.fn = Fn::Open, .h = lid, .a = x, .b = y};
}

inline CallArgs PuStateArgs(int32_t board, int32_t what, int32_t* state)
{
    return CallArgs{.fn = Fn::PuState, .h = board, .a = what, .p = state};
}

inline CallArgs ServiceListArgs(int32_t board, int32_t n, ServiceEntry* list, int32_t max, int32_t* count)
{
    return CallArgs{.fn = Fn::ServiceList, .h = board, .n = n, .a = max, .p = list, .count = count};
}

inline CallArgs CaptureArgs(int32_t board, int32_t n, int32_t* word, const char* name, int32_t t)
{
    return CallArgs{.fn = Fn::Capture, .h = board, .n = n, .a = t, .p = word, .name = name};
}

inline CallArgs CtrlArgs(int32_t service, int32_t n, uint32_t code, void* record)
{
    return CallArgs{.fn = Fn::Ctrl, .h = service, .n = n, .code = code, .p = record};
}

inline CallArgs ReleaseArgs(int32_t service, int32_t n)
{
    return CallArgs{.fn = Fn::Release, .h = service, .n = n};
}

inline CallArgs CloseArgs(int32_t board)
{
    return CallArgs{.fn = Fn::Close, .h = board};
}

} // namespace sim::rec
