// A call of a 32-bit Windows library function whose calling convention is
// not known for sure. Such libraries are built __cdecl (the caller removes
// the arguments from the stack after the call) as often as __stdcall (the
// function removes them itself, "ret n"); a caller of the wrong kind leaves
// the stack pointer off by the arguments' size and crashes soon after.
//
// 32-bit x86 Windows only (platform/callwords_i686.cpp); elsewhere there is
// one convention and the functions are called directly.
#pragma once

#include "platform/library.h" // PlatAnyFn

#include <cstdint>

extern "C" {
// Calls fn with the n 32-bit words of args as its arguments (args[0] is the
// first) and returns the 32-bit result. The stack pointer is put back after
// the call whatever the function did with it. *removed (when not null) gets
// the bytes of arguments the function removed itself: 0 for a __cdecl
// function, 4 * n for a __stdcall one.
int32_t PlatCallWords(PlatAnyFn fn, const uint32_t* args, int32_t n, int32_t* removed);
}
