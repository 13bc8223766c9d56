// Heap allocations of the benchmark process, counted by the replaced global
// operator new and by the malloc family of allocs.cpp.
#pragma once

#include <cstdint>

// Allocations (new, new[], malloc, calloc, realloc, aligned forms) since
// the process started; a difference of two readings counts a stretch.
uint64_t BenchAllocCount();
